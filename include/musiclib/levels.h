#pragma once
/// \file
/// One level for every player of the process.

#include "musiclib/export.h"

namespace musiclib {

/// One level for every player of the process, as BGM::setLevel takes it: a
/// share of full loudness, 0 to 1, where 0.5 sounds half as loud (10 dB
/// down); or decibels below full. Every playing player sends it at once.
MUSIC_API void setMasterLevel(double share);
MUSIC_API void setMasterLevelDecibels(double decibels);

}  // namespace musiclib
