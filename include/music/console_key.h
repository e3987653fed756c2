#pragma once
// musiclib/console_key.h, with its names also as music::NAME (musiclib/names.h).

#include "musiclib/console_key.h"
#include "musiclib/names.h"
