#pragma once
// musiclib/voice.h, with its names also as music::NAME (musiclib/names.h).

#include "musiclib/voice.h"
#include "musiclib/names.h"
