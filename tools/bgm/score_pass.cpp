#include "score_pass.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "commands.h"
#include "music.h"

namespace bgm {

std::variant<ScorePass, ScoreError> loadScorePass(const std::string& path, int velocity, std::size_t mostNotes) {
    std::error_code ignored;
    if (std::filesystem::is_directory(path, ignored)) {
        return ScoreError{kTrouble, "\"" + path + "\" is a directory, not a score file"};
    }
    errno = 0;
    if (!std::ifstream(path, std::ios::binary)) {
        return ScoreError{kTrouble, "cannot open score file \"" + path + "\"" +
                                        (errno != 0 ? std::string(" (") + std::strerror(errno) + ")" : "")};
    }
    ScorePass result;
    MusicList list(0);
    {
        // What the reader says is kept, to be said as this command's own.
        const music::MessageHandler previous = music::setMessageHandler(
            [&](const std::string& message) { result.warnings.push_back(message); });
        list.readFile(path, false);
        music::setMessageHandler(previous);
    }
    if (list.lines.empty()) {
        return ScoreError{kScoreErrors, result.warnings.empty() ? "score \"" + path + "\" holds no voices"
                                                                : result.warnings.front()};
    }
    result.millisecondsPerBeat = list.speed;

    music::PassSchedule schedule(list.lines);
    std::size_t skipped = 0;
    std::size_t voices = 0;
    schedule.onVoiceEnd([&](std::size_t, const music::VoiceInterpreter& voice) {
        skipped += voice.problemCount();
        voices += voice.problemCount() > 0;
    });
    music::TimedStep step;
    std::size_t notes = 0;
    while (schedule.next(step, velocity)) {
        notes += step.messages.size();
        if (notes > mostNotes) {
            return ScoreError{kScoreErrors, "score \"" + path + "\" has more than " + std::to_string(mostNotes) +
                                                " notes and rests in a pass, more than export and render hold"};
        }
        result.pass.steps.push_back(step);
    }
    result.pass.lengthTicks = schedule.endTick();
    if (skipped > 0) {
        const bool one = skipped == 1;
        result.warnings.push_back("score \"" + path + "\": " + std::to_string(skipped) +
                                  (one ? " character" : " characters") + " in " + std::to_string(voices) +
                                  (voices == 1 ? " voice" : " voices") + (one ? " does" : " do") +
                                  " not belong in a voice and " + (one ? "is" : "are") +
                                  " skipped, as the player skips " + (one ? "it" : "them"));
    }
    return result;
}

}  // namespace bgm
