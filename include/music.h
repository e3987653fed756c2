#pragma once
// The library's C++ API, as music/music.h. A program with a music.h of its
// own includes <music/music.h> instead.

#include "music/music.h"
