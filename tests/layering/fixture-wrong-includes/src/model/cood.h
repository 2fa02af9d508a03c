#pragma once
#include "run/packscan_run.h"
