#pragma once
// musiclib/score_check.h, with its names also as music::NAME (musiclib/names.h).

#include "musiclib/score_check.h"
#include "musiclib/names.h"
