#pragma once
/// \file
/// Background music for console programs: a score file in numbered notation
/// plays in a loop on a background thread, two voices at once, as MIDI
/// note-on messages, while the program does its own work.
///
///     BGM music("song.txt", 79);
///     music.play();      // returns at once
///     ...                // the program's own work
///     music.stop();      // the music ends when the current notes' steps end
///
/// The output is chosen with the environment variable BGM_OUTPUT, or by the
/// program through a music::Configuration (music/configuration.h); messages
/// go to standard error unless the program sets a handler (music/messages.h).

#include <array>
#include <iosfwd>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "musiclib/beat.h"
#include "musiclib/clock.h"
#include "musiclib/configuration.h"
#include "musiclib/export.h"
#include "musiclib/messages.h"
#include "musiclib/keyboard_notation.h"
#include "musiclib/levels.h"
#include "musiclib/midi_output.h"
#include "musiclib/output_slot.h"
#include "musiclib/pass_schedule.h"
#include "musiclib/score_check.h"
#include "musiclib/score_text.h"
#include "musiclib/voice.h"

class MusicList;

namespace musiclib {
class ReportedVoices;
struct ScoreReading;
}

/// Owns the MIDI output and plays voices, paragraphs and lists.
class MUSIC_API MusicPlayer {
public:
    musiclib::KeyTable naturalKeys = musiclib::kNaturalKeys;
    musiclib::KeyTable sharpKeys = musiclib::kSharpKeys;
    /// May be replaced while the music plays; the old output closes after its
    /// last send, and the next step goes to the new one.
    musiclib::OutputSlot midiOut;
    /// Milliseconds a beat; playList sets it from the list it plays. Safe to
    /// write while playing: it counts from the next step on.
    std::atomic<std::int32_t> speed{500};
    /// Velocity of every note-on; a voice reads it once when it starts. Written
    /// directly it is not checked; the note-on still holds it to 0..127.
    std::atomic<std::int32_t> volume{127};
    /// Set (from any thread) to end what plays before its next step; a pass
    /// that is paused sees it within 50 ms and ends without sounding again.
    std::atomic<bool> stopRequested{false};
    std::int32_t finishedVoices = 0;  ///< guarded by finishedLock
    std::mutex finishedLock;

    /// Opens the output that BGM_OUTPUT names (the default when unset), as
    /// music::configurationFromEnvironment() says.
    MusicPlayer();
    /// Opens the configuration's output, is timed by its clock, and sends the
    /// messages of its constructor, play functions, threads and output to its
    /// message handler.
    explicit MusicPlayer(const musiclib::Configuration& configuration);
    /// Plays through `output` (null: nothing is sent), timed by `clock`.
    explicit MusicPlayer(std::unique_ptr<musiclib::MidiOutput> output,
                         std::shared_ptr<musiclib::Clock> clock = musiclib::systemClock());
    ~MusicPlayer();  ///< closes the output
    MusicPlayer(const MusicPlayer&) = delete;
    MusicPlayer& operator=(const MusicPlayer&) = delete;

    /// Stores the velocity for voices started from now on. A value outside
    /// MIDI's 0..127 is held to the nearer end, and said so once per player.
    void setVolume(int newVolume);

    // The functions from here to passPosition may be called from any thread,
    // also while another plays, and return at once; none waits for the music.

    /// Stores the velocity as setVolume does, and every note from the next
    /// step on takes it, in the voices already playing too, until setVolume
    /// is called again.
    void setVolumeNow(int newVolume);
    /// Plays `factor` times as fast as the list's speed says, from the next
    /// step on and in every pass after (1: the score's own tempo). A factor
    /// outside 0.1..10, or not a number, is held to it (1 for not a number)
    /// and said so once per player.
    void setTempo(double factor);

    /// Holds the music before its next step: the sounding notes fade out over
    /// 30 ms on the playing thread, which then waits, without using the CPU.
    /// A pass that begins while paused waits before its first step.
    void pause();
    /// Goes on from the step where the music paused, on its timeline: the
    /// notes that were sounding sound again for the rest of their steps, and
    /// every later step comes as late as the pause lasted.
    void resume();
    /// Ends what plays at once, also in the middle of a long step, instead of
    /// when the sounding steps end: the playing thread fades its notes out
    /// over 30 ms and returns. Sets stopRequested; playList and BGM::play
    /// clear both.
    void stopNow();

