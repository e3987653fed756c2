#pragma once
/// \file
/// One pass over a whole list as one timeline: every step of both voices of
/// every paragraph, with its start on the pass's clock of ticks. The
/// paragraph rule lives here and nowhere else: the two voices of a paragraph
/// start together, and the next paragraph starts when the longer has ended.
/// No clock and no thread: what is played, exported and checked comes from
/// this one computation.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "musiclib/export.h"
#include "musiclib/voice.h"

namespace musiclib {

/// A paragraph: indexes into a list's lines of its first voice and, when it has
/// one, its second; `next` is where the search for the following one starts.
struct Paragraph {
    std::size_t first = 0;
    std::optional<std::size_t> second;
    std::size_t next = 0;
    friend bool operator==(const Paragraph& a, const Paragraph& b) {
        return a.first == b.first && a.second == b.second && a.next == b.next;
    }
    friend bool operator!=(const Paragraph& a, const Paragraph& b) { return !(a == b); }
};

/// The paragraph that starts at or after line `from`: empty lines are skipped,
/// a non-empty line pairs with the next line when that is non-empty too.
MUSIC_API std::optional<Paragraph> nextParagraph(const std::vector<std::string>& lines, std::size_t from);


/// A step on a pass's timeline.
struct TimedStep {
    int voice = 0;            ///< 0: the paragraph's first voice, 1: its second
    std::size_t line = 0;     ///< the voice's index in the list's lines
    std::int64_t tick = 0;    ///< start, in ticks from the start of the pass
    std::int64_t length = 0;  ///< ticks until the voice's next step
    std::vector<std::uint32_t> messages;
    friend bool operator==(const TimedStep& a, const TimedStep& b) {
        return a.voice == b.voice && a.line == b.line && a.tick == b.tick && a.length == b.length &&
               a.messages == b.messages;
    }
    friend bool operator!=(const TimedStep& a, const TimedStep& b) { return !(a == b); }
};

/// Walks one pass step by step in time order; steps that start together come
/// first voice first. Reads each voice once, as it goes, so a long score never
/// sits in memory twice. `lines` must outlive the schedule and stay unchanged.
class MUSIC_API PassSchedule {
public:
    /// Told about each voice once it has been read to its end, with its problems.
    using VoiceEndHandler = std::function<void(std::size_t line, const VoiceInterpreter& voice)>;

    explicit PassSchedule(const std::vector<std::string>& lines, const KeyTables& tables = kStandardKeys,
                          std::size_t fromLine = 0);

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

private:
    struct Voice {
        std::optional<VoiceInterpreter> interpreter;
        std::size_t line = 0;
        bool hasStep = false;  ///< `head` holds the voice's next step
        Step head;
    };

    bool beginNextParagraph(int velocity);
    void advance(Voice& voice);
    bool paragraphOver() const { return !voices[0].hasStep && !voices[1].hasStep; }

    const std::vector<std::string>& lines;
    KeyTables tables;
    std::size_t searchFrom;
    std::int64_t paragraphStart = 0;
    std::int64_t paragraphLength = 0;
    std::size_t begun = 0;
    Voice voices[2];
    VoiceEndHandler voiceEnded;
};

/// A whole pass, collected: for tools and tests.
struct PassTimeline {
    std::vector<TimedStep> steps;
    std::int64_t lengthTicks = 0;
};
MUSIC_API PassTimeline schedulePass(const std::vector<std::string>& lines, int velocity,
                          const KeyTables& tables = kStandardKeys);

}  // namespace musiclib
