// The file output against the ends of a process: signals, std::exit, abort,
// a file size limit, a second recorder in another process. POSIX only: each
// runs in a child made by fork.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <thread>

#include "music/clock.h"
#include "music/file_output.h"
#include "recording.h"
#include "support.h"

namespace {

using namespace std::chrono_literals;
using test::kFlushOnlyWhenAsked;
using test::kKey60;
using test::kKey62;
using test::kKey64;
using test::Messages;
using test::recorded;

// Runs `body` in a child process and returns how it ended (waitpid's
// status), or -1 when it had not ended after a generous while.
int inChildProcess(const std::function<void()>& body) {
    std::fflush(nullptr);  // or the child's exit would print the parent's pending output again
    const pid_t child = fork();
    if (child == 0) {
        // The child says how it did by how it ends: no core dumps, no noise.
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        std::freopen("/dev/null", "w", stderr);
        body();
        _exit(0);
    }
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(test::slack(30.0));
    int status = 0;
    while (waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > end) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            return -1;
        }
        std::this_thread::sleep_for(5ms);
    }
    return status;
}

// The ways a program ends without closing its outputs.
struct AbruptEnd {
    const char* name;
    void (*end)();
};
const AbruptEnd kAbruptEnds[] = {
    {"SIGKILL", [] { raise(SIGKILL); }},
    {"SIGTERM", [] { raise(SIGTERM); }},
    {"std::exit", [] { std::exit(3); }},
    {"std::abort", [] { std::abort(); }},
    {"SIGHUP", [] { raise(SIGHUP); }},
    {"an uncaught exception", [] { std::thread([] { throw std::runtime_error("uncaught"); }).join(); }},
};

TEST(FileOutput, AnAbruptEndKeepsEverythingUpToTheLastFlush) {
    for (const AbruptEnd& abrupt : kAbruptEnds) {
        SCOPED_TRACE(abrupt.name);
        test::TempDir dir;
        const std::string path = dir.file("out.mid");
        const int status = inChildProcess([&] {
            auto clock = std::make_shared<musiclib::ManualClock>();
            std::string whyNot;
            // Left open on purpose: the end comes while it records.
            auto* output = musiclib::openFileOutput(path, clock, whyNot, kFlushOnlyWhenAsked).release();
            if (output == nullptr) _exit(100);
            output->send(kKey60);
            clock->advance(500ms);
            output->send(kKey62);
            output->flush();
            output->send(kKey64);  // sent after the last flush
            abrupt.end();
        });
        ASSERT_NE(status, -1);
        EXPECT_FALSE(WIFEXITED(status) && WEXITSTATUS(status) == 100);
        EXPECT_EQ(recorded(path), (Messages{{0, kKey60}, {500000, kKey62}}));
    }
}

TEST(FileOutput, AKilledProgramKeepsWhatItsPeriodWrote) {
    test::TempDir dir;
    const std::string path = dir.file("out.mid");
    const int status = inChildProcess([&] {
        std::string whyNot;
        auto* output = musiclib::openFileOutput(path, std::make_shared<musiclib::ManualClock>(), whyNot).release();
        if (output == nullptr) _exit(100);
        output->send(kKey60);
        while (output->waitingMessages() != 0) std::this_thread::sleep_for(1ms);
        raise(SIGKILL);
    });
    ASSERT_NE(status, -1);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    EXPECT_EQ(recorded(path), (Messages{{0, kKey60}}));
}

TEST(FileOutput, ASecondRecorderInAnotherProcessIsRefusedAndTheFirstStaysWhole) {
    test::TempDir dir;
    const std::string path = dir.file("out.mid");
    auto clock = std::make_shared<musiclib::ManualClock>();
    std::string whyNot;
    auto first = musiclib::openFileOutput(path, clock, whyNot, kFlushOnlyWhenAsked);
    ASSERT_TRUE(first) << whyNot;
    first->send(kKey60);
    first->flush();
    const int status = inChildProcess([&] {
        std::string why;
        _exit(musiclib::openFileOutput(path, clock, why) == nullptr &&
                      why.find("already being recorded by another program") != std::string::npos
                  ? 0
                  : 1);
    });
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;

    first.reset();
    EXPECT_EQ(recorded(path), (Messages{{0, kKey60}}));
}

TEST(FileOutput, AFailingDiskEndsTheRecordingWithOneMessageKeepingWhatWasWritten) {
    test::TempDir dir;
    const std::string path = dir.file("out.mid");
    const std::string tooSmall = dir.file("too-small.mid");
    const int status = inChildProcess([&] {
        signal(SIGXFSZ, SIG_IGN);
        // Files may not grow past 20 bytes: not even an empty recording fits.
        rlimit limit{20, 100};
        setrlimit(RLIMIT_FSIZE, &limit);
        std::string whyNot;
        if (musiclib::openFileOutput(tooSmall, musiclib::systemClock(), whyNot) != nullptr) _exit(101);
        if (whyNot.find("File too large") == std::string::npos) _exit(102);
        // Then 100 bytes: the second flush fails.
        limit.rlim_cur = 100;
        setrlimit(RLIMIT_FSIZE, &limit);
        test::CapturedMessages messages;
        {
            auto clock = std::make_shared<musiclib::ManualClock>();
            auto output = musiclib::openFileOutput(path, clock, whyNot, kFlushOnlyWhenAsked);
            if (!output) _exit(100);
            output->send(kKey60);
            output->flush();
            for (int i = 0; i < 100; ++i) output->send(kKey62);
            output->flush();
            output->send(kKey64);
            output->flush();
            output->send(kKey64);
        }  // and closing does not hang
        const auto reported = messages.messages();
        _exit(reported.size() == 1 && reported[0].find("File too large") != std::string::npos ? 0 : 1);
    });
    ASSERT_NE(status, -1) << "the child hung";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(recorded(path), (Messages{{0, kKey60}}));
    EXPECT_FALSE(std::filesystem::exists(tooSmall));  // what it created, it took away
}

}  // namespace