    /// Where the pass that plays now (or the last one) is: the passes this
    /// player has begun, the paragraph (from 1; 0 before the first) and the
    /// milliseconds it has played, which stand still while it is paused.
    struct PassPosition {
        std::uint64_t passes = 0;
        int paragraph = 0;
        double milliseconds = 0;
        int beat = 0;  ///< of the paragraph, from 1 (0 before its first step)
        int bar = 0;   ///< of the pass, from 1: each paragraph and each bar line `|` begins one
    };
    PassPosition passPosition() const;

    /// Plays one voice on the calling thread and returns when it has ended or
    /// a stop was requested (the sounding step always finishes first).
    void play_single(std::string voice);

    /// Plays two voices together, started at one instant and timed on one
    /// timeline by a voice thread of the player's own; returns when both have
    /// ended.
    void play(std::string first, std::string second);

    /// Plays the list's paragraphs in order at the list's speed, on a voice
    /// thread of the player's own, and returns when they have ended: the two
    /// voices of a paragraph start together, the next paragraph when the
    /// longer has ended, every step at its place on the pass's timeline.
    /// Clears an earlier stop request first. Writing `speed` meanwhile counts
    /// from the next step on; a wake more than 30 ms late moves the rest of
    /// the music later instead of hurrying it.
    void playList(MusicList& list);

    /// Where a pass ended on the clock, and how long it lasted in the score.
    struct PassEnd {
        musiclib::Clock::TimePoint time;
        double milliseconds = 0;
    };
    /// Plays one pass of the list as playList does, but on the calling thread
    /// and leaving a stop request standing, so that a loop of passes stops
    /// between two of them too; `start` is where its first tick falls on the
    /// clock (now, when empty): the previous pass's end joins the two without
    /// a gap. BGM's loop is made of these. Not to be run beside another pass
    /// of this player.
    /// `from`: a later pass of a loop begins at the score's `\#loop`.
    PassEnd playListPass(const MusicList& list, std::optional<musiclib::Clock::TimePoint> start = std::nullopt,
                         musiclib::PassStart from = musiclib::PassStart::top);

    /// Whether the output that the configuration named could not open when the
    /// player was made, so that the null output took its place (the reason was
    /// said in this player's messages): a program that must be heard can say
    /// so and end. False when the constructor was given its output.
    bool outputFailedToOpen() const;

    /// Where this player's messages go; null: the process's handler.
    const std::shared_ptr<const musiclib::MessageHandler>& messageHandler() const;

private:
    /// BGM's loop plays through the player's own steps (src/playback/music_player_impl.h).
    friend class BGM;

    struct Impl;
    std::unique_ptr<Impl> impl;
};

/// A score: milliseconds a beat and its lines in file order.
///
/// While its music plays, a list may be changed through these functions from
/// any thread: each pass plays the list as it was when the pass began, so a
/// change is heard from the next pass on. Writing `speed` or `lines` directly
/// is for when nothing plays the list.
class MUSIC_API MusicList {
public:
    std::int32_t speed;
    std::vector<std::string> lines;

    explicit MusicList(std::int32_t initialSpeed);
    MusicList(const MusicList& other);
    MusicList& operator=(const MusicList& other);

    void add(std::string line);   ///< appends the line unchanged; a directive line (`#...`) is read as in a file
    /// Appends key2num(line); a directive line (its first character after
    /// blanks is `#`) is appended unchanged, as a file in keyboard notation keeps it.
    void addk(std::string line);
    void clear();                 ///< removes every line; speed stays

    /// Replaces the lines (and, when the file starts with a number, the speed)
    /// with those of a score file, and reports the score's problems once, now,
    /// as `bgm check` words them (music/score_check.h); playing the lines as
    /// read tells them no more. A negative speed, or `keyboard`, means the
    /// lines are in keyboard notation. A UTF-8 byte order mark at the start is
    /// skipped. A score that plays nothing is reported in one line, naming the
    /// file: one that cannot be opened or is a directory (speed kept, no lines),
    /// an empty one (speed kept), one whose first text is no number (speed 0, no
    /// lines), a number out of range (no lines) and one past music::ScoreLimits
    /// (speed read, no lines: a score is taken whole or not at all).
    void readFile(std::string fileName, bool keyboard);
    /// The same from any stream of score text; an unnamed stream that holds
    /// nothing is not reported.
    void read(std::istream& score, bool keyboard);
    /// The same, naming the score `name` in messages (empty: unnamed), within
    /// `limits`.
    void read(std::istream& score, bool keyboard, std::string name, musiclib::ScoreLimits limits = {});
    /// The same from the score's text itself, as a file would hold it.
    void readText(std::string text, bool keyboard);

    /// The speed and lines as they are now, copied into `linesNow` unless it
    /// holds them already; true when it had to copy. What a pass plays.
    bool copyIfChanged(std::int32_t& speedNow, std::vector<std::string>& linesNow) const;

private:
    friend class MusicPlayer;

