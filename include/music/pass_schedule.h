#pragma once
// musiclib/pass_schedule.h, with its names also as music::NAME (musiclib/names.h).

#include "musiclib/pass_schedule.h"
#include "musiclib/names.h"
