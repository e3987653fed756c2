#include "music/pass_schedule.h"

#include <algorithm>
#include <limits>

#include "core/score_directives.h"
#include "music/short_message.h"

namespace musiclib {
namespace {

// Paragraph starts add up; far beyond any real pass, and still far from
// int64's end, so that a tick plus a step's length cannot overflow.
constexpr std::int64_t kLatestTick = std::numeric_limits<std::int64_t>::max() / 4;

std::int64_t addTicks(std::int64_t a, std::int64_t b) { return a > kLatestTick - b ? kLatestTick : a + b; }

bool isVoiceLine(const std::string& line) { return !line.empty() && !isDirectiveLine(line); }

// What only a directed voice needs is kept out of PassSchedule::advance,
// which runs for every step: inline, it made the compiler save and restore
// six registers on every call, a plain score's too.
#if defined(_MSC_VER)
#define MUSIC_OUT_OF_LINE __declspec(noinline)
#else
#define MUSIC_OUT_OF_LINE __attribute__((noinline))
#endif

// A directed voice's step: on its channel, and, held, beginning with the
// ends of the notes of the step before.
template <typename Voice>
MUSIC_OUT_OF_LINE void directStep(Voice& voice) {
    namespace sm = short_message;
    std::vector<std::uint32_t>& messages = voice.head.messages;
    if (voice.channel != 0) {
        for (std::uint32_t& message : messages) {
            if (message != kRest) message |= voice.channel;
        }
    }
    if (!voice.hold) return;
    const std::size_t ending = voice.sounding.size();
    messages.insert(messages.begin(), ending, kRest);
    for (std::size_t i = 0; i < ending; ++i) {
        messages[i] = sm::make(sm::kNoteOff | voice.channel, sm::data1(voice.sounding[i]));
    }
    voice.sounding.clear();
    for (std::size_t i = ending; i < messages.size(); ++i) {
        if (messages[i] != kRest) voice.sounding.push_back(messages[i]);
    }
}

// A voice read to its end: the paragraph lasts as long as it at least, and a
// held voice's last notes end with it, in a step of their own.
template <typename Voice, typename Handler>
MUSIC_OUT_OF_LINE void endVoice(Voice& voice, std::int64_t& paragraphLength, const Handler& voiceEnded) {
    namespace sm = short_message;
    const std::int64_t end = voice.interpreter->elapsedTicks();
    paragraphLength = std::max(paragraphLength, end);
    if (voiceEnded) voiceEnded(voice.line, *voice.interpreter);
    voice.interpreter.reset();
    if (voice.sounding.empty()) return;
    voice.head.startTick = end;
    voice.head.length = 0;
    voice.head.messages.clear();
    voice.head.barLine = false;
    for (const std::uint32_t note : voice.sounding) {
        voice.head.messages.push_back(sm::make(sm::kNoteOff | voice.channel, sm::data1(note)));
    }
    voice.sounding.clear();
    voice.hasStep = true;
}

}  // namespace

// The directives, and where the pass stands among them: the next to follow,
// the repeat it is in, and the programs it has sent.
struct PassSchedule::Directions {
    ScoreDirectives score;
    ScoreSettings settings;
    std::size_t cursor = 0;
    struct Repeat {
        std::size_t index = 0;
        int time = 0;  // 0: in no repeat
        ScoreSettings settings;  // as they were where it begins
    } repeat;
    bool loopPending = false;
    std::array<int, 16> sentProgram{};  // per channel; -1: none sent this pass

    Directions(const std::vector<std::string>& lines) : score(readDirectives(lines)) { sentProgram.fill(-1); }

    const Directive& at(std::size_t index) const { return score.directives[index]; }
    bool more() const { return cursor < score.directives.size(); }

