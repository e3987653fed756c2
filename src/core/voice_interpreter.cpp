#include "music/voice.h"

#include <limits>

namespace music {
namespace {

// Far beyond any real score (a tick at 1 ms a beat is 31 µs, so this is
// thousands of years) and far from int64's end, so sums cannot overflow.
constexpr std::int64_t kMaxTicks = std::int64_t{1} << 52;
// Rows beyond this lie outside MIDI anyway; counting further cannot matter.
constexpr std::int64_t kMaxRowOffset = 1000;

std::int64_t saturatedTicks(std::int64_t ticks) { return ticks > kMaxTicks ? kMaxTicks : ticks; }

bool isMark(char c) { return c == '^' || c == ',' || c == '#'; }

// What a step is written with: its notes and rests, its chord, its length marks.
bool belongsToAStep(char c) {
    return (c >= '0' && c <= '7') || c == '[' || c == '-' || c == '.' || c == '_';
}

}  // namespace

VoiceInterpreter::VoiceInterpreter(std::string_view voice, int velocity, const KeyTables& tables,
                                   StepMessages messages)
    : text(voice), velocity(velocity), tables(tables), keepMessages(messages == StepMessages::kept) {}

void VoiceInterpreter::addMessage(std::uint32_t message) {
    ++pendingCount;
    if (keepMessages) pending.push_back(message);
}

void VoiceInterpreter::addProblem(std::size_t index, std::string_view condition) {
    ++problemTotal;
    if (kept.size() < kKeptProblems) {
        kept.push_back(Problem{index + 1, condition, text[index]});
    } else if (unkeptColumn == 0) {
        unkeptColumn = index + 1;
    }
}

bool VoiceInterpreter::next(Step& step) {
    const std::size_t length = text.size() + 1;  // the appended space
    while (position < length) {
        const char c = position < text.size() ? text[position] : ' ';
        if (stepStart == 0 && belongsToAStep(c)) stepStart = position + 1;
        switch (c) {
            case ' ':
                if (!isChord && pendingCount > 0) {
                    // Plays as written, with the next step at the same tick.
                    if (duration == 0) addProblem(stepStart - 1, kStepOfNoTicks);
                    stepStart = 0;
                    step.startTick = elapsed;
                    step.length = duration;
                    step.messages.swap(pending);
                    pending.clear();
                    pendingCount = 0;
                    elapsed = saturatedTicks(elapsed + duration);
                    duration = kTicksPerBeat;
                    ++position;
                    return true;
                }
                break;
            case '-': duration = saturatedTicks(duration + kTicksPerBeat); break;
            case '.': duration = saturatedTicks(duration * 3 / 2); break;
            case '_': duration /= 2; break;
            case '0': addMessage(kRest); break;
            case '[':
                if (isChord) {
                    addProblem(position, kChordAlreadyOpen);
                } else {
                    chordColumn = position + 1;
                }
                isChord = true;
                break;
            case ']':
                if (!isChord) addProblem(position, kNoChordOpen);
                isChord = false;
                break;
            case '|': break;
            case '1': case '2': case '3': case '4': case '5': case '6': case '7': {
                const std::size_t notePosition = position;
                std::int64_t row = kMiddleRow;
                bool sharp = false;
                while (position + 1 < text.size() && isMark(text[position + 1])) {
                    ++position;
                    const char mark = text[position];
                    if (mark == '^' && row < kMiddleRow + kMaxRowOffset) ++row;
                    if (mark == ',' && row > kMiddleRow - kMaxRowOffset) --row;
                    if (mark == '#') sharp = true;
                }
                const std::optional<int> key = keyFor(tables, c - '0', row, sharp);
                if (key) {
                    addMessage(noteOnMessage(velocity, *key));
                } else {
                    // Keeps its place in the step, silently.
                    addProblem(notePosition, kKeyOutOfRange);
                    addMessage(kRest);
                }
                break;
            }
            default: addProblem(position, kNotADegree); break;
        }
        ++position;
    }
    pending.clear();
    pendingCount = 0;
    return false;
}

VoiceSchedule scheduleVoice(std::string_view voice, int velocity, const KeyTables& tables) {
    VoiceSchedule schedule;
    VoiceInterpreter interpreter(voice, velocity, tables);
    Step step;
    while (interpreter.next(step)) schedule.steps.push_back(step);
    schedule.problems = interpreter.problems();
    schedule.problemCount = interpreter.problemCount();
    schedule.totalTicks = interpreter.elapsedTicks();
    return schedule;
}

}  // namespace music
