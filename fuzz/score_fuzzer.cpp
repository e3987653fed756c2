// The whole path that outside input takes, with no device and no clock:
// score bytes through the reader (and the keyboard translation when the
// speed is negative), pairing, the voice interpreter, and the pass's
// timeline that playback follows. The core alone: nothing here plays.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "core/score_reader.h"
#include "music/pass_schedule.h"
#include "music/score_check.h"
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

// The pass as playback walks it: never back in time, every voice told of
// once, and each with problems among those the reading told.
void checkPass(const std::vector<std::string>& lines, const musiclib::ReportedVoices& toldWhenRead) {
    musiclib::PassSchedule schedule(lines);
    std::size_t voicesEnded = 0;
    schedule.onVoiceEnd([&](std::size_t line, const musiclib::VoiceInterpreter& voice) {
        require(line < lines.size() && !lines[line].empty());
        checkProblems(lines[line], voice);
        require(voice.problemCount() == 0 || toldWhenRead.contains(line + 1, lines[line]));
        ++voicesEnded;
    });
    musiclib::TimedStep step;
    std::int64_t previous = 0;
    while (const auto tick = schedule.nextTick()) {
        require(*tick >= previous);
        if (!schedule.next(step, 79)) break;
        require(step.tick >= *tick && step.length >= 0 && (step.voice == 0 || step.voice == 1));
        require(step.line < lines.size());
        checkMessages(step.messages);
        previous = step.tick;
    }
    require(!schedule.next(step, 79));
    require(schedule.endTick() >= previous);
    std::size_t voices = 0;
    for (const std::string& line : lines) voices += !line.empty();
    require(voicesEnded == voices);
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
        std::size_t i = 0;
        while (const auto paragraph = musiclib::nextParagraph(lines, i)) {
            require(paragraph->next > i && paragraph->next <= lines.size());
            require(!lines[paragraph->first].empty());
            checkVoice(lines[paragraph->first]);
            if (paragraph->second) checkVoice(lines[*paragraph->second]);
            i = paragraph->next;
        }
        checkPass(lines, reading.voicesWithProblems);
        checkPlaces(text, keyboard);
    }
    return 0;
}
