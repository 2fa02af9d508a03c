#pragma once
#if 1
  #include "output/run_files.h"
#endif
