#pragma once
// The library's C++ API: musiclib/music.h (MusicPlayer, MusicList, BGM,
// key2num), with the names of namespace musiclib also as music::NAME.
// Included as <music/music.h>, it is found beside a header of the
// program's own called music.h.

#include "musiclib/music.h"
#include "musiclib/names.h"
