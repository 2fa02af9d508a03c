#pragma once
#include "model/cood.h"
