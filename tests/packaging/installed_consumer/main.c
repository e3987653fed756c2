/* A C program as a C99 game would use the library: a score played to its
 * end, its messages held while it plays and shown after; given a recording
 * made through BGM_OUTPUT=file: as well, checks that its first note is in it. */
#ifndef _WIN32
#define _POSIX_C_SOURCE 200809L /* nanosleep, in strict C99 */
#endif
#include <stdio.h>
#include <string.h>

#include "music_c.h"

#ifdef _WIN32
#include <windows.h>
static void sleepAMillisecond(void) { Sleep(1); }
#else
#include <time.h>
static void sleepAMillisecond(void) {
    struct timespec wait = {0, 1000000L};
    nanosleep(&wait, NULL);
}
#endif

/* Whether the file holds `wanted`, the bytes of one MIDI message. */
static int fileHolds(const char* path, const unsigned char* wanted, size_t size) {
    unsigned char bytes[4096];
    size_t length, at;
    FILE* file = fopen(path, "rb");
    if (file == NULL) return 0;
    length = fread(bytes, 1, sizeof bytes, file);
    fclose(file);
    if (length < 4 || memcmp(bytes, "MThd", 4) != 0) return 0;
    for (at = 0; at + size <= length; ++at) {
        if (memcmp(bytes + at, wanted, size) == 0) return 1;
    }
    return 0;
}

int main(int argc, char** argv) {
    /* The score's first note: middle C (key 60) at velocity 79. */
    static const unsigned char firstNote[3] = {0x90, 60, 79};
    char text[512];
    int waited = 0;
    music_bgm* music;
    if (argc < 2) {
        fprintf(stderr, "usage: app SCORE [RECORDING]\n");
        return 2;
    }
    music_hold_messages(1);
    music = music_bgm_open(argv[1], 79);
    if (music == NULL) return 1;
    music_bgm_set_passes(music, 1);
    music_bgm_play(music);
    while (music_bgm_is_playing(music) && waited < 10000) {
        sleepAMillisecond();
        ++waited;
    }
    if (music_bgm_is_playing(music)) {
        fprintf(stderr, "a score played once did not end\n");
        return 1;
    }
    music_bgm_stop(music);
    music_bgm_close(music); /* the recording is complete once the player has closed */
    while (music_take_message(text, sizeof text)) fprintf(stderr, "music: %s\n", text);
    if (argc > 2 && !fileHolds(argv[2], firstNote, sizeof firstNote)) {
        fprintf(stderr, "%s does not hold the first note\n", argv[2]);
        return 1;
    }
    return 0;
}
