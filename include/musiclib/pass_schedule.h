#pragma once
/// \file
/// One pass over a whole list as one timeline: every step of both voices of
/// every paragraph, with its start on the pass's clock of ticks. The
/// paragraph rule lives here and nowhere else: the two voices of a paragraph
/// start together, and the next paragraph starts when the longer has ended.
/// No clock and no thread: what is played, exported and checked comes from
/// this one computation.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "musiclib/export.h"
#include "musiclib/voice.h"

namespace musiclib {

/// The most voices a paragraph holds (`\#voices N`), as many as MIDI's channels.
inline constexpr int kMostVoices = 16;

/// A paragraph: indexes into a list's lines of its voices; `first` and
/// `second` are the first two of them. `next` is where the search for the
/// following one starts.
struct Paragraph {
    std::size_t first = 0;
    std::optional<std::size_t> second;
    std::size_t next = 0;
    std::array<std::size_t, kMostVoices> voiceLines{};  ///< the first `voiceCount` hold
    int voiceCount = 0;
    friend bool operator==(const Paragraph& a, const Paragraph& b) {
        return a.first == b.first && a.second == b.second && a.next == b.next && a.voiceCount == b.voiceCount &&
               a.voiceLines == b.voiceLines;
    }
    friend bool operator!=(const Paragraph& a, const Paragraph& b) { return !(a == b); }
};

/// The paragraph that starts at or after line `from`: empty lines are skipped,
/// and a non-empty line takes the non-empty lines after it, up to
/// `mostVoices` voices in all. A directive line (its first character after
/// blanks is '#') is neither a voice nor a separator.
MUSIC_API std::optional<Paragraph> nextParagraph(const std::vector<std::string>& lines, std::size_t from,
                                                 int mostVoices = 2);

/// Where a pass begins: the first pass of a score plays from the top, every
/// later one from its loop directive (from the top, when it has none).
enum class PassStart { top, loop };

/// A step on a pass's timeline.
struct TimedStep {
    int voice = 0;            ///< the voice's place in its paragraph, from 0
    std::size_t line = 0;     ///< the voice's index in the list's lines
    std::int64_t tick = 0;    ///< start, in ticks from the start of the pass
    std::int64_t length = 0;  ///< ticks until the voice's next step
    std::vector<std::uint32_t> messages;
    /// The milliseconds a beat that the score's `\#tempo` sets for the step's
    /// paragraph; 0: the list's own speed.
    std::int32_t speed = 0;
    /// The voice's share of the player's volume (`\#voice N volume P%`), for a
    /// player that sets the velocity anew.
    int volumePercent = 100;
    bool barLine = false;  ///< a bar line `|` of the voice stands before the step
    friend bool operator==(const TimedStep& a, const TimedStep& b) {
        return a.voice == b.voice && a.line == b.line && a.tick == b.tick && a.length == b.length &&
               a.messages == b.messages && a.speed == b.speed && a.volumePercent == b.volumePercent &&
               a.barLine == b.barLine;
    }
    friend bool operator!=(const TimedStep& a, const TimedStep& b) { return !(a == b); }
};

/// Walks one pass step by step in time order; steps that start together come
/// first voice first. Reads each voice once, as it goes, so a long score never
/// sits in memory twice. `lines` must outlive the schedule and stay unchanged.
/// The score's directives hold as it goes: instruments, drums, keys, volumes,
/// tempos, more voices, repeats, and the loop's start.
class MUSIC_API PassSchedule {
public:
    /// Told about each voice once it has been read to its end, with its problems.
    using VoiceEndHandler = std::function<void(std::size_t line, const VoiceInterpreter& voice)>;

    /// From line `fromLine`, with the settings of the directives before it.
    explicit PassSchedule(const std::vector<std::string>& lines, const KeyTables& tables = kStandardKeys,
                          std::size_t fromLine = 0);
    PassSchedule(const std::vector<std::string>& lines, PassStart start, const KeyTables& tables = kStandardKeys);
    ~PassSchedule();
    PassSchedule(const PassSchedule&) = delete;
    PassSchedule& operator=(const PassSchedule&) = delete;

    void onVoiceEnd(VoiceEndHandler handler) { voiceEnded = std::move(handler); }

    /// Where the next step would start, or nullopt when the pass has no more.
    /// Does not begin a paragraph, so it may name the start of one whose voices
    /// then turn out to hold no step at all.
    std::optional<std::int64_t> nextTick();

    /// Fills `step` with the next step and returns true, or returns false at
    /// the end of the pass. A paragraph that begins during this call takes
    /// `velocity` for its notes: the volume is read when a voice starts.
    bool next(TimedStep& step, int velocity);

    /// Where the paragraphs read so far end; once next() has returned false,
    /// the pass's length.
    std::int64_t endTick() const;

    /// How many paragraphs have begun: after next(), the number of the step's
    /// paragraph, counted from 1.
    std::size_t paragraphsBegun() const { return begun; }
    /// Where the paragraph of the last step begins.
    std::int64_t paragraphStartTick() const { return paragraphStart; }

    /// The score has a `\#loop`: its later passes begin there.
    bool hasLoop() const;
    /// Where this pass reached the `\#loop`: the tick of the paragraph after it,
    /// once that has begun.
    std::optional<std::int64_t> loopTick() const { return loopReached; }

private:
    struct Voice {
        std::optional<VoiceInterpreter> interpreter;
        std::size_t line = 0;
        bool hasStep = false;  ///< `head` holds the voice's next step
        Step head;
        std::uint32_t channel = 0;
        bool hold = false;
        int volumePercent = 100;
        std::vector<std::uint32_t> sounding;  ///< a held voice's notes, to end with its step
    };
    struct Directions;  ///< the score's directives, as far as the pass has followed them

    bool beginNextParagraph(int velocity);
    void advance(Voice& voice);
    bool paragraphOver() const;
    // Where the next paragraph's first voice stands, following the directives
    // before it; false at the end of the pass.
    bool findParagraph(Paragraph& paragraph);
    bool paragraphAhead() const;

    const std::vector<std::string>& lines;
    KeyTables tables;
    std::size_t searchFrom;
    std::int64_t paragraphStart = 0;
    std::int64_t paragraphLength = 0;
    std::size_t begun = 0;
    int voiceCount = 0;
    Voice voices[kMostVoices];
    VoiceEndHandler voiceEnded;
    std::unique_ptr<Directions> directions;  ///< none for a score without a directive line
    std::optional<std::int64_t> loopReached;
};

/// A whole pass, collected: for tools and tests.
struct PassTimeline {
    std::vector<TimedStep> steps;
    std::int64_t lengthTicks = 0;
    /// Where the `\#loop` paragraph begins, in a pass from the top.
    std::optional<std::int64_t> loopTick;
};
MUSIC_API PassTimeline schedulePass(const std::vector<std::string>& lines, int velocity,
                                    const KeyTables& tables = kStandardKeys, PassStart start = PassStart::top);

/// Milliseconds from a pass's start to `tick`, with the tempos its steps
/// carry (`speed` where they carry none).
MUSIC_API double passMilliseconds(const PassTimeline& pass, std::int32_t speed, std::int64_t tick);

}  // namespace musiclib
