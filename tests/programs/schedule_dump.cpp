// Prints a score's pass as BGM plays it, for the export's read-back test:
// "speed S length L", then "voice tick length key velocity" for each note-on.
#include <cstdio>
#include <cstdlib>

#include "music.h"
#include "music/pass_schedule.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: schedule_dump SCORE VOLUME\n");
        return 2;
    }
    MusicList list(0);
    list.readFile(argv[1], false);
    const musiclib::PassTimeline pass = musiclib::schedulePass(list.lines, std::atoi(argv[2]));
    std::printf("speed %d length %lld\n", list.speed, static_cast<long long>(pass.lengthTicks));
    for (const musiclib::TimedStep& step : pass.steps) {
        for (const std::uint32_t message : step.messages) {
            if (message == musiclib::kRest) continue;
            std::printf("%d %lld %lld %d %d\n", step.voice, static_cast<long long>(step.tick),
                        static_cast<long long>(step.length), musiclib::short_message::data1(message),
                        musiclib::short_message::data2(message));
        }
    }
}
