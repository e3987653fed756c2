// The whole path that outside input takes, with no device and no clock:
// score bytes through the reader (and the keyboard translation when the
// speed is negative), pairing, the directives, the voice interpreter, and the
// pass's timeline that playback follows: from the top, and from the loop
// when the score has one. The core alone: nothing here plays.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "core/score_directives.h"
#include "core/score_reader.h"
#include "music/pass_schedule.h"
#include "music/score_check.h"
#include "music/short_message.h"
#include "music/voice.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

void checkMessages(const std::vector<std::uint32_t>& messages) {
    for (const std::uint32_t message : messages) {
        if (message == musiclib::kRest) continue;
        require((message & 0xFF) == 0x90);      // note-on, first channel
        require((message >> 8 & 0xFF) <= 127);  // key
        require((message >> 16) == 79);         // velocity, nothing above
    }
}

void checkProblems(const std::string& voice, const musiclib::VoiceInterpreter& interpreter) {
    for (const musiclib::Problem& problem : interpreter.problems()) {
        require(problem.column >= 1 && problem.column <= voice.size());
        require(voice[problem.column - 1] == problem.character);
    }
    require(interpreter.problemCount() >= interpreter.problems().size());
}

void checkVoice(const std::string& voice) {
    musiclib::VoiceInterpreter interpreter(voice, 79);
    musiclib::Step step;
    std::int64_t previousStart = 0;
    while (interpreter.next(step)) {
        require(step.startTick >= previousStart);
        require(step.length >= 0);
        previousStart = step.startTick;
        checkMessages(step.messages);
    }
    require(interpreter.elapsedTicks() >= previousStart);
    checkProblems(voice, interpreter);
}

// What a pass's steps may carry. A score without a directive line: note-ons
// on the first channel at the velocity given, voices 0 and 1. A directed one:
// each voice on the channel of the plan (drums on channel 10, the others one
// a voice, skipping it, when some #voice directive stands; else the first),
// its program first in the step before its first note on that channel in the
// pass, note-offs only of notes it began, velocities at the voice's share.
class PassMessages {
public:
    PassMessages(bool directed, bool channelPerVoice) : directed(directed), channelPerVoice(channelPerVoice) {}

    void check(const musiclib::TimedStep& step) {
        namespace sm = musiclib::short_message;
        if (!directed) {
            require(step.voice == 0 || step.voice == 1);
            require(step.speed == 0 && step.volumePercent == 100);
            checkMessages(step.messages);
            return;
        }
        require(step.voice >= 0 && step.voice < musiclib::kMostVoices);
        require(step.speed >= 0 && step.speed <= musiclib::kSlowestDirectiveTempo);
        require(step.volumePercent >= 0 && step.volumePercent <= musiclib::kMostVolumePercent);
        const int planned = channelPerVoice ? std::min(step.voice < 9 ? step.voice : step.voice + 1, 15) : 0;
        const int velocity = std::min(79 * step.volumePercent / 100, 127);
        for (std::size_t i = 0; i < step.messages.size(); ++i) {
            const std::uint32_t message = step.messages[i];
            if (message == musiclib::kRest) continue;
            require(message <= 0xFFFFFF && (message >> 8 & 0xFF) <= 127 && (message >> 16 & 0xFF) <= 127);
            const std::uint8_t status = sm::status(message);
            const int channel = sm::channel(status);
            require(channel == planned || (channelPerVoice && channel == musiclib::kDrumChannel));
            const int key = sm::data1(message);
            switch (sm::kind(status)) {
                case sm::kProgramChange:
                    require(i == 0 && channel != musiclib::kDrumChannel && sm::data2(message) == 0);
                    programSent[channel] = true;
                    break;
                case sm::kNoteOn:
                    require(sm::data2(message) == velocity);
                    require(!channelPerVoice || channel == musiclib::kDrumChannel || programSent[channel]);
                    ++sounding[channel][key];
                    break;
                case sm::kNoteOff:
                    require(sm::data2(message) == 0 && sounding[channel][key] > 0);
                    --sounding[channel][key];
                    break;
                default: require(false);
            }
        }
    }

private:
    bool directed, channelPerVoice;
    std::array<bool, 16> programSent{};
    std::array<std::array<int, 128>, 16> sounding{};  // notes begun and not yet ended, by channel and key
};

