// The file: output: every message with its send time, kept in memory and
// written as a Standard MIDI File when the output closes.
#include <cstdio>
#include <mutex>
#include <vector>

#include "music/clock.h"
#include "music/messages.h"
#include "music/midi_file.h"
#include "music/midi_output.h"

namespace music {
namespace {

// The recording is written beside its target and renamed over it, so a
// reader never sees half a file and an old recording survives a failed write.
std::string temporaryPath(const std::string& path) { return path + ".part"; }

class FileOutput : public MidiOutput {
public:
    FileOutput(std::string path, std::FILE* file, std::shared_ptr<Clock> clock)
        : path(std::move(path)), file(file), clock(std::move(clock)), opened(this->clock->now()) {}

    ~FileOutput() override { write(); }

    void send(std::uint32_t message) override {
        if (message == 0) return;  // a rest sounds nothing and is not written
        std::lock_guard<std::mutex> guard(lock);
        const auto since = std::chrono::duration_cast<std::chrono::microseconds>(clock->now() - opened);
        messages.push_back(TimedMessage{static_cast<std::uint64_t>(since.count()), message});
    }

    std::string name() const override { return "file:" + path; }

private:
    void write() {
        const std::vector<std::uint8_t> bytes = encodeMidiFile(messages);
        bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
        if (std::fclose(file) != 0) written = false;
        const std::string temporary = temporaryPath(path);
        if (written && std::rename(temporary.c_str(), path.c_str()) == 0) return;
        std::remove(temporary.c_str());
        reportMessage("cannot write the MIDI file \"" + path + "\"; the recording is lost");
    }

    std::string path;
    std::FILE* file;
    std::shared_ptr<Clock> clock;
    Clock::TimePoint opened;
    std::mutex lock;
    std::vector<TimedMessage> messages;
};

}  // namespace

std::unique_ptr<MidiOutput> makeFileOutput(std::string path, std::shared_ptr<Clock> clock) {
    std::FILE* file = std::fopen(temporaryPath(path).c_str(), "wb");
    if (file == nullptr) return nullptr;
    return std::make_unique<FileOutput>(std::move(path), file, std::move(clock));
}

}  // namespace music
