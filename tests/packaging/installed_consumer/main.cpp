// Plays the score it is given for a moment; given a recording made through
// BGM_OUTPUT=file: as well, says how many notes it holds.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "music.h"
#include "music/midi_file.h"

// Compiled as the C++ that the program asked for, not a newer one that the
// library's package raised it to.
#if defined(EXPECTED_STANDARD) && EXPECTED_STANDARD == 17 && __cplusplus != 201703L
#error "compiled as another C++ than C++17"
#endif

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: app SCORE [RECORDING]\n");
        return 2;
    }
    {
        BGM music(argv[1], 79);
        music.play();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (music.isPlaying() && music.position().pass < 1) {
            std::fprintf(stderr, "a playing score is in no pass\n");
            return 1;
        }
        // A loaded machine may not have sounded the first step yet; a stop
        // before it would leave the recording empty.
        const auto sounded = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (music.position().milliseconds < 20 && std::chrono::steady_clock::now() < sounded) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        music.stop();
    }  // the recording is complete once the player has closed
    {
        // A list from a score's text, played once to its end, then at once stopped.
        MusicList list(500);
        list.readText("5\n1 2\n", false);
        BGM once(list, 79, nullptr);  // an output of none: silent
        once.setPasses(1);
        once.play();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (once.isPlaying() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        if (once.isPlaying()) {
            std::fprintf(stderr, "a score played once did not end\n");
            return 1;
        }
    }
    if (argc < 3) return 0;
    std::ifstream file(argv[2], std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    const auto messages = music::decodeMidiFile(bytes);
    if (!messages || messages->empty()) {
        std::fprintf(stderr, "%s holds no notes\n", argv[2]);
        return 1;
    }
    std::printf("%zu notes\n", messages->size());
    return 0;
}
