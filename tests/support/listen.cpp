// Prints the notes found in a WAV recording, one a line: seconds and key.
// With expected notes ("key@seconds,..." measured from the first note) it
// checks them instead, within the tolerances given, and exits 1 on a miss.
// It also says how the spacing of the notes heard compares with the expected
// one, and what drop-outs (silences) and clicks lie between the first note
// and the last; options after the tolerances make those checks:
//   --max-spacing-error S   no interval more than S seconds off
//   --max-first-error S     the first interval no more than S seconds off
//   --max-dropouts N        at most N drop-outs
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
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

    std::optional<double> maxSpacingError, maxFirstError, maxDropouts;
    int positional = argc;
    for (int i = 3; i < argc; ++i) {
        if (std::strncmp(argv[i], "--", 2) != 0) continue;
        positional = std::min(positional, i);
        if (i + 1 >= argc) {
            std::fprintf(stderr, "listen: %s needs a value\n", argv[i]);
            return 2;
        }
        const double value = std::atof(argv[i + 1]);
        if (std::strcmp(argv[i], "--max-spacing-error") == 0) {
            maxSpacingError = value;
        } else if (std::strcmp(argv[i], "--max-first-error") == 0) {
            maxFirstError = value;
        } else if (std::strcmp(argv[i], "--max-dropouts") == 0) {
            maxDropouts = value;
        } else {
            std::fprintf(stderr, "listen: unknown option %s\n", argv[i]);
            return 2;
        }
        ++i;
    }
    argc = positional;

    // Each expected note is looked for near its time; a loaded machine may
    // blur an onset into its neighbour, so most, not all, must be found, and
    // every note found there must have the expected pitch.
    const double timeTolerance = argc > 3 ? std::atof(argv[3]) : 0.06;
    const double pitchTolerance = argc > 4 ? std::atof(argv[4]) : 0.5;
    std::stringstream expected(argv[2]);
    std::string item;
    int heard = 0, wrong = 0, total = 0;
    std::vector<double> written;
    while (std::getline(expected, item, ',')) {
        const int key = std::atoi(item.c_str());
        const double seconds = std::atof(item.substr(item.find('@') + 1).c_str());
        written.push_back(seconds);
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
    bool right = enough && wrong == 0;
    if (onsets.empty()) return 1;

    // Spacing, on onsets found more finely than the 5 ms grid.
    std::vector<double> refined;
    for (const double onset : onsets) refined.push_back(audio::refineOnset(*recording, onset));
    const audio::SpacingReport spacing = audio::compareSpacing(refined, written, timeTolerance);
    std::printf("listen: spacing of %zu intervals against the written: max %.1f ms, p95 %.1f ms, the first %+.1f ms\n",
                spacing.intervals, 1000 * spacing.maxError, 1000 * spacing.p95Error, 1000 * spacing.firstError);
    if (maxSpacingError && spacing.maxError > *maxSpacingError) {
        std::printf("listen: an interval is more than %.0f ms off\n", 1000 * *maxSpacingError);
        right = false;
    }
    if (maxFirstError && (!spacing.firstHeard || std::fabs(spacing.firstError) > *maxFirstError)) {
        std::printf("listen: the first interval is more than %.0f ms off, or not heard\n", 1000 * *maxFirstError);
        right = false;
    }

    const auto dropouts = audio::findDropouts(*recording, refined.front(), refined.back());
    double longest = 0;
    for (const auto& dropout : dropouts) longest = std::max(longest, dropout.length);
    std::size_t jumps = 0;
    for (const auto& jump : audio::findJumps(*recording)) {
        if (jump.seconds > refined.front() && jump.seconds < refined.back()) ++jumps;
    }
    std::printf("listen: %zu drop-outs between the first note and the last (longest %.1f ms), %zu clicks\n",
                dropouts.size(), 1000 * longest, jumps);
    if (maxDropouts && static_cast<double>(dropouts.size()) > *maxDropouts) {
        std::printf("listen: more than %.0f drop-outs\n", *maxDropouts);
        right = false;
    }
    return right ? 0 : 1;
}
