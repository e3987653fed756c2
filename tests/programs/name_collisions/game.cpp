// A game as games are written: a header of its own called music.h, and the
// music in a variable named `music` at file scope, beside the library's
// music::holdMessages and music::takeMessages. Built as C++17 with every
// warning an error; it plays a short score once through the output that
// BGM_OUTPUT names.
#include "music.h"

#include <music/music.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <thread>

#ifndef GAME_OWN_MUSIC_HEADER
#error "the game's own music.h was not the one included as \"music.h\""
#endif

std::unique_ptr<BGM> music;

int main() {
    using namespace std::chrono_literals;
    music::holdMessages(true);
    music = std::make_unique<BGM>(music::ScoreText{"20\n1 2 3\n"}, gameMusicLevel(7));
    music->setPasses(1);
    music->play();
    const auto giveUp = std::chrono::steady_clock::now() + 10s;
    while (music->isPlaying() && std::chrono::steady_clock::now() < giveUp) std::this_thread::sleep_for(5ms);
    const bool ended = !music->isPlaying();
    music.reset();
    int errors = 0;
    for (const music::Message& message : music::takeMessages()) {
        std::fprintf(stderr, "%s\n", message.text.c_str());
        if (message.severity == music::Severity::error) ++errors;
    }
    if (!ended) std::fprintf(stderr, "game: the score did not end\n");
    return ended && errors == 0 ? 0 : 1;
}
