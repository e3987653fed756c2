#pragma once
// musiclib/output_choice.h, with its names also as music::NAME (musiclib/names.h).

#include "musiclib/output_choice.h"
#include "musiclib/names.h"
