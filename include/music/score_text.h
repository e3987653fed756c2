#pragma once
// musiclib/score_text.h, with its names also as music::NAME (musiclib/names.h).

#include "musiclib/score_text.h"
#include "musiclib/names.h"
