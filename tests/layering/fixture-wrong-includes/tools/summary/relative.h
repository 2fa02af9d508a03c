#pragma once
#include "../../src/run/packscan_run.h"
#include "../listing/command_line.h"