// A voice's problems that the reading must have told: those of its text read
// plainly. A drum voice's notes with no drum, and keys that a #key moves out
// of MIDI's range, are the player's to tell, as it meets them.
bool toldIfNeeded(const std::string& voice, std::size_t line, const musiclib::ReportedVoices& toldWhenRead) {
    musiclib::VoiceInterpreter plain(voice, 79);
    musiclib::Step step;
    while (plain.next(step)) {
    }
    return plain.problemCount() == 0 || toldWhenRead.contains(line + 1, voice);
}

// A pass as it was walked.
struct Walked {
    std::vector<musiclib::TimedStep> steps;
    std::int64_t length = 0;
    std::optional<std::int64_t> loopTick;
};

// The pass as playback walks it: never back in time, every voice told of as
// often as it plays, and each with problems among those the reading told.
Walked checkPass(const std::vector<std::string>& lines, const musiclib::ReportedVoices& toldWhenRead,
                 const musiclib::ScoreDirectives* directives, musiclib::PassStart start) {
    musiclib::PassSchedule schedule(lines, start);
    require(schedule.hasLoop() == (directives && directives->loop.has_value()));
    std::vector<std::size_t> timesEnded(lines.size());
    schedule.onVoiceEnd([&](std::size_t line, const musiclib::VoiceInterpreter& voice) {
        require(line < lines.size() && !lines[line].empty() && !musiclib::isDirectiveLine(lines[line]));
        checkProblems(lines[line], voice);
        require(voice.problemCount() == 0 || toldIfNeeded(lines[line], line, toldWhenRead));
        ++timesEnded[line];
    });
    PassMessages messages(directives != nullptr, directives && directives->channelPerVoice);
    Walked walked;
    musiclib::TimedStep step;
    std::int64_t previous = 0;
    while (const auto tick = schedule.nextTick()) {
        require(*tick >= previous);
        if (!schedule.next(step, 79)) break;
        require(step.tick >= *tick && step.length >= 0);
        require(step.line < lines.size());
        messages.check(step);
        previous = step.tick;
        walked.steps.push_back(step);
    }
    require(!schedule.next(step, 79));
    require(schedule.endTick() >= previous);
    walked.length = schedule.endTick();
    walked.loopTick = schedule.loopTick();
    require(!walked.loopTick || (schedule.hasLoop() && *walked.loopTick <= walked.length));

    // A pass from the top plays every voice once, but those a repeat plays
    // again (up to its times) or an ending passes by.
    const bool repeats =
        directives && std::any_of(directives->directives.begin(), directives->directives.end(),
                                  [](const musiclib::Directive& d) { return d.kind == musiclib::DirectiveKind::repeat; });
    for (std::size_t line = 0; line < lines.size(); ++line) {
        const bool voice = !lines[line].empty() && !musiclib::isDirectiveLine(lines[line]);
        if (!voice) {
            require(timesEnded[line] == 0);
        } else if (!repeats && start == musiclib::PassStart::top) {
            require(timesEnded[line] == 1);
        } else {
            require(timesEnded[line] <= static_cast<std::size_t>(musiclib::kMostRepeats));
        }
    }
    return walked;
}

// A step as it sounds, but for the programs: a pass sends each voice's
// program before its first note, so a pass from the loop sends some that a
// pass from the top sent in its intro.
musiclib::TimedStep withoutPrograms(musiclib::TimedStep step, std::int64_t shift) {
    namespace sm = musiclib::short_message;
    step.tick -= shift;
    step.messages.erase(std::remove_if(step.messages.begin(), step.messages.end(),
                                       [](std::uint32_t m) { return m != musiclib::kRest &&
                                                                    sm::kind(sm::status(m)) == sm::kProgramChange; }),
                        step.messages.end());
    return step;
}

// A later pass plays what the first played from its loop on; when the first
// never reached the loop, all of it.
void checkLaterPass(const Walked& top, const Walked& later) {
    if (!top.loopTick) {
        require(later.steps == top.steps && later.length == top.length && !later.loopTick);
        return;
    }
    require(later.loopTick == std::optional<std::int64_t>(0));
    require(later.length == top.length - *top.loopTick && later.steps.size() <= top.steps.size());
    const std::size_t skipped = top.steps.size() - later.steps.size();
    for (std::size_t i = 0; i < later.steps.size(); ++i) {
        require(top.steps[skipped + i].tick >= *top.loopTick);
        require(withoutPrograms(later.steps[i], 0) == withoutPrograms(top.steps[skipped + i], *top.loopTick));
    }
}

