#pragma once
// musiclib/keyboard_notation.h, with its names also as music::NAME (musiclib/names.h).

#include "musiclib/keyboard_notation.h"
#include "musiclib/names.h"
