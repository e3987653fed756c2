#pragma once
// musiclib/midi_output.h, with its names also as music::NAME (musiclib/names.h).

#include "musiclib/midi_output.h"
#include "musiclib/names.h"
