/* Background music from a C program, through music_c.h alone: a theme loops
 * while the program does its own work, pauses, goes on faster, and gives way
 * to a tune that plays once; the library's messages are taken and shown in
 * the program's own words.
 *
 *     c_program [SECONDS [THEME.txt]]
 *
 * It ends by itself after SECONDS (3 when not given) and the closing tune.
 * Without a score file it plays a theme of its own. The output is the one
 * BGM_OUTPUT names (the synthesizer when unset).
 */
#ifndef _WIN32
#define _POSIX_C_SOURCE 200809L /* nanosleep, in strict C99 */
#endif
#include <stdio.h>
#include <stdlib.h>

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

/* Scores as a file would hold them: the milliseconds a beat, then the voices. */
static const char* const kTheme = "200\n1 3 5 3 4 2 7, 2\n1,- 5,,- 4,,- 5,,-\n";
static const char* const kClosingTune = "150\n5 3 1^--\n[1, 3, 5,]---\n";

enum { kFrameMilliseconds = 100 };

/* Shows every message that waits, as this program words them. */
static void showMessages(void) {
    static const char* const severities[] = {"warning", "error", "note"};
    static const char* const topics[] = {"score", "output", "configuration", "player"};
    char text[512];
    music_severity severity;
    music_topic topic;
    while (music_take_message_detail(&severity, &topic, text, sizeof text)) {
        printf("[%s, %s] %s\n", severities[severity], topics[topic], text);
    }
}

/* Plays a tune once and waits until it has ended, or `limit` seconds. */
static void playOnce(const char* score, int limit) {
    int waited = 0;
    music_bgm* tune = music_bgm_open_text(score, 100);
    if (tune == NULL) return; /* said in a message */
    music_bgm_set_passes(tune, 1);
    music_bgm_play(tune);
    /* is_playing turns 0 when the pass has ended. */
    while (music_bgm_is_playing(tune) && waited < limit * 1000) {
        sleepMilliseconds(kFrameMilliseconds);
        waited += kFrameMilliseconds;
    }
    music_bgm_close(tune);
}

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? atoi(argv[1]) : 3;
    const int frames = seconds * 1000 / kFrameMilliseconds;
    music_bgm* theme;
    int frame;

    /* Held, messages wait for this program to show them (a full-screen
     * program shows them where it likes); without it they go to standard
     * error as they come. */
    music_hold_messages(1);
    theme = argc > 2 ? music_bgm_open(argv[2], 79) : music_bgm_open_text(kTheme, 79);
    if (theme == NULL) {
        showMessages();
        return 1;
    }
    if (music_bgm_output_failed(theme)) printf("the output could not open: the music is silent\n");
    music_bgm_play(theme); /* returns at once */

    for (frame = 1; frame <= frames; ++frame) {
        /* The program's own work would be here. */
        sleepMilliseconds(kFrameMilliseconds);
        if (frame == frames / 3) {
            music_bgm_pause(theme); /* the notes fade; the music waits where it is */
            printf("paused\n");
        } else if (frame == frames / 3 + 5) {
            music_bgm_resume(theme);
            music_bgm_set_tempo(theme, 1.5); /* from the next step on */
            printf("playing again, 1.5 times as fast\n");
        }
        if (frame % 5 == 0) {
            const music_position at = music_bgm_position(theme);
            printf("pass %d, paragraph %d, %.1f s\n", at.pass, at.paragraph, at.milliseconds / 1000);
        }
        showMessages();
    }

    /* Another tune in place of the theme: close one handle, open the next. */
    music_bgm_close(theme); /* stops at once, fading over 30 ms */
    playOnce(kClosingTune, 10);
    showMessages();
    music_hold_messages(0); /* anything later goes to standard error */
    return 0;
}