    /// Takes a read score's lines (and speed, when it set one), then tells its problems.
    void take(musiclib::ScoreReading reading, const std::string& name);
    std::shared_ptr<const musiclib::ReportedVoices> voicesReportedWhenRead() const;

    mutable std::mutex editLock;  ///< held while the functions change or copy the list
    /// The voices whose problems were told when the score was read.
    std::shared_ptr<const musiclib::ReportedVoices> reportedWhenRead;
};


/// Loops a score on a background thread until stopped, or plays it a number
/// of times.
///
/// Threads. Every function may be called from any thread, also from the
/// callbacks (onPassEnd, onIdle), except the destructor: never from a
/// callback, which runs on the background thread that the destructor waits
/// for (that is reported, then the program ends, as std::thread's would).
/// Each says whether it blocks.
class MUSIC_API BGM {
public:
    MusicPlayer player;
    MusicList list;

    /// Reads the score; nothing plays until `play`. Blocks while the file is read.
    BGM(std::string fileName, int volume);
    /// The same, playing as the configuration says.
    BGM(std::string fileName, int volume, const musiclib::Configuration& configuration);
    BGM(std::string fileName, int volume, std::unique_ptr<musiclib::MidiOutput> output,
        std::shared_ptr<musiclib::Clock> clock = musiclib::systemClock());
    /// Plays a list made by the program (a copy of it); no file is opened.
    BGM(MusicList list, int volume);
    BGM(MusicList list, int volume, const musiclib::Configuration& configuration);
    BGM(MusicList list, int volume, std::unique_ptr<musiclib::MidiOutput> output,
        std::shared_ptr<musiclib::Clock> clock = musiclib::systemClock());
    /// Reads the score from its text, as MusicList::readText does; no file is opened.
    BGM(musiclib::ScoreText score, int volume);
    BGM(musiclib::ScoreText score, int volume, const musiclib::Configuration& configuration);
    BGM(musiclib::ScoreText score, int volume, std::unique_ptr<musiclib::MidiOutput> output,
        std::shared_ptr<musiclib::Clock> clock = musiclib::systemClock());
    /// Stops and waits for the background thread and its last notes' steps
    /// (after stopNow, only for its 30 ms fade), and for a callback that runs.
    ~BGM();
    BGM(const BGM&) = delete;
    BGM& operator=(const BGM&) = delete;

    /// Starts the loop and returns at once. While the loop is already playing
    /// this does nothing, but a loop that waits because its list plays no time
    /// (empty, missing, speed 0) reads the list again, and a paused one
    /// resumes; after `stop` it waits for the old loop to end (blocking until
    /// its sounding steps end), then starts again, counting passes afresh.
    void play();
    /// Asks the loop to end and returns at once; the music ends when the
    /// current step of each voice ends. Works at any moment, also between passes.
    void stop();
    /// Ends the music at once, also in the middle of a long step, and returns
    /// at once: the notes fade out over 30 ms on the background thread, which
    /// then ends, so a play() or the destructor after it waits no longer.
    void stopNow();
    /// Holds the music where it is and returns at once: the sounding notes
    /// fade out over 30 ms and nothing more sounds until resume() (or play()).
    /// Does nothing unless the music plays.
    void pause();
    /// Goes on from the step where the music paused, on its timeline: the
    /// notes that were sounding sound again for the rest of their steps.
    /// Returns at once; does nothing unless paused.
    void resume();

    /// Starts the music, or resumes it, rising from silence to full over
    /// `milliseconds`; while it plays, it rises from where it is. Each step
    /// of the rise (the channels' expression, every 10 ms) is due exactly.
    void fadeIn(int milliseconds);
    /// What a fade out ends in.
    enum class AfterFade { Idle, Pause };
    /// Falls from where the music is to silence over `milliseconds`, then
    /// stops at once (idle) or pauses (resume() or fadeIn() go on from there).
    void fadeOut(int milliseconds, AfterFade after = AfterFade::Idle);

    /// How many passes a play() plays: 0 (the default) loops until stopped, 1
    /// plays the score once, N plays it N times; then the loop ends by itself
    /// and goes idle. Read after each pass, so a change while playing counts
    /// the passes already played; a negative count is said and taken as 0.
    /// Returns at once.
    void setPasses(int passes);

