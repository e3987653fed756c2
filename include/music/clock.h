#pragma once
// musiclib/clock.h, with its names also as music::NAME (musiclib/names.h).

#include "musiclib/clock.h"
#include "musiclib/names.h"
