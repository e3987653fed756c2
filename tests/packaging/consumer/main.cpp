/*
 * Drives the installed library's C++ interface once: a missing score file plays and stops, then a
 * two-pass tune from memory is awaited for up to ten seconds, then each other control is called
 * once.
 */
#include <atomic>
#include <chrono>
#include <thread>

#include "music.h"

int main() {
    BGM music("no-such-score.txt", 79);
    music.play();
    music.stop();

    // A tune from memory, played twice, after which it goes idle by itself.
    BGM tune(music::ScoreText{"5\n1 2\n3\n"}, 79);
    std::atomic<int> passes{0};
    tune.onPassEnd([&](int pass) { passes = pass; });
    tune.setPasses(2);
    tune.play();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (tune.isPlaying() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    tune.setPasses(0);
    tune.play();
    tune.pause();
    tune.resume();
    tune.setVolume(60);
    tune.setTempo(1.5);
    tune.stopNow();
    // Exits with 0 only if key2num maps "t" to " 1 " and the last pass reported was 2.
    return key2num("t") == " 1 " && passes == 2 ? 0 : 1;
}
