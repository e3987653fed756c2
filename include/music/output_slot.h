#pragma once
// musiclib/output_slot.h, with its names also as music::NAME (musiclib/names.h).

#include "musiclib/output_slot.h"
#include "musiclib/names.h"
