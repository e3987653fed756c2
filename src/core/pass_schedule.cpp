#include "music/pass_schedule.h"

#include <algorithm>
#include <limits>

namespace musiclib {
namespace {

// Paragraph starts add up; far beyond any real pass, and still far from
// int64's end, so that a tick plus a step's length cannot overflow.
constexpr std::int64_t kLatestTick = std::numeric_limits<std::int64_t>::max() / 4;

std::int64_t addTicks(std::int64_t a, std::int64_t b) { return a > kLatestTick - b ? kLatestTick : a + b; }

}  // namespace

PassSchedule::PassSchedule(const std::vector<std::string>& lines, const KeyTables& tables, std::size_t fromLine)
    : lines(lines), tables(tables), searchFrom(fromLine) {}

void PassSchedule::advance(Voice& voice) {
    voice.hasStep = voice.interpreter && voice.interpreter->next(voice.head);
    if (voice.hasStep || !voice.interpreter) return;
    paragraphLength = std::max(paragraphLength, voice.interpreter->elapsedTicks());
    if (voiceEnded) voiceEnded(voice.line, *voice.interpreter);
    voice.interpreter.reset();
}

bool PassSchedule::beginNextParagraph(int velocity) {
    const std::optional<Paragraph> paragraph = nextParagraph(lines, searchFrom);
    if (!paragraph) return false;
    paragraphStart = addTicks(paragraphStart, paragraphLength);
    paragraphLength = 0;
    ++begun;
    searchFrom = paragraph->next;
    const std::optional<std::size_t> voiceLines[2] = {paragraph->first, paragraph->second};
    for (int v = 0; v < 2; ++v) {
        Voice& voice = voices[v];
        voice.interpreter.reset();
        voice.hasStep = false;
        if (!voiceLines[v]) continue;
        voice.line = *voiceLines[v];
        voice.interpreter.emplace(lines[voice.line], velocity, tables);
        advance(voice);
    }
    return true;
}

std::optional<std::int64_t> PassSchedule::nextTick() {
    if (paragraphOver()) {
        if (!nextParagraph(lines, searchFrom)) return std::nullopt;
        return addTicks(paragraphStart, paragraphLength);
    }
    std::int64_t tick = std::numeric_limits<std::int64_t>::max();
    for (const Voice& voice : voices) {
        if (voice.hasStep) tick = std::min(tick, voice.head.startTick);
    }
    return addTicks(paragraphStart, tick);
}

bool PassSchedule::next(TimedStep& step, int velocity) {
    while (paragraphOver()) {
        if (!beginNextParagraph(velocity)) return false;
    }
    // The earlier head goes first; at equal ticks the first voice.
    const int v = !voices[0].hasStep || (voices[1].hasStep && voices[1].head.startTick < voices[0].head.startTick);
    Voice& voice = voices[v];
    step.voice = v;
    step.line = voice.line;
    step.tick = addTicks(paragraphStart, voice.head.startTick);
    step.length = voice.head.length;
    step.messages.swap(voice.head.messages);
    advance(voice);
    return true;
}

std::int64_t PassSchedule::endTick() const { return addTicks(paragraphStart, paragraphLength); }

PassTimeline schedulePass(const std::vector<std::string>& lines, int velocity, const KeyTables& tables) {
    PassTimeline timeline;
    PassSchedule schedule(lines, tables);
    TimedStep step;
    while (schedule.next(step, velocity)) timeline.steps.push_back(step);
    timeline.lengthTicks = schedule.endTick();
    return timeline;
}

}  // namespace musiclib
