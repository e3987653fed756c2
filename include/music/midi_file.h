#pragma once
// musiclib/midi_file.h, with its names also as music::NAME (musiclib/names.h).

#include "musiclib/midi_file.h"
#include "musiclib/names.h"
