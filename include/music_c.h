#ifndef MUSIC_C_H
#define MUSIC_C_H
/** \file
 * Background music for C programs: the BGM of music.h behind an opaque
 * handle. Plain types only; nothing is thrown across it, and every failure is
 * said through the library's messages (see music_hold_messages).
 *
 *     music_bgm* music = music_bgm_open("song.txt", 79);
 *     music_bgm_play(music);     returns at once
 *     ...                        the program's own work
 *     music_bgm_close(music);    stops and waits for the last notes
 *
 * Every function may be called from any thread. A NULL handle does nothing
 * (is said once per function), and the query functions return 0 for it. */

#include <stddef.h>

#include "musiclib/export.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct music_bgm music_bgm;

/** Reads the score file; nothing plays until music_bgm_play. The output is the
 * one BGM_OUTPUT names (the default when unset), as BGM(file, volume) chooses
 * it. A file that cannot be read is said, and the handle plays nothing. NULL
 * only when the player itself could not be made (said). */
MUSIC_API music_bgm* music_bgm_open(const char* score_file, int volume);
/** The same from a score's text itself, as a file would hold it. */
MUSIC_API music_bgm* music_bgm_open_text(const char* score_text, int volume);
/** The same as music_bgm_open, through `output`, written as BGM_OUTPUT writes
 * it ("synth", "port:1", "file:take.mid", "none"); NULL or "": as BGM_OUTPUT
 * says. An output that is no output is said, and plays nothing. */
MUSIC_API music_bgm* music_bgm_open_with_output(const char* score_file, int volume, const char* output);
/** Stops at once (its notes fade over 30 ms), waits for the background
 * thread, and frees the handle. */
MUSIC_API void music_bgm_close(music_bgm* music);

MUSIC_API void music_bgm_play(music_bgm* music);      /**< starts the loop, or resumes a pause */
MUSIC_API void music_bgm_stop(music_bgm* music);      /**< ends when the sounding steps end */
MUSIC_API void music_bgm_stop_now(music_bgm* music);  /**< ends at once, fading over 30 ms */
MUSIC_API void music_bgm_pause(music_bgm* music);
MUSIC_API void music_bgm_resume(music_bgm* music);

/** Velocity 0..127 of every note from the next step on. */
MUSIC_API void music_bgm_set_volume(music_bgm* music, int volume);
/** `factor` times the score's tempo, 0.1..10, from the next step on. */
MUSIC_API void music_bgm_set_tempo(music_bgm* music, double factor);
/** Starts the music, or resumes it, rising from silence over `milliseconds`;
 * playing, it rises from where it is. */
MUSIC_API void music_bgm_fade_in(music_bgm* music, int milliseconds);
/** Falls to silence over `milliseconds`, then stops at once (`then_pause` 0)
 * or pauses (nonzero). */
MUSIC_API void music_bgm_fade_out(music_bgm* music, int milliseconds, int then_pause);
/** The level as a listener hears it: a share of full loudness, 0..1, where
 * 0.5 sounds half as loud (10 dB down); or in decibels below full. */
MUSIC_API void music_bgm_set_level(music_bgm* music, double share);
MUSIC_API void music_bgm_set_level_decibels(music_bgm* music, double decibels);
/** One level for every player of the process, as music_bgm_set_level takes it. */
MUSIC_API void music_set_master_level(double share);
/** How many passes a play plays: 0 loops until stopped. */
MUSIC_API void music_bgm_set_passes(music_bgm* music, int passes);

/** 1 from play until the music has ended; 0 while paused. */
MUSIC_API int music_bgm_is_playing(const music_bgm* music);
/** 1 when the output asked for could not open, so that silence plays. */
MUSIC_API int music_bgm_output_failed(const music_bgm* music);

typedef struct music_position {
    int pass;             /**< from 1; 0 when nothing plays */
    int paragraph;        /**< from 1; 0 before the pass's first step */
    double milliseconds;  /**< the pass has played, on its timeline */
} music_position;
MUSIC_API music_position music_bgm_position(const music_bgm* music);

/** A point of the playing score's timeline: a beat, a bar line, a
 * paragraph's start, or several at once (as music::Beat). */
typedef struct music_beat {
    int pass;             /**< from 1; 0 when nothing plays */
    int paragraph;        /**< of the pass, from 1 */
    int beat;             /**< of the paragraph, from 1 */
    int bar;              /**< of the pass, from 1 */
    int is_beat;          /**< 1: a beat falls here (0: a bar line between beats) */
    int starts_bar;       /**< 1: a bar line, or a paragraph's start */
    int starts_paragraph; /**< 1: the paragraph's first beat */
    double milliseconds;  /**< of the pass, on its timeline */
} music_beat;
/** Where the music is now, with the beat and the bar (is_beat and the
 * starts_ flags 0). */
MUSIC_API music_beat music_bgm_beat_now(const music_bgm* music);
/** Called on the background thread on each beat, bar line and paragraph's
 * start, on its time, with `user` as given; NULL: none. The beat is valid
 * during the call. Never close the handle from it. */
typedef void (*music_beat_callback)(const music_beat* beat, void* user);
MUSIC_API void music_bgm_on_beat(music_bgm* music, music_beat_callback callback, void* user);

/** Where a change of tune happens on the playing score's timeline. */
typedef enum music_boundary {
    MUSIC_AT_ONCE = 0,
    MUSIC_AT_BEAT = 1,
    MUSIC_AT_BAR = 2,
    MUSIC_AT_PARAGRAPH = 3,
    MUSIC_AT_PASS_END = 4
} music_boundary;
/** Changes the tune on the boundary, its first note exactly there, fading
 * over `milliseconds` (0: a cut); the new tune then plays `passes` passes
 * (0: until stopped). As BGM::crossfadeTo, from a file or from text. */
MUSIC_API void music_bgm_crossfade_to_file(music_bgm* music, const char* score_file, music_boundary at,
                                           int milliseconds, int passes);
MUSIC_API void music_bgm_crossfade_to_text(music_bgm* music, const char* score_text, music_boundary at,
                                           int milliseconds, int passes);
/** Plays a short score once over the music, from now, its notes at velocity
 * `volume`, on channels of its own (as BGM::playEffect). */
MUSIC_API void music_bgm_play_effect(music_bgm* music, const char* score_text, int volume);

typedef enum music_severity { MUSIC_WARNING = 0, MUSIC_ERROR = 1, MUSIC_NOTE = 2 } music_severity;
typedef enum music_topic {
    MUSIC_TOPIC_SCORE = 0,
    MUSIC_TOPIC_OUTPUT = 1,
    MUSIC_TOPIC_CONFIGURATION = 2,
    MUSIC_TOPIC_PLAYER = 3
} music_topic;

/** Nonzero: messages wait for music_take_message instead of being written to
 * standard error (a full-screen program). 0: those still waiting are written. */
MUSIC_API void music_hold_messages(int hold);
/** Takes the oldest message that waits: its text, ended by '\0' and cut to
 * `size` bytes at a whole character, into `text`. Returns 1 when one was
 * taken, 0 when none waits. */
MUSIC_API int music_take_message(char* text, size_t size);
/** The same, also giving its severity and topic (either pointer may be NULL). */
MUSIC_API int music_take_message_detail(music_severity* severity, music_topic* topic, char* text, size_t size);

#ifdef __cplusplus
}
#endif

#endif /* MUSIC_C_H */
