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

int main(int argc, char** argv) {
    const char* recording = argc > 1 ? argv[1] : "c_program_test.mid";
    printf("C interface\n");
    fflush(stdout);
    music_hold_messages(1);
    heldMessagesAreTakenOneAtATime();
    aScorePlaysIntoItsRecording(recording);
    aNullHandleDoesNothingAndIsSaidOnce();
    aWrongOutputIsSaid();
    music_hold_messages(0);
    printf("%s\n", failures == 0 ? "passed" : "FAILED");
    return failures == 0 ? EXIT_SUCCESS : EXIT_FAILURE;
}
