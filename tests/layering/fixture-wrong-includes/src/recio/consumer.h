#pragma once
#include "tools/summary/relative.h"
#include <sys/stat.h>
#include <gtest/gtest.h>
