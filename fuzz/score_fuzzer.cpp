// The whole path that outside input takes, with no device and no clock:
// score bytes through the reader (and the keyboard translation when the
// speed is negative), pairing, and the voice interpreter's schedule.
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "music.h"

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

void checkVoice(const std::string& voice) {
    music::VoiceInterpreter interpreter(voice, 79);
    music::Step step;
    std::int64_t previousStart = 0;
    while (interpreter.next(step)) {
        require(step.startTick >= previousStart);
        require(step.length >= 0);
        previousStart = step.startTick;
        for (const std::uint32_t message : step.messages) {
            if (message == music::kRest) continue;
            require((message & 0xFF) == 0x90);          // note-on, first channel
            require((message >> 8 & 0xFF) <= 127);      // key
            require((message >> 16) == 79);             // velocity, nothing above
        }
    }
    require(interpreter.elapsedTicks() >= previousStart);
    for (const music::Problem& problem : interpreter.problems()) {
        require(problem.column >= 1 && problem.column <= voice.size());
        require(voice[problem.column - 1] == problem.character);
    }
    require(interpreter.problemCount() >= interpreter.problems().size());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    for (const bool keyboard : {false, true}) {
        std::istringstream score(text);
        MusicList list(500);
        list.read(score, keyboard);
        require(list.speed >= 0 || !keyboard);
        std::size_t i = 0;
        while (const auto paragraph = music::nextParagraph(list.lines, i)) {
            require(paragraph->next > i && paragraph->next <= list.lines.size());
            require(!list.lines[paragraph->first].empty());
            checkVoice(list.lines[paragraph->first]);
            if (paragraph->second) checkVoice(list.lines[*paragraph->second]);
            i = paragraph->next;
        }
    }
    return 0;
}
