// The file: output. `send` only stamps a message with its time and leaves it
// in a bounded buffer; a writer thread of the output's own appends what waits
// to the file every flush period, in place, so that the file is a complete
// Standard MIDI File after every write (see GrowingMidiFile). Only what waits
// is kept in memory, however long the recording.
#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "common/message_route.h"
#include "music/clock.h"
#include "music/file_output.h"
#include "music/messages.h"
#include "music/midi_file.h"
#include "outputs/backends.h"
#include "platform/platform.h"

namespace musiclib {
namespace {

std::string quoted(const std::filesystem::path& path) { return '"' + printable(path.string()) + '"'; }

class RecordingFileOutput : public FileOutput {
public:
    RecordingFileOutput(std::string shownPath, std::filesystem::path resolvedPath,
                        std::unique_ptr<platform::ExclusiveFile> file, GrowingMidiFile growth,
                        std::shared_ptr<Clock> clock, FileOutputOptions options)
        : shownPath(std::move(shownPath)),
          resolvedPath(std::move(resolvedPath)),
          file(std::move(file)),
          growth(std::move(growth)),
          clock(std::move(clock)),
          options(options),
          opened(this->clock->now()) {
        // Room for a busy period up front, so that `send` does not allocate.
        waiting.reserve(std::min<std::size_t>(options.maxWaiting, 4096));
        batch.reserve(waiting.capacity());
        // The writer reports to whoever opened the recording.
        writer = std::thread([this, route = currentMessageRoute()] {
            const MessageRoute reportsTo(route);
            writeAsMessagesCome();
        });
    }

    ~RecordingFileOutput() override {
        {
            std::lock_guard<std::mutex> guard(lock);
            closing = true;
        }
        wake.notify_one();
        writer.join();
    }

    void send(std::uint32_t message) override {
        if (message == 0) return;  // a rest sounds nothing and is not written
        bool first = false;
        {
            std::lock_guard<std::mutex> guard(lock);
            if (stopped) return;
            if (waiting.size() >= options.maxWaiting) {
                ++dropped;
                return;
            }
            const auto since = std::chrono::duration_cast<std::chrono::microseconds>(clock->now() - opened);
            waiting.push_back(TimedMessage{static_cast<std::uint64_t>(since.count()), message});
            ++accepted;
            first = waiting.size() == 1;
        }
        if (first) wake.notify_one();
    }

    std::string name() const override { return "file:" + printable(shownPath); }

    void flush() override {
        std::unique_lock<std::mutex> guard(lock);
        const std::uint64_t target = accepted;
        if (written >= target) return;
        flushAsked = true;
        wake.notify_one();
        done.wait(guard, [&] { return written >= target; });
    }

    std::size_t waitingMessages() override {
        std::lock_guard<std::mutex> guard(lock);
        return static_cast<std::size_t>(accepted - written);
    }

private:
    void writeAsMessagesCome() {
        std::unique_lock<std::mutex> guard(lock);
        while (true) {
            // Idle until a message comes, then let the period's others join it.
            wake.wait(guard, [&] { return closing || flushAsked || !waiting.empty(); });
            wake.wait_for(guard, options.flushEvery, [&] { return closing || flushAsked; });
            flushAsked = false;
            batch.swap(waiting);
            const std::uint64_t droppedNow = std::exchange(dropped, 0);
            const bool last = closing;
            guard.unlock();

            if (droppedNow > 0 && !droppedReported) {
                droppedReported = true;
                reportMessage(Severity::warning, Topic::output, name() + ": more than " + std::to_string(options.maxWaiting) +
                              " notes waited to be written at once; notes beyond them are not recorded");
            }
            if (!batch.empty()) write(batch);

            guard.lock();
            written += batch.size();  // counted when they fail too, so that flush returns
            batch.clear();
            done.notify_all();
            if (last && waiting.empty()) return;
        }
    }

