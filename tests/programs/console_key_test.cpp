// The key read at a terminal when the program has its own signal handler,
// and when two threads read at once.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "pseudo_terminal.h"

#ifndef READ_KEY_PROGRAM
#error "READ_KEY_PROGRAM must name the test program that reads keys"
#endif

namespace {

using test::sameModes;
using test::Terminal;
using test::waitForRawMode;

std::function<void()> readKeyProgram(const std::string& mode, const std::string& where = "") {
    return [mode, where] {
        execl(READ_KEY_PROGRAM, READ_KEY_PROGRAM, mode.c_str(), where.empty() ? nullptr : where.c_str(),
              static_cast<char*>(nullptr));
    };
}

TEST(ReadKeyAtATerminal, AfterTheProgramsOwnInterruptHandlerTheReadGoesOnWithoutEcho) {
    const struct {
        const char* mode;
        const char* where;
        const char* handled;
    } cases[] = {
        {"handler", "", "handled"},
        {"siginfo-handler", "", "handled, sent by the terminal"},
        // Ctrl-C reaches the main thread, which is not the one reading.
        {"handler", "thread", "handled"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(std::string(each.mode) + " " + each.where);
        Terminal terminal(readKeyProgram(each.mode, each.where));
        ASSERT_TRUE(terminal.readUntil("ready\r\n")) << terminal.transcript;
        const termios before = terminal.modes();
        terminal.type("go\n");
        ASSERT_TRUE(waitForRawMode(terminal));
        terminal.type("\x03");  // Ctrl-C
        ASSERT_TRUE(terminal.readUntil(std::string(each.handled) + "\r\n")) << terminal.transcript;
        ASSERT_TRUE(waitForRawMode(terminal)) << "the read went on in line mode";
        terminal.type("k");  // no Enter
        const int status = terminal.wait();
        ASSERT_NE(status, -1) << "the key after the interrupt did not end the read";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        EXPECT_EQ(terminal.transcript, std::string("ready\r\ngo\r\n") + each.handled + "\r\nkey k\r\nhandler kept\r\n");
        EXPECT_TRUE(sameModes(terminal.modes(), before));
    }
}

// Whatever ends the program while it waits for a key, on whichever thread,
// finds the terminal as it was and then acts as it would have: the program
// ends by that very signal. One the program ignores or handles leaves the
// read going on without echo.
TEST(ReadKeyAtATerminal, EveryEndingSignalLeavesTheTerminalAsFoundAndActsAsBefore) {
#ifdef MUSIC_TESTS_SANITIZED
    constexpr bool sanitized = true;
#else
    constexpr bool sanitized = false;
#endif
    const struct {
        const char* how;
        int sent;      // by the test once the terminal is raw; 0: the program raises its own
        int endedBy;   // 0: the read goes on, and the key ends it
        const char* said;
    } cases[] = {
        {"abort", 0, SIGABRT, ""},  // an exception nobody catches, on another thread
        {"segv", 0, SIGSEGV, ""},
        {"pipe", 0, SIGPIPE, ""},
        {"alarm", 0, SIGALRM, ""},
        {"wait", SIGUSR1, SIGUSR1, ""},
        {"wait", SIGXCPU, SIGXCPU, ""},
        {"ignore-usr1", SIGUSR1, 0, ""},
        {"handle-usr1", SIGUSR1, 0, "handled\r\n"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(std::string(each.how) + " " + std::to_string(each.sent));
        Terminal terminal(readKeyProgram("ending", each.how));
        ASSERT_TRUE(terminal.readUntil("ready\r\n")) << terminal.transcript;
        const termios before = terminal.modes();
        terminal.type("go\n");
        // The program raises its own as soon as the terminal is raw.
        if (each.sent != 0) {
            ASSERT_TRUE(waitForRawMode(terminal));
            ASSERT_EQ(kill(terminal.pid, each.sent), 0);
        }
        if (each.endedBy == 0) {
            ASSERT_TRUE(terminal.readUntil(std::string("go\r\n") + each.said)) << terminal.transcript;
            // Time for an ignored signal to have done nothing.
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            ASSERT_TRUE(waitForRawMode(terminal)) << "the read went on in line mode";
            terminal.type("k");
        }
        const int status = terminal.wait();
        ASSERT_NE(status, -1) << "the program did not end";
        if (each.endedBy == SIGSEGV && sanitized) {
            // The sanitizer's own handler, which ours passes the fault on
            // to, reports it and ends the program its own way.
            EXPECT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) != 0)) << status;
        } else if (each.endedBy != 0) {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == each.endedBy) << status;
        } else {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
            EXPECT_NE(terminal.transcript.find(std::string(each.said) + "key k\r\n"), std::string::npos)
                << terminal.transcript;
        }
        EXPECT_TRUE(sameModes(terminal.modes(), before)) << "the terminal was left without echo";
    }
}

TEST(ReadKeyAtATerminal, TwoThreadsReadingAtOnceTakeTurnsAndLeaveTheTerminalAsFound) {
    Terminal terminal(readKeyProgram("two-threads"));
    ASSERT_TRUE(terminal.readUntil("ready\r\n")) << terminal.transcript;
    const termios before = terminal.modes();
    terminal.type("go\n");
    ASSERT_TRUE(terminal.readUntil("both reading\r\n")) << terminal.transcript;
    // Time for the second thread to reach the read it has just announced.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    for (const std::string key : {"a", "b"}) {
        ASSERT_TRUE(waitForRawMode(terminal)) << "before " << key;
        terminal.type(key);
        ASSERT_TRUE(terminal.readUntil("key " + key + "\r\n")) << terminal.transcript;
    }
    const int status = terminal.wait();
    ASSERT_NE(status, -1);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(terminal.transcript, "ready\r\ngo\r\nboth reading\r\nkey a\r\nkey b\r\ndispositions as found\r\n");
    EXPECT_TRUE(sameModes(terminal.modes(), before));
}

}  // namespace
