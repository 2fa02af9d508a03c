#pragma once
# include "energy/type_table.h"