    // On the writer thread only.
    void write(const std::vector<TimedMessage>& messages) {
        if (failed) return;
        const auto patches = growth.append(messages);
        if (!patches) {
            stopWriting("the recording has reached the 4 GiB that a MIDI track can hold; it ends here");
            return;
        }
        std::string whyNot;
        for (const FilePatch& patch : *patches) {
            if (!file->writeAt(patch.offset, patch.bytes.data(), patch.bytes.size(), whyNot)) {
                stopWriting("cannot write " + quoted(resolvedPath) + " (" + whyNot +
                            "); the recording ends here, keeping what was written");
                return;
            }
        }
    }

    void stopWriting(const std::string& why) {
        failed = true;
        {
            std::lock_guard<std::mutex> guard(lock);
            stopped = true;
        }
        reportMessage(Severity::error, Topic::output, name() + ": " + why);
    }

    const std::string shownPath;
    const std::filesystem::path resolvedPath;
    const std::unique_ptr<platform::ExclusiveFile> file;
    GrowingMidiFile growth;  // the writer thread's
    const std::shared_ptr<Clock> clock;
    const FileOutputOptions options;
    const Clock::TimePoint opened;

    std::mutex lock;
    std::condition_variable wake;  // the writer's: a first message, a flush, the close
    std::condition_variable done;  // flush's: a batch is written
    std::vector<TimedMessage> waiting;
    std::uint64_t accepted = 0;
    std::uint64_t written = 0;
    std::uint64_t dropped = 0;
    bool flushAsked = false;
    bool closing = false;
    bool stopped = false;  // after a failed write nothing more is taken

    // The writer thread's own.
    std::vector<TimedMessage> batch;
    bool failed = false;
    bool droppedReported = false;
    std::thread writer;
};

}  // namespace

std::unique_ptr<FileOutput> openFileOutput(const std::string& path, std::shared_ptr<Clock> clock,
                                           std::string& whyNot, FileOutputOptions options) {
    // Once, now: a later change of the current folder must not move the recording.
    std::error_code error;
    const std::filesystem::path resolved = std::filesystem::absolute(path, error);
    if (error) {
        whyNot = "cannot tell where \"" + printable(path) + "\" is (" + error.message() + ")";
        return nullptr;
    }
    if (std::filesystem::is_directory(resolved, error)) {
        whyNot = quoted(resolved) + " is a folder";
        return nullptr;
    }
    const bool existed = std::filesystem::exists(resolved, error);
    bool heldByAnother = false;
    std::string reason;
    auto file = platform::ExclusiveFile::open(resolved, heldByAnother, reason);
    if (!file) {
        whyNot = heldByAnother ? quoted(resolved) + " is already being recorded by another player"
                               : "cannot write " + quoted(resolved) + " (" + reason + ")";
        return nullptr;
    }
    // The new start goes over the old file's before the rest is cut off, so
    // that the file is a complete one throughout.
    GrowingMidiFile growth;
    const std::vector<std::uint8_t> start = growth.start();
    if (!file->writeAt(0, start.data(), start.size(), reason) || !file->truncate(start.size(), reason)) {
        file.reset();
        if (!existed) std::filesystem::remove(resolved, error);
        whyNot = "cannot write " + quoted(resolved) + " (" + reason + ")";
        return nullptr;
    }
    return std::make_unique<RecordingFileOutput>(path, resolved, std::move(file), std::move(growth), std::move(clock),
                                                 options);
}

std::unique_ptr<MidiOutput> makeFileOutput(std::string path, std::shared_ptr<Clock> clock, std::string& whyNot) {
    return openFileOutput(path, std::move(clock), whyNot);
}

std::unique_ptr<MidiOutput> makeFileOutput(std::string path, std::shared_ptr<Clock> clock) {
    std::string whyNot;
    return makeFileOutput(std::move(path), std::move(clock), whyNot);
}

std::unique_ptr<MidiOutput> openFileBackend(const Configuration& configuration, std::string& whyNot) {
    return makeFileOutput(configuration.output.argument, configuration.clock, whyNot);
}

}  // namespace musiclib
