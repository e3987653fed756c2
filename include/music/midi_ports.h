#pragma once
// musiclib/midi_ports.h, with its names also as music::NAME (musiclib/names.h).

#include "musiclib/midi_ports.h"
#include "musiclib/names.h"
