/*
 * Loads a score for export and render: the path is checked as a readable file, read through
 * MusicList with the reader's messages sent straight to standard error, then scheduled into a
 * first pass from the top and, when the score has a loop, a second pass from the loop point. Each
 * pass is kept whole as timed steps, and a pass of more than `mostNotes` notes and rests turns the
 * whole load into a ScoreError.
 */
#include "score_pass.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "commands.h"
#include "music.h"

namespace bgm {

std::variant<ScorePass, ScoreError> loadScorePass(const std::string& path, int velocity, std::size_t mostNotes) {
    std::error_code ignored;
    // A directory gets its own message instead of the general open failure.
    if (std::filesystem::is_directory(path, ignored)) {
        return ScoreError{kTrouble, "\"" + path + "\" is a directory, not a score file"};
    }
    // Cleared so a nonzero value after a failed open comes from that open; when it stays 0 the
    // message carries no reason.
    errno = 0;
    if (!std::ifstream(path, std::ios::binary)) {
        return ScoreError{kTrouble, "cannot open score file \"" + path + "\"" +
                                        (errno != 0 ? std::string(" (") + std::strerror(errno) + ")" : "")};
    }
    ScorePass result;
    MusicList list(0);
    {
        // What the reader says of the score's problems, in the score's terms, is
        // told as it is.
        const musiclib::MessageHandler previous = musiclib::setMessageHandler(
            [&](const std::string& message) { std::fprintf(stderr, "%s\n", message.c_str()); });
        list.readFile(path, false);
        // The earlier handler is put back at once, so later messages go where they went before.
        musiclib::setMessageHandler(previous);
    }
    if (list.lines.empty()) {
        return ScoreError{kScoreErrors, "score \"" + path + "\" holds no voices"};
    }
    result.millisecondsPerBeat = list.speed;

    // Each pass is held whole, and refused past `mostNotes`.
    bool hasLoop = false;
    // Steps are counted by their messages, and scheduling stops at the first step that takes the
    // count past `mostNotes`: with a limit of 4, steps of 3 and 2 fail on the second.
    auto schedule = [&](musiclib::PassStart start, musiclib::PassTimeline& pass) {
        musiclib::PassSchedule schedule(list.lines, start);
        musiclib::TimedStep step;
        std::size_t notes = 0;
        while (schedule.next(step, velocity)) {
            notes += step.messages.size();
            if (notes > mostNotes) return false;
            pass.steps.push_back(step);
        }
        pass.lengthTicks = schedule.endTick();
        pass.loopTick = schedule.loopTick();
        hasLoop = schedule.hasLoop();
        return true;
    };
    // The loop pass is scheduled only when the top pass was held and reported a loop; emplace
    // makes the optional before it is filled.
    const bool held = schedule(musiclib::PassStart::top, result.pass) &&
                      (!hasLoop || schedule(musiclib::PassStart::loop, result.loop.emplace()));
    if (!held) {
        return ScoreError{kScoreErrors, "score \"" + path + "\" has more than " + std::to_string(mostNotes) +
                                            " notes and rests in a pass, more than export and render hold"};
    }
    // A #loop with nothing after it leaves nothing to loop: the whole is looped.
    if (result.loop && (result.loop->lengthTicks <= 0 || !result.pass.loopTick)) result.loop.reset();
    return result;
}

}  // namespace bgm