// The directives point into the lines: each problem to a directive line and
// a column no further than one past its end, each directive to its own line,
// the repeats' partners to directives after them.
void checkDirectives(const std::vector<std::string>& lines, const musiclib::ScoreDirectives& found) {
    for (const musiclib::DirectiveProblem& problem : found.problems) {
        require(problem.line < lines.size() && musiclib::isDirectiveLine(lines[problem.line]));
        require(problem.column >= 1 && problem.column <= lines[problem.line].size() + 1);
        require(!problem.message.empty() && !problem.hint.empty());
    }
    const std::vector<musiclib::Directive>& all = found.directives;
    for (std::size_t i = 0; i < all.size(); ++i) {
        require(all[i].line < lines.size() && musiclib::isDirectiveLine(lines[all[i].line]));
        require(i == 0 || all[i - 1].line < all[i].line);
        if (all[i].kind == musiclib::DirectiveKind::repeat || all[i].kind == musiclib::DirectiveKind::ending) {
            require(all[i].partner > i && all[i].partner < all.size());
        }
        if (all[i].kind == musiclib::DirectiveKind::ending) {
            require(all[i].times != 0);
        }
        if (all[i].kind == musiclib::DirectiveKind::end) {
            require(all[i].partner < i && all[all[i].partner].kind == musiclib::DirectiveKind::repeat);
        }
    }
    require(!found.loop || (*found.loop < all.size() && all[*found.loop].kind == musiclib::DirectiveKind::loop));
}

// Every problem the check finds points into the text: a line it has, and a
// column no further than one past that line's end.
void checkPlaces(const std::string& text, bool keyboard) {
    std::istringstream score(text);
    const musiclib::ScoreCheck check = musiclib::checkScore(score, keyboard, "fuzz", {});
    std::vector<std::size_t> lineBytes{0};
    for (const char c : text) {
        if (c == '\n') {
            lineBytes.push_back(0);
        } else {
            ++lineBytes.back();
        }
    }
    std::size_t previousLine = 0;
    for (const musiclib::ScoreProblem& problem : check.problems) {
        require(problem.line >= previousLine);
        previousLine = problem.line;
        require(!problem.message.empty() && !problem.hint.empty());
        if (problem.line == 0) continue;
        require(problem.line <= lineBytes.size());
        require(problem.column >= 1 && problem.column <= lineBytes[problem.line - 1] + 1);
    }
    for (const musiclib::ScoreProblem& problem : check.problems) {
        require(!musiclib::formatScoreProblem("fuzz", problem).empty());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const bool keyboard : {false, true}) {
        std::istringstream score(text);
        const musiclib::ScoreReading reading =
            musiclib::readScore(score, keyboard, std::string(), {}, musiclib::kMostCheckedProblems);
        require(reading.speed.value_or(0) >= 0 || !keyboard);
        const std::vector<std::string>& lines = reading.lines;
        for (const int mostVoices : {2, musiclib::kMostVoices}) {
            std::size_t i = 0;
            while (const auto paragraph = musiclib::nextParagraph(lines, i, mostVoices)) {
                require(paragraph->next > i && paragraph->next <= lines.size());
                require(paragraph->voiceCount >= 1 && paragraph->voiceCount <= mostVoices);
                for (int v = 0; v < paragraph->voiceCount; ++v) {
                    const std::size_t line = paragraph->voiceLines[static_cast<std::size_t>(v)];
                    require(line >= i && line < paragraph->next && (v == 0 || line > paragraph->voiceLines[v - 1]));
                    require(!lines[line].empty() && !musiclib::isDirectiveLine(lines[line]));
                    if (mostVoices == 2) checkVoice(lines[line]);
                }
                i = paragraph->next;
            }
        }
        std::optional<musiclib::ScoreDirectives> directives;
        if (musiclib::anyDirectiveLine(lines)) {
            directives = musiclib::readDirectives(lines);
            checkDirectives(lines, *directives);
        }
        const musiclib::ScoreDirectives* found = directives ? &*directives : nullptr;
        const Walked top = checkPass(lines, reading.voicesWithProblems, found, musiclib::PassStart::top);
        if (found && found->loop) {
            checkLaterPass(top, checkPass(lines, reading.voicesWithProblems, found, musiclib::PassStart::loop));
        }
        checkPlaces(text, keyboard);
    }
    return 0;
}
