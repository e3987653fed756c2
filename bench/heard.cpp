// Plays a score through the library's default output as a program would, for
// a recording of what is heard (bench/heard.sh), and measures its own CPU:
//   heard SCORE PLAY_SECONDS IDLE_SECONDS [EFFECT_SCORE STARTS]
// A BGM is made (the output opens cold) and left idle, plays, is stopped and
// left idle again, then plays once more, is paused and resumed a few times,
// is stopped at once (stopNow) and plays again; with an effect, it then
// fades out over 500 ms, is stopped, left idle until its stream has closed, and plays the effect STARTS
// times, 300 ms apart, over silence; at last it plays again while the program
// ends. Prints, one a line, each moment on the monotonic clock (seconds) and
// the CPU of the whole process, in % of a core, over each stretch.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "music.h"
#include "test_platform.h"

namespace {

constexpr int kPauses = 7;
constexpr int kFadeMilliseconds = 500;

double monotonicSeconds() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Says when a moment of the run came, as "MOMENT SECONDS", for the report.
void mark(const char* moment) { std::printf("%s %.6f\n", moment, monotonicSeconds()); }

// Waits `seconds` and says what the process spent meanwhile.
void measureCpu(const char* what, double seconds) {
    const double cpuBefore = test::processCpuSeconds(), wallBefore = monotonicSeconds();
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    const double wall = monotonicSeconds() - wallBefore;
    std::printf("cpu-%s %.2f\n", what, 100 * (test::processCpuSeconds() - cpuBefore) / wall);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4 && argc != 6) {
        std::fprintf(stderr, "usage: heard SCORE PLAY_SECONDS IDLE_SECONDS [EFFECT_SCORE STARTS]\n");
        return 2;
    }
    const double playSeconds = std::atof(argv[2]), idleSeconds = std::atof(argv[3]);
    std::string effect;
    const int starts = argc == 6 ? std::atoi(argv[5]) : 0;
    if (argc == 6) {
        std::ifstream in(argv[4]);
        std::ostringstream text;
        text << in.rdbuf();
        effect = text.str();
        if (effect.empty()) {
            std::fprintf(stderr, "heard: cannot read %s\n", argv[4]);
            return 2;
        }
    }
    mark("start");
    {
        BGM music(argv[1], 79);
        std::printf("output %s\n", music.player.midiOut->name().c_str());
        mark("opened");
        // The first second holds what the synthesizer finishes behind the
        // program (its SoundFont loads, the stream it opened closes); the
        // rest is what an idle player costs.
        measureCpu("idle-opening", 1);
        measureCpu("idle-before-play", std::max(0.5, idleSeconds - 1));

        mark("play");
        music.play();
        // The first second lets notes pile up to the score's usual density.
        std::this_thread::sleep_for(std::chrono::seconds(1));
        measureCpu("playing", playSeconds - 1);
        mark("stop");
        music.stop();
        measureCpu("idle-after-stop", idleSeconds);

        mark("replay");
        music.play();
        std::this_thread::sleep_for(std::chrono::seconds(2));
        // Each pause long enough for a note's release to have rung out.
        for (int pause = 0; pause < kPauses; ++pause) {
            mark("pause");
            music.pause();
            std::this_thread::sleep_for(std::chrono::milliseconds(1000));
            mark("resume");
            music.resume();
            std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        }
        mark("stop-now");
        music.stopNow();
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        mark("play-after-stop-now");
        music.play();
        std::this_thread::sleep_for(std::chrono::seconds(2));
        if (starts > 0) {
            // A fade to silence, heard as long as asked.
            mark("fade-out");
            music.fadeOut(kFadeMilliseconds);
            std::this_thread::sleep_for(std::chrono::milliseconds(kFadeMilliseconds + 700));
            mark("stop-before-effects");
            music.stop();
            // Past the output's quiet time, so that the first effect opens the stream.
            std::this_thread::sleep_for(std::chrono::duration<double>(std::max(idleSeconds, 4.5)));
            const double cpuBefore = test::processCpuSeconds(), wallBefore = monotonicSeconds();
            for (int k = 0; k < starts; ++k) {
                mark("effect");
                music.playEffect(musiclib::ScoreText{effect}, 100);
                std::this_thread::sleep_for(std::chrono::milliseconds(300));
            }
            std::printf("cpu-effects %.2f\n",
                        100 * (test::processCpuSeconds() - cpuBefore) / (monotonicSeconds() - wallBefore));
            std::this_thread::sleep_for(std::chrono::milliseconds(700));
            mark("play-before-exit");
            music.play();
            std::this_thread::sleep_for(std::chrono::seconds(2));
        }
        mark("exit");
        std::fflush(stdout);
    }
    mark("ended");
    return 0;
}
