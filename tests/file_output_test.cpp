/*
 * Checks the file recorder from openFileOutput against a manual clock: sent messages wait in
 * memory until an explicit flush, the output's own period or closing writes them, and the file on
 * disk always decodes as a complete MIDI file. The tests cover replacing an older file, abrupt
 * ends of a process, a second recorder of the same path, paths that cannot be opened, a disk that
 * fills up, and a bound on waiting messages. Cases that can kill, hang or abort run in a forked
 * child through inChildProcess. The parent then judges the child's exit status and the file the
 * child left.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <thread>

#include "music/clock.h"
#include "music/file_output.h"
#include "music/midi_file.h"
#include "music/output_choice.h"
#include "support.h"

namespace {

using music::TimedMessage;
using Messages = std::vector<TimedMessage>;
using namespace std::chrono_literals;

constexpr std::uint32_t kKey60 = 0x4F3C90;
constexpr std::uint32_t kKey62 = 0x4F3E90;
constexpr std::uint32_t kKey64 = 0x4F4090;

// Only an explicit flush writes: the tests say when the file changes.
constexpr music::FileOutputOptions kFlushOnlyWhenAsked{std::chrono::hours(1)};

// Gives nullopt when no file exists, otherwise whatever decodeMidiFile makes of the bytes, so "no
// file" and "a valid file with no messages" (Messages{}) compare differently.
std::optional<Messages> recorded(const std::string& path) {
    if (!std::filesystem::exists(path)) return std::nullopt;
    const std::string text = test::readAll(path);
    return music::decodeMidiFile(std::vector<std::uint8_t>(text.begin(), text.end()));
}

// A failed open fails the current test without stopping it and shows the reason; the null pointer
// is still returned, so callers ASSERT_TRUE before using it.
std::unique_ptr<music::FileOutput> record(const std::string& path, std::shared_ptr<music::Clock> clock,
                                          music::FileOutputOptions options = kFlushOnlyWhenAsked) {
    std::string whyNot;
    auto output = music::openFileOutput(path, std::move(clock), whyNot, options);
    EXPECT_TRUE(output) << whyNot;
    return output;
}

// Runs `body` in a child process and returns how it ended (waitpid's
// status), or -1 when it had not ended after a generous while.
int inChildProcess(const std::function<void()>& body) {
    std::fflush(nullptr);  // or the child's exit would print the parent's pending output again
    const pid_t child = fork();
    if (child == 0) {
        // The child says how it did by how it ends: no core dumps, no noise.
        const rlimit noCore{0, 0};
        // With no core dumps allowed, abort and signal cases in the child end quickly and leave no
        // files behind.
        setrlimit(RLIMIT_CORE, &noCore);
        std::freopen("/dev/null", "w", stderr);
        body();
        _exit(0);
    }
    // The deadline is test::slack applied to 30 seconds; it only bounds a child that hangs.
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(test::slack(30.0));
    int status = 0;
    // Polls with WNOHANG every 5 ms instead of blocking, so a hung child can be noticed and
    // killed.
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end) {
            kill(child, SIGKILL);
            // Reaps the killed child so no zombie is left; -1 tells the caller it hung rather than
            // how it ended.
            waitpid(child, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(5ms);
    }
    return status;
}

// The old 1000-byte file must not survive in any part: right after opening, the file decodes to no
// messages and is exactly as long as an empty GrowingMidiFile's start.
TEST(FileOutput, IsACompleteEmptyFileFromTheStartReplacingAnOlderOne) {
    test::TempDir dir;
    const std::string path = dir.write("out.mid", std::string(1000, 'x'));
    auto output = record(path, std::make_shared<music::ManualClock>());
    ASSERT_TRUE(output);
    EXPECT_EQ(output->name(), "file:" + path);
    EXPECT_EQ(recorded(path), Messages{});
    EXPECT_EQ(std::filesystem::file_size(path), music::GrowingMidiFile().start().size());
}

// Times are microseconds since opening on the manual clock: advancing 1234 µs puts kKey62 at 1234,
// and one more second puts kKey64 at 1001234.
TEST(FileOutput, HoldsWhatWasSentAfterEachFlushWhileStillRecording) {
    test::TempDir dir;
    const std::string path = dir.file("out.mid");
    auto clock = std::make_shared<music::ManualClock>();
    auto output = record(path, clock);
    ASSERT_TRUE(output);
    output->send(kKey60);
    clock->advance(1234us);
    output->send(0);  // a rest is not written
    output->send(kKey62);
    // Two are waiting, not three, because the rest was dropped at send.
    EXPECT_EQ(output->waitingMessages(), 2u);
    // Before the flush the file is still the complete empty recording.
    EXPECT_EQ(recorded(path), Messages{});
    output->flush();
    EXPECT_EQ(output->waitingMessages(), 0u);
    EXPECT_EQ(recorded(path), (Messages{{0, kKey60}, {1234, kKey62}}));

    clock->advance(1s);
    output->send(kKey64);
    output->flush();
    EXPECT_EQ(recorded(path), (Messages{{0, kKey60}, {1234, kKey62}, {1001234, kKey64}}));

    output->send(kKey60);  // closing writes what still waits
    // Destroying the output closes it, which writes kKey60 at the unchanged time 1001234.
    output.reset();
    EXPECT_EQ(recorded(path), (Messages{{0, kKey60}, {1234, kKey62}, {1001234, kKey64}, {1001234, kKey60}}));
}

// With a 20 ms period and no flush, the file must show the message within a deadline from
// test::slack, and the queue must then be empty.
TEST(FileOutput, WritesWithinItsPeriodUnasked) {
    test::TempDir dir;
    const std::string path = dir.file("out.mid");
    auto output = record(path, std::make_shared<music::ManualClock>(), music::FileOutputOptions{20ms});
    ASSERT_TRUE(output);
    output->send(kKey60);
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(test::slack(5.0));
    while (recorded(path) != Messages{{0, kKey60}} && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(5ms);
    }
    EXPECT_EQ(recorded(path), (Messages{{0, kKey60}}));
    EXPECT_EQ(output->waitingMessages(), 0u);
}

// The ways a program ends without closing its outputs.
struct AbruptEnd {
    // Shown by SCOPED_TRACE so a failure names the way the process ended.
    const char* name;
    void (*end)();
};
// None of these run the destructor of the leaked output; the exception thrown in a thread and not
// caught there ends the process through std::terminate.
const AbruptEnd kAbruptEnds[] = {
    {"SIGKILL", [] { raise(SIGKILL); }},
    {"SIGTERM", [] { raise(SIGTERM); }},
    {"std::exit", [] { std::exit(3); }},
    {"std::abort", [] { std::abort(); }},
    {"SIGHUP", [] { raise(SIGHUP); }},
    {"an uncaught exception", [] { std::thread([] { throw std::runtime_error("uncaught"); }).join(); }},
};

// For every way of ending, the file must hold exactly what the flush wrote, kKey60 at 0 and kKey62
// at 500000 µs, and nothing of kKey64.
TEST(FileOutput, AnAbruptEndKeepsEverythingUpToTheLastFlush) {
    for (const AbruptEnd& abrupt : kAbruptEnds) {
        SCOPED_TRACE(abrupt.name);
        test::TempDir dir;
        const std::string path = dir.file("out.mid");
        const int status = inChildProcess([&] {
            auto clock = std::make_shared<music::ManualClock>();
            std::string whyNot;
            // Left open on purpose: the end comes while it records.
            auto* output = music::openFileOutput(path, clock, whyNot, kFlushOnlyWhenAsked).release();
            // Exit code 100 marks a failed open, which the parent tells apart from the abrupt end
            // itself.
            if (output == nullptr) _exit(100);
            output->send(kKey60);
            clock->advance(500ms);
            output->send(kKey62);
            output->flush();
            output->send(kKey64);  // sent after the last flush
            abrupt.end();
        });
        // -1 means the child hung and was killed, so its file says nothing useful.
        ASSERT_NE(status, -1);
        EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 100);
        EXPECT_EQ(recorded(path), (Messages{{0, kKey60}, {500000, kKey62}}));
    }
}

// Default options here, so the output's own period does the writing; the child waits until nothing
// is queued and then kills itself, and the message must already be on disk.
TEST(FileOutput, AKilledProgramKeepsWhatItsPeriodWrote) {
    test::TempDir dir;
    const std::string path = dir.file("out.mid");
    const int status = inChildProcess([&] {
        std::string whyNot;
        auto* output = music::openFileOutput(path, std::make_shared<music::ManualClock>(), whyNot).release();
        if (output == nullptr) _exit(100);
        output->send(kKey60);
        while (output->waitingMessages() != 0) std::this_thread::sleep_for(1ms);
        raise(SIGKILL);
    });
    ASSERT_NE(status, -1);
    // Proves the child ended by its own SIGKILL; if the period never wrote, the wait loop would
    // hang until inChildProcess gave -1.
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_EQ(recorded(path), (Messages{{0, kKey60}}));
}

// While the first recorder is open, a second open of the same path fails from this process,
// through openOutput's fallback to "none", and from a forked child. The first keeps recording: its
// later message lands at 1000 µs.
TEST(FileOutput, ASecondRecorderOfAPathIsRefusedAndTheFirstStaysWhole) {
    test::TempDir dir;
    const std::string path = dir.file("out.mid");
    auto clock = std::make_shared<music::ManualClock>();
    auto first = record(path, clock);
    ASSERT_TRUE(first);
    first->send(kKey60);
    first->flush();

    std::string whyNot;
    EXPECT_EQ(music::openFileOutput(path, clock, whyNot), nullptr);
    EXPECT_NE(whyNot.find("\"" + path + "\" is already being recorded by another player"), std::string::npos)
        << whyNot;
    {
        test::CapturedMessages messages;
        // openOutput reports the refusal as exactly one message and plays through an output named
        // "none" instead.
        EXPECT_EQ(music::openOutput(music::OutputChoice{music::OutputKind::File, path})->name(), "none");
        ASSERT_EQ(messages.messages().size(), 1u);
        EXPECT_NE(messages.messages()[0].find("already being recorded by another player"), std::string::npos);
    }
    // And from another process.
    const int status = inChildProcess([&] {
        std::string why;
        // The child reports through its exit code alone: 0 if it was refused for the expected
        // reason, 1 otherwise.
        _exit(music::openFileOutput(path, clock, why) == nullptr &&
                      why.find("already being recorded by another player") != std::string::npos
                  ? 0
                  : 1);
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    clock->advance(1ms);
    first->send(kKey62);
    first.reset();
    EXPECT_EQ(recorded(path), (Messages{{0, kKey60}, {1000, kKey62}}));
    // Once the first has closed, the path is free again.
    EXPECT_TRUE(music::openFileOutput(path, clock, whyNot)) << whyNot;
}

// Changes the current folder for the life of the object.
class CurrentFolder {
public:
    // The previous folder is captured before the change so the destructor can return to it.
    explicit CurrentFolder(const std::filesystem::path& to) : previous(std::filesystem::current_path()) {
        std::filesystem::current_path(to);
    }
    ~CurrentFolder() { std::filesystem::current_path(previous); }

private:
    std::filesystem::path previous;
};

// A relative path is bound to the folder current at opening. After switching to the second folder,
// writing and closing still go to the first. The second folder gains no out.mid, and its unrelated
// out.mid.part keeps its contents.
TEST(FileOutput, AFolderChangeAfterOpeningMovesNothing) {
    test::TempDir first;
    test::TempDir second;
    const std::string unrelated = second.write("out.mid.part", "someone else's");
    auto clock = std::make_shared<music::ManualClock>();
    std::unique_ptr<music::FileOutput> output;
    {
        CurrentFolder inFirst(first.path());
        output = record("out.mid", clock);
        ASSERT_TRUE(output);
        // The name keeps the path as given, relative.
        EXPECT_EQ(output->name(), "file:out.mid");
    }
    CurrentFolder inSecond(second.path());
    output->send(kKey60);
    output->flush();
    output.reset();
    EXPECT_EQ(recorded(first.file("out.mid")), (Messages{{0, kKey60}}));
    EXPECT_FALSE(std::filesystem::exists(second.file("out.mid")));
    EXPECT_EQ(test::readAll(unrelated), "someone else's");
}

// Each case must fail at open with the quoted path and the system's reason in whyNot. openOutput
// must report the same text as "file:PATH: REASON; playing silently (output none)".
TEST(FileOutput, APathThatCannotBeRecordedIsRefusedAtOpenWithTheReason) {
    test::TempDir dir;
    struct Case {
        std::string path;
        std::string reason;
    };
    std::vector<Case> cases = {
        {dir.path().string(), "is a folder"},
        {dir.file("missing/out.mid"), "No such file or directory"},
    };
    // Root ignores file mode bits, so the read-only folder case is used only for other users; root
    // gets a path under /sys instead.
    if (geteuid() != 0) {
        std::filesystem::create_directory(dir.file("locked"));
        std::filesystem::permissions(dir.file("locked"), std::filesystem::perms::owner_read |
                                                             std::filesystem::perms::owner_exec);
        cases.push_back({dir.file("locked/out.mid"), "Permission denied"});
    } else if (std::filesystem::exists("/sys/kernel")) {
        cases.push_back({"/sys/out.mid", "Permission denied"});  // not even root may create files there
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        std::string whyNot;
        EXPECT_EQ(music::openFileOutput(c.path, music::systemClock(), whyNot), nullptr);
        EXPECT_NE(whyNot.find("\"" + c.path + "\""), std::string::npos) << whyNot;
        EXPECT_NE(whyNot.find(c.reason), std::string::npos) << whyNot;

        test::CapturedMessages messages;
        EXPECT_EQ(music::openOutput(music::OutputChoice{music::OutputKind::File, c.path})->name(), "none");
        ASSERT_EQ(messages.messages().size(), 1u);
        EXPECT_EQ(messages.messages()[0],
                  "file:" + c.path + ": " + whyNot + "; playing silently (output none)");
    }
    // Opening a path in a folder that does not exist must not create that folder.
    EXPECT_FALSE(std::filesystem::exists(dir.file("missing")));
}

// Runs in a child because it lowers the file size limit for the whole process.
TEST(FileOutput, AFailingDiskEndsTheRecordingWithOneMessageKeepingWhatWasWritten) {
    test::TempDir dir;
    const std::string path = dir.file("out.mid");
    const std::string tooSmall = dir.file("too-small.mid");
    const int status = inChildProcess([&] {
        // With SIGXFSZ ignored, writing past the limit fails with "File too large" instead of
        // killing the child.
        signal(SIGXFSZ, SIG_IGN);
        // Files may not grow past 20 bytes: not even an empty recording fits.
        rlimit limit{20, 100};
        // Soft limit 20 bytes, hard limit 100, so the soft limit can later be raised to 100.
        setrlimit(RLIMIT_FSIZE, &limit);
        std::string whyNot;
        // Exit codes 101 and 102 mean the too-small open succeeded or failed for another reason.
        if (music::openFileOutput(tooSmall, music::systemClock(), whyNot) != nullptr) _exit(101);
        if (whyNot.find("File too large") == std::string::npos) _exit(102);
        // Then 100 bytes: the second flush fails.
        limit.rlim_cur = 100;
        setrlimit(RLIMIT_FSIZE, &limit);
        test::CapturedMessages messages;
        {
            auto clock = std::make_shared<music::ManualClock>();
            auto output = music::openFileOutput(path, clock, whyNot, kFlushOnlyWhenAsked);
            if (!output) _exit(100);
            output->send(kKey60);
            // The first flush fits within 100 bytes; the flush of a hundred kKey62 does not.
            output->flush();
            for (int i = 0; i < 100; ++i) output->send(kKey62);
            output->flush();
            output->send(kKey64);
            output->flush();
            output->send(kKey64);
        }  // and closing does not hang
        const auto reported = messages.messages();
        // After the failure, later flushes and closing must add no further messages: exactly one,
        // naming "File too large".
        _exit(reported.size() == 1 && reported[0].find("File too large") != std::string::npos ? 0 : 1);
    });
    ASSERT_NE(status, -1) << "the child hung";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(recorded(path), (Messages{{0, kKey60}}));
    // The file kept only what the first flush wrote.
    EXPECT_FALSE(std::filesystem::exists(tooSmall));  // what it created, it took away
}

// The bound of 8 applies to what waits, not to the file: of 20 sends, 12 are dropped and reported
// once as "not recorded". After a flush empties the queue, another 8 fit, giving 16 in the file
// without a second report.
TEST(FileOutput, KeepsOnlyWhatWaitsAndAtMostItsBound) {
    test::TempDir dir;
    const std::string path = dir.file("out.mid");
    test::CapturedMessages messages;
    auto output = record(path, std::make_shared<music::ManualClock>(), music::FileOutputOptions{1h, 8});
    ASSERT_TRUE(output);
    for (int i = 0; i < 20; ++i) output->send(kKey60);
    EXPECT_EQ(output->waitingMessages(), 8u);
    output->flush();
    EXPECT_EQ(output->waitingMessages(), 0u);
    EXPECT_EQ(recorded(path)->size(), 8u);
    ASSERT_EQ(messages.messages().size(), 1u);
    EXPECT_NE(messages.messages()[0].find("not recorded"), std::string::npos);

    for (int i = 0; i < 20; ++i) output->send(kKey62);
    output->flush();
    EXPECT_EQ(recorded(path)->size(), 16u);
    EXPECT_EQ(messages.messages().size(), 1u);  // said once
}

}  // namespace
