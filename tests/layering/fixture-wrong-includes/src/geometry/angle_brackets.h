#pragma once
#include <scan/orientation_scan.h>