    /// The velocity of every note from the next step on, also in the passes
    /// after; as MusicPlayer::setVolumeNow. Returns at once.
    void setVolume(int volume);
    /// The music's level as a listener hears it: a share of full loudness,
    /// 0 to 1, where 0.5 sounds half as loud (10 dB down), or in decibels
    /// below full (0 or less). Sent at once, as the channels' volume; the
    /// notes' velocity stays as setVolume has it. The process's master level
    /// (musiclib::setMasterLevel) adds to it.
    void setLevel(double share);
    void setLevelDecibels(double decibels);
    /// `factor` times the score's tempo from the next step on, also in the
    /// passes after; as MusicPlayer::setTempo. Returns at once.
    void setTempo(double factor);

    /// True from play() until the music has ended; false while paused and
    /// while the loop waits because its list plays no time. Never blocks.
    bool isPlaying() const;

    /// Where the music is, for a status line or a game: the pass (from 1),
    /// the paragraph of the pass (from 1; 0 before its first step) and the
    /// milliseconds the pass has played on its timeline (at the tempo it
    /// played at; standing still while paused). All 0 when nothing plays
    /// (before play, and once the music has ended). Never blocks for long.
    struct Position {
        int pass = 0;
        int paragraph = 0;
        double milliseconds = 0;
        int beat = 0;  ///< of the paragraph, from 1, as music::Beat counts them
        int bar = 0;   ///< of the pass, from 1, as music::Beat counts them
    };
    Position position() const;

    /// Called on the background thread when a pass has played to its end,
    /// with its number from 1 (a pass ended by stop or stopNow is not), before
    /// the next pass begins: a callback that takes long delays the next pass's
    /// notes. Called with no lock of the library held, so it may call play,
    /// stop, stopNow, pause, setPasses and the rest; never the destructor. A
    /// callback set while the old one runs is used from the next call. An
    /// exception it throws is reported, and the music goes on. Empty: none.
    void onPassEnd(std::function<void(int pass)> callback);
    /// Called on the background thread each time the loop ends (its passes
    /// played, stop, stopNow), as onPassEnd's callback is; isPlaying() is
    /// false by then. A play() from it starts the music again on that thread.
    void onIdle(std::function<void()> callback);
    /// Called on the background thread on each beat of the score's timeline,
    /// each bar line `|` and each paragraph's start, on its time (after the
    /// notes that start there are sent), as onPassEnd's callback is: with no
    /// lock held, and a callback that takes long delays the notes after it.
    /// While one is set the loop wakes on every beat, not only on its steps.
    /// Empty: none, and the loop wakes for its steps alone.
    void onBeat(std::function<void(const musiclib::Beat& beat)> callback);

    /// Changes the tune on a boundary of the playing one's timeline: at once,
    /// on its next beat, bar line (or paragraph start), paragraph start, or
    /// at the end of its pass. The new tune's first step is due exactly on
    /// the boundary, on the same timeline. With `milliseconds` 0 it is a cut:
    /// the old one's notes end there. Otherwise the old one's notes ring on
    /// while it falls to silence over that time and the new one rises from
    /// silence beside it, on channels of its own (each channel the old one
    /// holds is moved to a free one, from the 16th down; GM's percussion
    /// stays on the 10th) until the fade is over, from its next pass on.
    /// The new tune then plays `passes` passes (0: until stopped), counted
    /// afresh, as are position()'s passes; the old pass cut on the boundary
    /// is not told to onPassEnd. Nothing playing, the new tune simply starts.
    /// A second call before the boundary replaces the first. Reads the score
    /// (a file: blocks while it is read), then returns at once.
    void crossfadeTo(musiclib::ScoreText next, musiclib::Boundary at, int milliseconds, int passes = 0);
    void crossfadeTo(std::string fileName, musiclib::Boundary at, int milliseconds, int passes = 0);
    void crossfadeTo(MusicList next, musiclib::Boundary at, int milliseconds, int passes = 0);

    /// Plays a short score once over the music, from now: a sound effect.
    /// Its notes at velocity `volume` (0 to 127), on channels of its own that
    /// the music does not hold (from the 16th down; its `\#voice` program or
    /// the piano, drums on the 10th), through this player's output and at its
    /// level, on a thread of the effects' own, so the music's timing is not
    /// touched; several sound at once, and with every channel taken the
    /// oldest gives its channels up. Plays while the music is paused, idle or
    /// stopped too; the destructor ends those still sounding. Reads the score
    /// (its problems told as a read score's are), then returns at once.
    void playEffect(musiclib::ScoreText effect, int volume);
    void playEffect(const MusicList& effect, int volume);

    /// The background loop itself; `play` runs it on its own thread.
    void play_thread();

private:
    struct Impl;  ///< the loop's thread, its state and locks (src/playback/bgm.cpp)
    std::unique_ptr<Impl> impl;
};
