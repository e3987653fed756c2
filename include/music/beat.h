#pragma once
// musiclib/beat.h, with its names also as music::NAME (musiclib/names.h).

#include "musiclib/beat.h"
#include "musiclib/names.h"
