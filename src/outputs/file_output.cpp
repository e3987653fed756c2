// The file: output. `send` only stamps a message with its time and leaves it
// in a bounded buffer; a writer thread of the output's own appends what waits
// to the file every flush period, in place, so that the file is a complete
// Standard MIDI File after every write (see GrowingMidiFile). Only what waits
// is kept in memory, however long the recording. Players of one process that
// record to one path share its recorder: one file, one timeline, each on
// channels of its own.
#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <map>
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
#include "music/short_message.h"
#include "outputs/backends.h"
#include "outputs/channel_map.h"
#include "platform/platform.h"

namespace musiclib {
namespace {

std::string quoted(const std::filesystem::path& path) { return '"' + printable(path.string()) + '"'; }

class FileRecorder {
public:
    FileRecorder(std::string shownPath, std::filesystem::path resolvedPath,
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

    ~FileRecorder();

    void send(std::uint32_t message) {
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

    std::string name() const { return "file:" + printable(shownPath); }
    const std::filesystem::path& path() const { return resolvedPath; }

    void flush() {
        std::unique_lock<std::mutex> guard(lock);
        const std::uint64_t target = accepted;
        if (written >= target) return;
        flushAsked = true;
        wake.notify_one();
        done.wait(guard, [&] { return written >= target; });
    }

    std::size_t waitingMessages() {
        std::lock_guard<std::mutex> guard(lock);
        return static_cast<std::size_t>(accepted - written);
    }

    // The recording's channels: those its first player has played on, and
    // those given to the players that joined it.
    void markTaken(int channel) {
        std::lock_guard<std::mutex> guard(lock);
        channelsTaken |= static_cast<std::uint16_t>(1u << channel);
    }
    // A free channel for a player that joined, from the 16th down, where
    // scores seldom reach; -1 when all are taken. Never GM's percussion.
    int claimChannel() {
        std::lock_guard<std::mutex> guard(lock);
        for (int channel = 15; channel >= 0; --channel) {
            if (channel == kPercussion || (channelsTaken >> channel & 1) != 0) continue;
            channelsTaken |= static_cast<std::uint16_t>(1u << channel);
            return channel;
        }
        return -1;
    }
    static constexpr int kPercussion = 9;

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
    std::unique_ptr<platform::ExclusiveFile> file;  // closed before the recorder leaves the registry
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
    std::uint16_t channelsTaken = 0;

    // The writer thread's own.
    std::vector<TimedMessage> batch;
    bool failed = false;
    bool droppedReported = false;
    std::thread writer;
};

// The recorders of this process, by path: a player that opens a path being
// recorded joins its recorder. An entry outlives its recorder until the file
// is closed, so that a new recording of the path waits for that, not refused.
struct Recorders {
    std::mutex lock;
    std::condition_variable closed;
    std::map<std::filesystem::path, std::weak_ptr<FileRecorder>> byPath;
    std::uint64_t process = platform::currentProcessId();
};

Recorders& recorders() {
    static Recorders* all = new Recorders;  // never destroyed: players may outlive static destruction
    return *all;
}

FileRecorder::~FileRecorder() {
    {
        std::lock_guard<std::mutex> guard(lock);
        closing = true;
    }
    wake.notify_one();
    writer.join();
    file.reset();
    Recorders& all = recorders();
    {
        std::lock_guard<std::mutex> guard(all.lock);
        all.byPath.erase(resolvedPath);
    }
    all.closed.notify_all();
}

class RecordingFileOutput : public FileOutput {
public:
    // `joined`: another player of the process records the path too, and
    // this one's channels are moved onto channels of their own.
    RecordingFileOutput(std::shared_ptr<FileRecorder> recorder, bool joined)
        : recorder(std::move(recorder)), joined(joined), channels([this](int own) { return place(own); }) {}

    void send(std::uint32_t message) override { recorder->send(message == 0 ? 0 : channels.moved(message)); }
    std::string name() const override { return recorder->name(); }
    void flush() override { recorder->flush(); }
    std::size_t waitingMessages() override { return recorder->waitingMessages(); }

private:
    int place(int own) {
        if (!joined || own == FileRecorder::kPercussion) {
            // The first player records as it plays, as it would alone.
            recorder->markTaken(own);
            return own;
        }
        // With all taken, the player's voices share its first channel.
        const int claimed = recorder->claimChannel();
        const int channel = claimed >= 0 ? claimed : firstClaimed >= 0 ? firstClaimed : own;
        if (firstClaimed < 0) firstClaimed = channel;
        return channel;
    }

    const std::shared_ptr<FileRecorder> recorder;
    const bool joined;
    int firstClaimed = -1;  // under the map's lock, which place() is called with
    ChannelMap channels;
};

}  // namespace

std::unique_ptr<FileOutput> openFileOutput(const std::string& path, std::shared_ptr<Clock> clock,
                                           std::string& whyNot, FileOutputOptions options) {
    // Once, now: a later change of the current folder must not move the recording.
    std::error_code error;
    // The same file however it is named: `a/../out.mid` and `out.mid` are one recording.
    const std::filesystem::path resolved = std::filesystem::absolute(path, error).lexically_normal();
    if (error) {
        whyNot = "cannot tell where \"" + printable(path) + "\" is (" + error.message() + ")";
        return nullptr;
    }
    if (std::filesystem::is_directory(resolved, error)) {
        whyNot = quoted(resolved) + " is a folder";
        return nullptr;
    }
    Recorders& all = recorders();
    std::unique_lock<std::mutex> registry(all.lock);
    if (all.process != platform::currentProcessId()) {
        // A child process made by fork: its parent's recordings are not its own.
        all.byPath.clear();
        all.process = platform::currentProcessId();
    }
    for (auto found = all.byPath.find(resolved); found != all.byPath.end(); found = all.byPath.find(resolved)) {
        if (std::shared_ptr<FileRecorder> recorder = found->second.lock()) {
            return std::make_unique<RecordingFileOutput>(std::move(recorder), true);
        }
        all.closed.wait(registry);  // the last player of it is closing the file
    }
    const bool existed = std::filesystem::exists(resolved, error);
    bool heldByAnother = false;
    std::string reason;
    auto file = platform::ExclusiveFile::open(resolved, heldByAnother, reason);
    if (!file) {
        whyNot = heldByAnother ? quoted(resolved) + " is already being recorded by another program"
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
    auto recorder = std::make_shared<FileRecorder>(path, resolved, std::move(file), std::move(growth), std::move(clock),
                                                   options);
    all.byPath[resolved] = recorder;
    return std::make_unique<RecordingFileOutput>(std::move(recorder), false);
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
