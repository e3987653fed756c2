#include "music/voice.h"

#include <limits>

#include "core/notation.h"
#include "core/score_directives.h"

namespace musiclib {
namespace {

// Far beyond any real score (a tick at 1 ms a beat is 31 µs, so this is
// thousands of years) and far from int64's end, so sums cannot overflow.
constexpr std::int64_t kMaxTicks = std::int64_t{1} << 52;
// Rows beyond this lie outside MIDI anyway; counting further cannot matter
// (a note out there is told by the key of the row counted).
constexpr std::int64_t kMaxRowOffset = 1000;

std::int64_t saturatedTicks(std::int64_t ticks) { return ticks > kMaxTicks ? kMaxTicks : ticks; }

// A step's message, kept or only counted. Here, where next() can take it
// inline: as a member of the library's exported class it was a call through
// the symbol table for every note.
void collect(std::vector<std::uint32_t>& pending, std::size_t& count, bool keep, std::uint32_t message) {
    ++count;
    if (keep) pending.push_back(message);
}

}  // namespace

VoiceInterpreter::VoiceInterpreter(std::string_view voice, int velocity, const KeyTables& tables,
                                   StepMessages messages, VoiceSound sound)
    : text(voice), velocity(velocity), tables(tables), keepMessages(messages == StepMessages::kept), sound(sound) {}

void VoiceInterpreter::addMessage(std::uint32_t message) { collect(pending, pendingCount, keepMessages, message); }

void VoiceInterpreter::addProblem(std::size_t index, std::string_view condition, std::size_t length,
                                  std::int64_t outOfRangeKey) {
    ++problemTotal;
    if (kept.size() < kKeptProblems) {
        kept.push_back(Problem{index + 1, condition, text[index], index > 0 ? text[index - 1] : '\0', length,
                               outOfRangeKey});
    } else if (unkeptColumn == 0) {
        unkeptColumn = index + 1;
    }
}

bool VoiceInterpreter::next(Step& step) {
    namespace n = notation;
    const std::size_t length = text.size() + 1;  // the appended step end
    while (position < length) {
        const char c = position < text.size() ? text[position] : n::kStepEnd;
        if (stepStart == 0 && n::beginsAStep(c)) stepStart = position + 1;
        switch (c) {
            case n::kStepEnd:
                if (!isChord && pendingCount > 0) {
                    // Plays as written, with the next step at the same tick.
                    if (duration == 0) addProblem(stepStart - 1, kStepOfNoTicks);
                    stepStart = 0;
                    step.startTick = elapsed;
                    step.length = duration;
                    step.messages.swap(pending);
                    step.barLine = barPending;
                    barPending = false;
                    pending.clear();
                    pendingCount = 0;
                    elapsed = saturatedTicks(elapsed + duration);
                    duration = kTicksPerBeat;
                    ++position;
                    return true;
                }
                break;
            case n::kBeatLonger: duration = saturatedTicks(duration + kTicksPerBeat); break;
            case n::kHalfLonger: duration = saturatedTicks(duration * 3 / 2); break;
            case n::kHalved: duration /= 2; break;
            case n::kRestDigit: collect(pending, pendingCount, keepMessages, kRest); break;
            case n::kChordOpen:
                if (isChord) {
                    addProblem(position, kChordAlreadyOpen);
                } else {
                    chordColumn = position + 1;
                }
                isChord = true;
                break;
            case n::kChordClose:
                if (!isChord) addProblem(position, kNoChordOpen);
                isChord = false;
                break;
            case n::kBarLine: barPending = true; break;
            default: {
                if (!n::isDegree(c)) {
                    addProblem(position, kNotADegree);
                    break;
                }
                const std::size_t notePosition = position;
                std::int64_t row = kMiddleRow;
                bool sharp = false;
                while (position + 1 < text.size() && n::isNoteMark(text[position + 1])) {
                    ++position;
                    const char mark = text[position];
                    if (mark == n::kOctaveUp && row < kMiddleRow + kMaxRowOffset) ++row;
                    if (mark == n::kOctaveDown && row > kMiddleRow - kMaxRowOffset) --row;
                    if (mark == n::kSharp) sharp = true;
                }
                if (sound.drums) {
                    const std::optional<int> drum = drumKey(n::degreeOf(c), static_cast<int>(row - kMiddleRow), sharp);
                    if (drum) {
                        collect(pending, pendingCount, keepMessages, noteOnMessage(velocity, *drum));
                    } else {
                        addProblem(notePosition, kNoSuchDrum, position + 1 - notePosition);
                        collect(pending, pendingCount, keepMessages, kRest);
                    }
                    break;
                }
                const std::int64_t key = unboundedKey(tables, n::degreeOf(c), row, sharp) + sound.transpose;
                if (key >= 0 && key <= 127) {
                    collect(pending, pendingCount, keepMessages, noteOnMessage(velocity, static_cast<int>(key)));
                } else {
                    // Keeps its place in the step, silently.
                    addProblem(notePosition, kKeyOutOfRange, position + 1 - notePosition, key);
                    collect(pending, pendingCount, keepMessages, kRest);
                }
                break;
            }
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

}  // namespace musiclib