    // Follows the directive at the cursor. True when it moved the pass
    // elsewhere, to `resumeAt`: past an ending that is not this time's, or
    // back to the repeat's beginning.
    bool follow(std::size_t& resumeAt) {
        const Directive& directive = at(cursor);
        switch (directive.kind) {
            case DirectiveKind::loop: loopPending = true; break;
            case DirectiveKind::repeat: repeat = {cursor, 1, settings}; break;
            case DirectiveKind::ending:
                if ((directive.times >> (repeat.time - 1) & 1) == 0) {
                    cursor = directive.partner;
                    resumeAt = at(cursor).line + 1;
                    return true;
                }
                break;
            case DirectiveKind::end:
                if (repeat.time < at(repeat.index).value) {
                    ++repeat.time;
                    settings = repeat.settings;
                    cursor = repeat.index + 1;
                    resumeAt = at(repeat.index).line + 1;
                    return true;
                }
                repeat.time = 0;
                break;
            default: applyDirective(settings, directive); break;
        }
        ++cursor;
        return false;
    }
};

PassSchedule::PassSchedule(const std::vector<std::string>& lines, const KeyTables& tables, std::size_t fromLine)
    : lines(lines), tables(tables), searchFrom(fromLine) {
    if (!anyDirectiveLine(lines)) return;
    directions = std::make_unique<Directions>(lines);
    // What was set before the line holds; repeats there are behind the pass.
    Directions& d = *directions;
    for (; d.more() && d.at(d.cursor).line < fromLine; ++d.cursor) applyDirective(d.settings, d.at(d.cursor));
}

PassSchedule::PassSchedule(const std::vector<std::string>& lines, PassStart start, const KeyTables& tables)
    : PassSchedule(lines, tables) {
    if (start != PassStart::loop || !directions || !directions->score.loop) return;
    // The pass before this one went through the intro as it plays, repeats
    // and endings included: its settings at the loop are this pass's. It
    // reached the loop at the paragraph after the #loop, and so does this one,
    // a #loop inside a paragraph too.
    Directions& d = *directions;
    Paragraph paragraph;
    while (findParagraph(paragraph)) {
        if (d.loopPending) {
            searchFrom = paragraph.first;  // this pass begins at the loop: its tick is 0
            return;
        }
        searchFrom = paragraph.next;
    }
    // No paragraph begins after the #loop, so the first pass never reached it:
    // every pass plays from the top.
    directions = std::make_unique<Directions>(lines);
    searchFrom = 0;
}

PassSchedule::~PassSchedule() = default;

bool PassSchedule::hasLoop() const { return directions && directions->score.loop; }

bool PassSchedule::paragraphOver() const {
    for (int v = 0; v < voiceCount; ++v) {
        if (voices[v].hasStep) return false;
    }
    return true;
}

void PassSchedule::advance(Voice& voice) {
    voice.hasStep = voice.interpreter && voice.interpreter->next(voice.head);
    if (voice.hasStep) {
        if (voice.channel != 0 || voice.hold) directStep(voice);
        return;
    }
    if (voice.interpreter) endVoice(voice, paragraphLength, voiceEnded);
}

bool PassSchedule::findParagraph(Paragraph& paragraph) {
    for (;;) {
        if (!directions) {
            const std::optional<Paragraph> found = nextParagraph(lines, searchFrom);
            if (found) paragraph = *found;
            return found.has_value();
        }
        Directions& d = *directions;
        std::size_t first = searchFrom;
        while (first < lines.size() && !isVoiceLine(lines[first])) ++first;
        bool moved = false;
        while (!moved && d.more() && d.at(d.cursor).line < first) moved = d.follow(searchFrom);
        if (moved) continue;
        const std::optional<Paragraph> found = nextParagraph(lines, first, d.settings.voices);
        if (found) paragraph = *found;
        return found.has_value();
    }
}

bool PassSchedule::paragraphAhead() const {
    if (!directions) return nextParagraph(lines, searchFrom).has_value();
    // As findParagraph would go, on copies: only the repeats move the pass.
    const Directions& d = *directions;
    std::size_t cursor = d.cursor, from = searchFrom;
    std::size_t repeatIndex = d.repeat.index;
    int time = d.repeat.time;
    for (;;) {
        std::size_t first = from;
        while (first < lines.size() && !isVoiceLine(lines[first])) ++first;
        bool moved = false;
        while (!moved && cursor < d.score.directives.size() && d.at(cursor).line < first) {
            const Directive& directive = d.at(cursor);
            if (directive.kind == DirectiveKind::repeat) {
                repeatIndex = cursor;
                time = 1;
            } else if (directive.kind == DirectiveKind::ending && (directive.times >> (time - 1) & 1) == 0) {
                cursor = directive.partner;
                from = d.at(cursor).line + 1;
                moved = true;
                continue;
            } else if (directive.kind == DirectiveKind::end && time < d.at(repeatIndex).value) {
                ++time;
                cursor = repeatIndex + 1;
                from = d.at(repeatIndex).line + 1;
                moved = true;
                continue;
            }
            ++cursor;
        }
        if (!moved) return first < lines.size();
    }
}

bool PassSchedule::beginNextParagraph(int velocity) {
    namespace sm = short_message;
    Paragraph paragraph;
    if (!findParagraph(paragraph)) return false;
    paragraphStart = addTicks(paragraphStart, paragraphLength);
    paragraphLength = 0;
    ++begun;
    searchFrom = paragraph.next;
    if (directions && directions->loopPending) {
        loopReached = paragraphStart;
        directions->loopPending = false;
    }
    for (int v = 0; v < voiceCount; ++v) {
        voices[v].interpreter.reset();
        voices[v].hasStep = false;
    }
    voiceCount = paragraph.voiceCount;
    for (int v = 0; v < voiceCount; ++v) {
        Voice& voice = voices[v];
        voice.line = paragraph.voiceLines[static_cast<std::size_t>(v)];
        voice.sounding.clear();
        if (!directions) {
            voice.interpreter.emplace(lines[voice.line], velocity, tables);
            advance(voice);
            continue;
        }
        Directions& d = *directions;
        const VoiceSetting& setting = d.settings.voice[static_cast<std::size_t>(v)];
        voice.channel = static_cast<std::uint32_t>(channelOf(d.settings, d.score.channelPerVoice, v));
        voice.hold = setting.hold;
        voice.volumePercent = setting.volumePercent;
        voice.interpreter.emplace(lines[voice.line], velocity * setting.volumePercent / 100, tables,
                                  StepMessages::kept, VoiceSound{d.settings.transpose, setting.drums});
        advance(voice);
        // Its program before its first note, on a channel of its own; the
        // piano, when none is asked, so that a channel left otherwise is reset.
        const int program = std::max(setting.program, 0);
        int& sent = d.sentProgram[voice.channel];
        if (d.score.channelPerVoice && !setting.drums && voice.hasStep && sent != program) {
            voice.head.messages.insert(voice.head.messages.begin(),
                                       sm::make(sm::kProgramChange | voice.channel, static_cast<std::uint32_t>(program)));
            sent = program;
        }
    }
    return true;
}

std::optional<std::int64_t> PassSchedule::nextTick() {
    if (paragraphOver()) {
        if (!paragraphAhead()) return std::nullopt;
        return addTicks(paragraphStart, paragraphLength);
    }
    std::int64_t tick = std::numeric_limits<std::int64_t>::max();
    for (int v = 0; v < voiceCount; ++v) {
        if (voices[v].hasStep) tick = std::min(tick, voices[v].head.startTick);
    }
    return addTicks(paragraphStart, tick);
}

bool PassSchedule::next(TimedStep& step, int velocity) {
    // The earliest head goes first; at equal ticks the earlier voice. No
    // voice has a step once the paragraph is over (nor one past voiceCount).
    // Two voices, as most paragraphs have, are compared as they were before
    // paragraphs could hold more: this runs for every step.
    int v = -1;
    for (;;) {
        if (voiceCount <= 2) {
            if (voices[0].hasStep || voices[1].hasStep) {
                v = !voices[0].hasStep || (voices[1].hasStep && voices[1].head.startTick < voices[0].head.startTick);
                break;
            }
        } else {
            for (int i = 0; i < voiceCount; ++i) {
                if (voices[i].hasStep && (v < 0 || voices[i].head.startTick < voices[v].head.startTick)) v = i;
            }
            if (v >= 0) break;
        }
        if (!beginNextParagraph(velocity)) return false;
    }
    Voice& voice = voices[v];
    step.voice = v;
    step.line = voice.line;
    step.tick = addTicks(paragraphStart, voice.head.startTick);
    step.length = voice.head.length;
    step.messages.swap(voice.head.messages);
    step.speed = directions ? directions->settings.speed : 0;
    step.volumePercent = voice.volumePercent;
    step.barLine = voice.head.barLine;
    advance(voice);
    return true;
}

std::int64_t PassSchedule::endTick() const { return addTicks(paragraphStart, paragraphLength); }

PassTimeline schedulePass(const std::vector<std::string>& lines, int velocity, const KeyTables& tables,
                          PassStart start) {
    PassTimeline timeline;
    PassSchedule schedule(lines, start, tables);
    TimedStep step;
    while (schedule.next(step, velocity)) timeline.steps.push_back(step);
    timeline.lengthTicks = schedule.endTick();
    timeline.loopTick = schedule.loopTick();
    return timeline;
}

double passMilliseconds(const PassTimeline& pass, std::int32_t speed, std::int64_t tick) {
    double milliseconds = 0;
    std::int64_t from = 0;
    std::int32_t current = speed;
    for (const TimedStep& step : pass.steps) {
        if (step.tick >= tick) break;
        const std::int32_t stepSpeed = step.speed > 0 ? step.speed : speed;
        if (stepSpeed != current) {
            milliseconds += ticksToMilliseconds(current, step.tick - from);
            from = step.tick;
            current = stepSpeed;
        }
    }
    return milliseconds + ticksToMilliseconds(current, tick - from);
}

}  // namespace musiclib
