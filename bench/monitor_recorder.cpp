// Records a PulseAudio source (a null sink's monitor) into a 16-bit mono WAV
// file until SIGINT or SIGTERM, and says on which moment of the monotonic
// clock its first sample was captured, so that what a program did at a
// moment of that clock can be found in the recording. parecord cannot say:
// its first sample is wherever the stream happened to start.
//   monitor_recorder SOURCE FILE.wav
// prints, at the end: "first-sample MONOTONIC_SECONDS"
#include <pulse/error.h>
#include <pulse/simple.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <vector>

namespace {

constexpr std::uint32_t kRate = 44100;
std::atomic<bool> stopRequested{false};

double monotonicSeconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

void putLittle(std::FILE* file, std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) std::fputc(static_cast<int>(value >> (8 * i) & 0xFF), file);
}

void writeWav(const char* path, const std::vector<std::int16_t>& samples) {
    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr) {
        std::perror(path);
        return;
    }
    const auto dataBytes = static_cast<std::uint32_t>(samples.size() * 2);
    std::fputs("RIFF", file);
    putLittle(file, 36 + dataBytes, 4);
    std::fputs("WAVEfmt ", file);
    putLittle(file, 16, 4);
    putLittle(file, 1, 2);  // PCM
    putLittle(file, 1, 2);  // mono
    putLittle(file, kRate, 4);
    putLittle(file, kRate * 2, 4);
    putLittle(file, 2, 2);
    putLittle(file, 16, 2);
    std::fputs("data", file);
    putLittle(file, dataBytes, 4);
    std::fwrite(samples.data(), 2, samples.size(), file);
    std::fclose(file);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: monitor_recorder SOURCE FILE.wav\n");
        return 2;
    }
    struct sigaction action {};
    action.sa_handler = [](int) { stopRequested = true; };
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);

    const pa_sample_spec spec{PA_SAMPLE_S16LE, kRate, 1};
    pa_buffer_attr attributes{};
    attributes.maxlength = static_cast<std::uint32_t>(-1);
    attributes.fragsize = kRate / 100 * 2;  // 10 ms a read
    int error = 0;
    pa_simple* stream = pa_simple_new(nullptr, "monitor_recorder", PA_STREAM_RECORD, argv[1], "record", &spec,
                                      nullptr, &attributes, &error);
    if (stream == nullptr) {
        std::fprintf(stderr, "monitor_recorder: %s\n", pa_strerror(error));
        return 1;
    }
    std::vector<std::int16_t> samples;
    std::vector<double> firstSampleEstimates;
    std::vector<std::int16_t> chunk(kRate / 100);
    while (!stopRequested) {
        if (pa_simple_read(stream, chunk.data(), chunk.size() * 2, &error) < 0) {
            if (stopRequested) break;
            std::fprintf(stderr, "monitor_recorder: %s\n", pa_strerror(error));
            break;
        }
        const double now = monotonicSeconds();
        samples.insert(samples.end(), chunk.begin(), chunk.end());
        // The latency is how long ago the sample after the last one read was
        // captured; counted back from there to the first sample.
        const pa_usec_t latency = pa_simple_get_latency(stream, &error);
        if (latency != static_cast<pa_usec_t>(-1)) {
            firstSampleEstimates.push_back(now - static_cast<double>(latency) / 1e6 -
                                           static_cast<double>(samples.size()) / kRate);
        }
    }
    pa_simple_free(stream);
    writeWav(argv[2], samples);
    if (firstSampleEstimates.empty()) {
        std::fprintf(stderr, "monitor_recorder: no latency was reported\n");
        return 1;
    }
    // The median: a read that was itself late by a scheduling delay is one of many.
    std::nth_element(firstSampleEstimates.begin(), firstSampleEstimates.begin() + firstSampleEstimates.size() / 2,
                     firstSampleEstimates.end());
    std::printf("first-sample %.6f\n", firstSampleEstimates[firstSampleEstimates.size() / 2]);
    return 0;
}
