#pragma once
// musiclib/levels.h, with its names also as music::NAME (musiclib/names.h).

#include "musiclib/levels.h"
#include "musiclib/names.h"
