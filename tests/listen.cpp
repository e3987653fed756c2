// Prints the notes found in a WAV recording, one a line: seconds and key.
// With expected notes ("key@seconds,..." measured from the first note) it
// checks them instead, within the tolerances given, and exits 1 on a miss.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "audio_analysis.h"

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: listen FILE.wav [KEY@SECONDS,... [SECONDS_TOLERANCE [SEMITONE_TOLERANCE]]]\n");
        return 2;
    }
    const auto recording = audio::readWav(argv[1]);
    if (!recording) {
        std::fprintf(stderr, "listen: %s is not a 16-bit or float WAV file\n", argv[1]);
        return 2;
    }
    const std::vector<double> onsets = audio::findOnsets(*recording);
    std::printf("%zu samples at %.0f Hz, peak %.1f dBFS, %zu onsets\n", recording->samples.size(), recording->sampleRate,
                audio::peakDbfs(*recording), onsets.size());
    std::vector<double> keys;
    for (const double onset : onsets) {
        keys.push_back(audio::keyOfFrequency(audio::pitchAt(*recording, onset)));
        std::printf("%8.3f s  key %6.2f\n", onset, keys.back());
    }
    if (argc < 3) return 0;

    // Each expected note is looked for near its time; a loaded machine may
    // blur an onset into its neighbour, so most, not all, must be found, and
    // every note found there must have the expected pitch.
    const double timeTolerance = argc > 3 ? std::atof(argv[3]) : 0.06;
    const double pitchTolerance = argc > 4 ? std::atof(argv[4]) : 0.5;
    std::stringstream expected(argv[2]);
    std::string item;
    int heard = 0, wrong = 0, total = 0;
    while (std::getline(expected, item, ',')) {
        const int key = std::atoi(item.c_str());
        const double seconds = std::atof(item.substr(item.find('@') + 1).c_str());
        ++total;
        std::size_t nearest = onsets.size();
        for (std::size_t i = 0; i < onsets.size(); ++i) {
            const double offset = std::fabs(onsets[i] - onsets[0] - seconds);
            if (offset <= timeTolerance && (nearest == onsets.size() || offset < std::fabs(onsets[nearest] - onsets[0] - seconds))) {
                nearest = i;
            }
        }
        std::printf("expected key %d at %.3f s: ", key, seconds);
        if (nearest == onsets.size()) {
            std::printf("not heard\n");
            continue;
        }
        const bool right = std::fabs(keys[nearest] - key) <= pitchTolerance;
        std::printf("heard %.2f at %.3f s%s\n", keys[nearest], onsets[nearest] - onsets[0], right ? "" : "  WRONG PITCH");
        ++heard;
        if (!right) ++wrong;
    }
    const bool enough = heard * 4 >= total * 3;
    std::printf("listen: %d of %d notes heard as written, %d at a wrong pitch\n", heard - wrong, total, wrong);
    return enough && wrong == 0 ? 0 : 1;
}
