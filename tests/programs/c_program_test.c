/* The C interface as a C program uses it: a score played into a recording,
 * messages held and taken one at a time, and handles that are NULL. */
#ifndef _WIN32
#define _POSIX_C_SOURCE 200809L /* nanosleep, in strict C99 */
#endif
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "music_c.h"

#ifdef _WIN32
#include <windows.h>
static void sleepMilliseconds(int milliseconds) { Sleep((DWORD)milliseconds); }
#else
#include <time.h>
static void sleepMilliseconds(int milliseconds) {
    struct timespec wait;
    wait.tv_sec = milliseconds / 1000;
    wait.tv_nsec = (long)(milliseconds % 1000) * 1000000L;
    nanosleep(&wait, NULL);
}
#endif

static int failures = 0;

#define CHECK(condition)                                                      \
    do {                                                                      \
        if (!(condition)) {                                                   \
            fprintf(stderr, "%s:%d: failed: %s\n", __FILE__, __LINE__, #condition); \
            ++failures;                                                       \
        }                                                                     \
    } while (0)

/* Writes `text` into the file `name`; 0 when it cannot. */
static int writeFile(const char* name, const char* text) {
    FILE* file = fopen(name, "wb");
    CHECK(file != NULL);
    if (file == NULL) return 0;
    fputs(text, file);
    fclose(file);
    return 1;
}

/* Reads at most `capacity` bytes of the file `name`; how many were read. */
static size_t readFile(const char* name, unsigned char* bytes, size_t capacity) {
    size_t size = 0;
    FILE* file = fopen(name, "rb");
    CHECK(file != NULL);
    if (file != NULL) {
        size = fread(bytes, 1, capacity, file);
        fclose(file);
    }
    return size;
}

/* Waits, at most 10 s, while the music plays; the milliseconds waited. */
static int waitWhilePlaying(const music_bgm* music) {
    int waited = 0;
    while (music_bgm_is_playing(music) && waited < 10000) {
        sleepMilliseconds(5);
        waited += 5;
    }
    return waited;
}

/* Takes every message that waits; returns how many, the last in `text`. */
static int takeAll(char* text, size_t size) {
    int count = 0;
    while (music_take_message(text, size)) ++count;
    return count;
}

static void heldMessagesAreTakenOneAtATime(void) {
    char text[512];
    music_severity severity = MUSIC_NOTE;
    music_topic topic = MUSIC_TOPIC_PLAYER;
    music_bgm* music;
    takeAll(text, sizeof text);
    music = music_bgm_open_text("100\n1 x 2\n", 79); /* one error in the score */
    CHECK(music != NULL);
    CHECK(music_take_message_detail(&severity, &topic, text, sizeof text) == 1);
    CHECK(severity == MUSIC_ERROR);
    CHECK(topic == MUSIC_TOPIC_SCORE);
    CHECK(strstr(text, "line 2, column 3: error: ") == text);
    CHECK(music_take_message(text, sizeof text) == 0);

    /* A text longer than the buffer is cut, and ended. */
    music_bgm_set_volume(music, 300);
    CHECK(music_take_message(text, 8) == 1);
    CHECK(strlen(text) == 7);
    CHECK(strncmp(text, "volume ", 7) == 0);
    music_bgm_close(music);
}

static void aScorePlaysIntoItsRecording(const char* recording) {
    char text[512];
    unsigned char header[4] = {0, 0, 0, 0};
    FILE* file;
    int waited = 0;
    music_position position;
    music_bgm* music = music_bgm_open_with_output("c_program_test_no_such_score.txt", 79, "none");
    CHECK(music != NULL);
    CHECK(music_bgm_output_failed(music) == 0);
    music_bgm_close(music);
    takeAll(text, sizeof text); /* the missing file was said */

    {
        char output[600];
        FILE* score = fopen("c_program_test_score.txt", "wb");
        CHECK(score != NULL);
        if (score == NULL) return;
        fputs("50\n1 2 3\n", score);
        fclose(score);
        snprintf(output, sizeof output, "file:%s", recording);
        music = music_bgm_open_with_output("c_program_test_score.txt", 79, output);
    }
    CHECK(music != NULL);
    if (music == NULL) return;
    music_bgm_set_passes(music, 1);
    music_bgm_play(music);
    CHECK(music_bgm_is_playing(music) == 1);
    while (music_bgm_is_playing(music) && waited < 10000) {
        position = music_bgm_position(music);
        CHECK(position.pass <= 1);
        sleepMilliseconds(10);
        waited += 10;
    }
    CHECK(music_bgm_is_playing(music) == 0);
    music_bgm_close(music);
    CHECK(takeAll(text, sizeof text) == 0);

    file = fopen(recording, "rb");
    CHECK(file != NULL);
    if (file != NULL) {
        CHECK(fread(header, 1, 4, file) == 4);
        fclose(file);
    }
    CHECK(memcmp(header, "MThd", 4) == 0);
    remove(recording);
    remove("c_program_test_score.txt");
}

static void aNullHandleDoesNothingAndIsSaidOnce(void) {
    char text[512];
    music_position position;
    takeAll(text, sizeof text);
    music_bgm_play(NULL);
    music_bgm_play(NULL);
    CHECK(music_bgm_is_playing(NULL) == 0);
    position = music_bgm_position(NULL);
    CHECK(position.pass == 0);
    music_bgm_close(NULL); /* as free(NULL): nothing to say */
    CHECK(music_take_message(text, sizeof text) == 1);
    CHECK(strstr(text, "music_bgm_play: the handle is NULL") == text);
    CHECK(takeAll(text, sizeof text) == 2); /* is_playing's and position's */
    CHECK(music_bgm_open(NULL, 79) == NULL);
    CHECK(takeAll(text, sizeof text) == 1);
}

static void aWrongOutputIsSaid(void) {
    char text[512];
    music_severity severity = MUSIC_NOTE;
    music_topic topic = MUSIC_TOPIC_PLAYER;
    music_bgm* music = music_bgm_open_with_output("c_program_test_missing.txt", 79, "loudspeaker");
    CHECK(music != NULL);
    CHECK(music_take_message_detail(&severity, &topic, text, sizeof text) == 1);
    CHECK(severity == MUSIC_WARNING);
    CHECK(topic == MUSIC_TOPIC_CONFIGURATION);
    CHECK(strstr(text, "output \"loudspeaker\" is not an output") == text);
    music_bgm_close(music);
    takeAll(text, sizeof text);
}

/* How often the bytes `a b c` (c < 0: `a b` only) stand in the file: every
 * event is written with its status byte, so a message is found whole. */
static int countBytes(const unsigned char* bytes, size_t size, int a, int b, int c) {
    int count = 0;
    size_t i;
    for (i = 0; i + 2 < size; ++i) {
        if (bytes[i] == a && bytes[i + 1] == b && (c < 0 || bytes[i + 2] == c)) ++count;
    }
    return count;
}

/* A score's directives play through the C interface as through C++: the
 * intro once, the loop twice, a program and drums on their channels. */
static void directivesPlayThroughTheCInterface(const char* recording) {
    char text[512];
    char output[600];
    static unsigned char bytes[4096];
    size_t size;
    music_bgm* music;
    if (!writeFile("c_program_test_directives.txt", "50\n#voice 1 program violin\n#voice 2 drums\n1\n1\n\n#loop\n3\n")) {
        return;
    }
    takeAll(text, sizeof text);
    snprintf(output, sizeof output, "file:%s", recording);
    music = music_bgm_open_with_output("c_program_test_directives.txt", 79, output);
    CHECK(music != NULL);
    if (music == NULL) return;
    CHECK(takeAll(text, sizeof text) == 0); /* no problem in the score */
    music_bgm_set_passes(music, 2);
    music_bgm_play(music);
    waitWhilePlaying(music);
    music_bgm_close(music);
    size = readFile(recording, bytes, sizeof bytes);
    CHECK(countBytes(bytes, size, 0xC0, 40, -1) == 2); /* violin before its note, each pass */
    CHECK(countBytes(bytes, size, 0x90, 60, 79) == 1); /* the intro's C, once */
    CHECK(countBytes(bytes, size, 0x99, 36, 79) == 1); /* its kick on channel 10 */
    CHECK(countBytes(bytes, size, 0x90, 64, 79) == 2); /* the loop's E, on both passes */
    remove(recording);
    remove("c_program_test_directives.txt");
}

/* A level and a fade out through the C interface, into the recording: the
 * channel's volume for half as loud, the expression falling every 10 ms,
 * then the notes ended and the music idle. */
static void aFadeOutEndsTheMusic(const char* recording) {
    char output[600];
    static unsigned char bytes[4096];
    size_t size;
    music_bgm* music;
    if (!writeFile("c_program_test_long.txt", "1000\n1--- 2\n")) return;
    snprintf(output, sizeof output, "file:%s", recording);
    music = music_bgm_open_with_output("c_program_test_long.txt", 79, output);
    CHECK(music != NULL);
    if (music == NULL) return;
    music_bgm_set_level(music, 0.5);
    music_bgm_play(music);
    sleepMilliseconds(50);
    music_bgm_fade_out(music, 60, 0);
    CHECK(waitWhilePlaying(music) < 2000); /* long before the 4 s note would end */
    music_bgm_close(music);
    size = readFile(recording, bytes, sizeof bytes);
    CHECK(countBytes(bytes, size, 0xB0, 7, 56) == 1);  /* half as loud */
    CHECK(countBytes(bytes, size, 0xB0, 11, -1) >= 6); /* the fall, and the expression back */
    CHECK(countBytes(bytes, size, 0xB0, 11, 0) == 1);
    CHECK(countBytes(bytes, size, 0xB0, 123, 0) == 1); /* all notes off */
    CHECK(countBytes(bytes, size, 0x90, 62, 79) == 0); /* the second note never sounds */
    remove(recording);
    remove("c_program_test_long.txt");
}

/* Beats told through a callback, a change of tune on the bar and an effect
 * over the music, through the C interface, into the recording. */
static int beatsTold = 0;
static int barsTold = 0;
static void countBeat(const music_beat* beat, void* user) {
    int* paragraphs = (int*)user;
    if (beat->is_beat) ++beatsTold;
    if (beat->starts_bar) ++barsTold;
    if (beat->starts_paragraph) ++*paragraphs;
}

static void beatsChangesOfTuneAndEffectsThroughTheCInterface(const char* recording) {
    char output[600];
    static unsigned char bytes[4096];
    size_t size;
    int paragraphs = 0;
    music_bgm* music;
    music_beat now;
    if (!writeFile("c_program_test_beats.txt", "50\n1 2 | 3 4\n")) return;
    snprintf(output, sizeof output, "file:%s", recording);
    music = music_bgm_open_with_output("c_program_test_beats.txt", 79, output);
    CHECK(music != NULL);
    if (music == NULL) return;
    music_bgm_on_beat(music, countBeat, &paragraphs);
    music_bgm_set_passes(music, 2);
    music_bgm_play(music);
    music_bgm_play_effect(music, "50\n1\n", 100);
    now = music_bgm_beat_now(music);
    CHECK(now.pass == 1);
    waitWhilePlaying(music);
    music_bgm_on_beat(music, NULL, NULL);
    music_bgm_crossfade_to_text(music, "50\n5\n", MUSIC_AT_BAR, 0, 1); /* idle: it simply starts */
    waitWhilePlaying(music);
    music_bgm_close(music);
    /* Two passes: four beats, two bars and one paragraph each. */
    CHECK(beatsTold == 8);
    CHECK(barsTold == 4);
    CHECK(paragraphs == 2);
    size = readFile(recording, bytes, sizeof bytes);
    CHECK(countBytes(bytes, size, 0x9F, 60, 100) == 1); /* the effect, on channel 16 */
    CHECK(countBytes(bytes, size, 0x90, 64, 79) == 2);  /* the theme's E, on both passes */
    CHECK(countBytes(bytes, size, 0x90, 67, 79) == 1);  /* the new tune's G, once */
    remove(recording);
    remove("c_program_test_beats.txt");
}

int main(int argc, char** argv) {
    const char* recording = argc > 1 ? argv[1] : "c_program_test.mid";
    printf("C interface\n");
    fflush(stdout);
    music_hold_messages(1);
    heldMessagesAreTakenOneAtATime();
    aScorePlaysIntoItsRecording(recording);
    directivesPlayThroughTheCInterface(recording);
    aFadeOutEndsTheMusic(recording);
    beatsChangesOfTuneAndEffectsThroughTheCInterface(recording);
    aNullHandleDoesNothingAndIsSaidOnce();
    aWrongOutputIsSaid();
    music_hold_messages(0);
    printf("%s\n", failures == 0 ? "passed" : "FAILED");
    return failures == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
