// Two BGMs at once: the level's music loops, and a jingle plays once over
// it, with the music turned down while it sounds.
//
//     two_players [MUSIC.txt]
//
// Through the synthesizer each player has a MIDI channel of its own, so the
// two never cut each other's notes (up to 15 players at once). A recording
// (BGM_OUTPUT=file:take.mid) is one file a player: a second recorder of the
// same file is refused, so the jingle records beside it, into
// take.jingle.mid. Ends by itself.
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "music.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kMusic = "200\n1 2 3 1 1 2 3 1\n1, 5,, 1, 5,,\n\n3 4 5- 3 4 5-\n1,- 5,,- 1,- 5,,-\n";
constexpr const char* kJingle = "90\n5 1^ 3^ 5^--\n[1 3 5]----\n";

constexpr int kMusicVolume = 79;
constexpr int kDuckedVolume = 40;  // about 12 dB quieter through the synthesizer
constexpr int kJingleVolume = 110;

// The file a second recording goes to: take.mid gives take.jingle.mid.
std::string besideIt(const std::string& path, const std::string& what) {
    const std::size_t dot = path.rfind('.');
    const std::size_t slash = path.find_last_of("/\\");
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return path + "." + what;
    return path.substr(0, dot) + "." + what + path.substr(dot);
}

void sayOutput(const char* who, const BGM& bgm) {
    std::printf("%s plays through %s%s\n", who, bgm.player.midiOut->name().c_str(),
                bgm.player.outputFailedToOpen() ? " (the output asked for could not open: silent)" : "");
}

}  // namespace

int main(int argc, char** argv) {
    // The environment's choice of output for both, but a file of its own for
    // the jingle's recording.
    const music::Configuration forMusic = music::configurationFromEnvironment();
    music::Configuration forJingle = forMusic;
    if (forJingle.output.kind == music::OutputKind::File) {
        forJingle.output.argument = besideIt(forJingle.output.argument, "jingle");
    }

    BGM music = argc > 1 ? BGM(std::string(argv[1]), kMusicVolume, forMusic)
                         : BGM(music::ScoreText{kMusic}, kMusicVolume, forMusic);
    BGM jingle(music::ScoreText{kJingle}, kJingleVolume, forJingle);
    sayOutput("the music", music);
    sayOutput("the jingle", jingle);

    jingle.setPasses(1);
    // Runs on the jingle's background thread when it has played: the music
    // comes back up. Any BGM function but a destructor may be called there.
    jingle.onIdle([&music] { music.setVolume(kMusicVolume); });

    music.play();
    std::this_thread::sleep_for(1500ms);  // the game goes on; then something is won
    music.setVolume(kDuckedVolume);       // from the music's next step on
    jingle.play();
    while (jingle.isPlaying()) std::this_thread::sleep_for(50ms);
    std::printf("the jingle has played\n");
    std::this_thread::sleep_for(1000ms);
    music.stopNow();
    return 0;
}
