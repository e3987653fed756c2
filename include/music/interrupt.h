#pragma once
// musiclib/interrupt.h, with its names also as music::NAME (musiclib/names.h).

#include "musiclib/interrupt.h"
#include "musiclib/names.h"
