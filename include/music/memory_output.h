#pragma once
// musiclib/memory_output.h, with its names also as music::NAME (musiclib/names.h).

#include "musiclib/memory_output.h"
#include "musiclib/names.h"
