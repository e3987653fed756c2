// Prints what a score's directives make of it, for the guide's examples: the
// problems of its directives and of its voices as they play, then its pass
// from the top and, with a #loop, a later pass, a line for each step:
// "TICK voice V line L: MESSAGE..." (note C/KEY/VELOCITY, off C/KEY,
// program C/P, rest), "@MS" where #tempo sets the milliseconds a beat.
//   directed_score_dump SCORE
#include <cstdio>
#include <string>

#include "core/score_directives.h"
#include "core/score_reader.h"
#include "music/pass_schedule.h"
#include "music/short_message.h"

namespace {

void printPass(const char* name, const std::vector<std::string>& lines, musiclib::PassStart start, int& problems) {
    namespace sm = musiclib::short_message;
    musiclib::PassSchedule schedule(lines, start);
    schedule.onVoiceEnd([&](std::size_t line, const musiclib::VoiceInterpreter& voice) {
        for (const musiclib::Problem& problem : voice.problems()) {
            std::printf("problem: list line %zu column %zu: %.*s\n", line, problem.column,
                        static_cast<int>(problem.condition.size()), problem.condition.data());
            ++problems;
        }
    });
    musiclib::TimedStep step;
    std::string text;
    while (schedule.next(step, 100)) {
        text = std::to_string(step.tick) + " voice " + std::to_string(step.voice + 1) + " line " +
               std::to_string(step.line) + ":";
        for (const std::uint32_t message : step.messages) {
            const int channel = sm::channel(sm::status(message)) + 1;
            const std::string where = std::to_string(channel) + "/" + std::to_string(sm::data1(message));
            switch (message == musiclib::kRest ? 0 : sm::kind(sm::status(message))) {
                case sm::kNoteOn: text += " note " + where + "/" + std::to_string(sm::data2(message)); break;
                case sm::kNoteOff: text += " off " + where; break;
                case sm::kProgramChange: text += " program " + where; break;
                default: text += " rest"; break;
            }
        }
        if (step.speed != 0) text += " @" + std::to_string(step.speed);
        std::printf("%s\n", text.c_str());
    }
    std::printf("pass %s length %lld", name, static_cast<long long>(schedule.endTick()));
    if (schedule.loopTick()) std::printf(" loop %lld", static_cast<long long>(*schedule.loopTick()));
    std::printf("\n");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: directed_score_dump SCORE\n");
        return 2;
    }
    const musiclib::ScoreReading reading = musiclib::readScoreFile(argv[1], false, 0);
    std::printf("speed %d\n", reading.speed.value_or(0));
    int problems = 0;
    const musiclib::ScoreDirectives directives = musiclib::readDirectives(reading.lines);
    for (const musiclib::DirectiveProblem& problem : directives.problems) {
        std::printf("problem: list line %zu column %zu: %s; %s\n", problem.line, problem.column,
                    problem.message.c_str(), problem.hint.c_str());
        ++problems;
    }
    printPass("top", reading.lines, musiclib::PassStart::top, problems);
    if (directives.loop) printPass("later", reading.lines, musiclib::PassStart::loop, problems);
    return problems > 0 ? 1 : 0;
}
