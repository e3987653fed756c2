// Two BGMs at once: the level's music loops, and a jingle plays once over
// it, with the music at half its loudness while it sounds.
//
//     two_players [MUSIC.txt]
//
// Through the synthesizer each player has MIDI channels of its own, so the
// two never cut each other's notes. A recording (BGM_OUTPUT=file:take.mid)
// holds both: the players of one program share the file, on one timeline,
// the jingle on channels of its own. A short sound over the music needs no
// second player at all: BGM::playEffect. Ends by itself.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "music.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kMusic = "200\n1 2 3 1 1 2 3 1\n1, 5,, 1, 5,,\n\n3 4 5- 3 4 5-\n1,- 5,,- 1,- 5,,-\n";
constexpr const char* kJingle = "90\n5 1^ 3^ 5^--\n[1 3 5]----\n";

constexpr int kVolume = 79;
constexpr int kJingleVolume = 110;

void sayOutput(const char* who, const BGM& bgm) {
    std::printf("%s plays through %s%s\n", who, bgm.player.midiOut->name().c_str(),
                bgm.player.outputFailedToOpen() ? " (the output asked for could not open: silent)" : "");
}

}  // namespace

int main(int argc, char** argv) {
    BGM music = argc > 1 ? BGM(std::string(argv[1]), kVolume) : BGM(music::ScoreText{kMusic}, kVolume);
    BGM jingle(music::ScoreText{kJingle}, kJingleVolume);
    sayOutput("the music", music);
    sayOutput("the jingle", jingle);

    jingle.setPasses(1);
    // Runs on the jingle's background thread when it has played: the music
    // comes back up. Any BGM function but a destructor may be called there.
    jingle.onIdle([&music] { music.setLevel(1.0); });

    music.play();
    std::this_thread::sleep_for(1500ms);  // the game goes on; then something is won
    music.setLevel(0.5);                  // half as loud, at once
    jingle.play();
    while (jingle.isPlaying()) std::this_thread::sleep_for(50ms);
    std::printf("the jingle has played\n");
    std::this_thread::sleep_for(1000ms);
    music.stopNow();
    return 0;
}
