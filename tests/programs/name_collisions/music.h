#pragma once
// A game's own header named music.h, found first through the game's -I: the
// library's header is <music/music.h>, so the two never meet.

#define GAME_OWN_MUSIC_HEADER 1

inline int gameMusicLevel(int level) { return level * 10; }
