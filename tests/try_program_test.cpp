// The demonstration program end to end: under a pseudo-terminal as a person
// types at it, and with standard input from a pipe.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <cstring>

#include "music/midi_file.h"
#include "support.h"

#ifndef TRY_PROGRAM
#error "TRY_PROGRAM must name the demonstration program"
#endif

namespace {

using Clock = std::chrono::steady_clock;

// Read as 50 ms a beat with two voice lines sounding together: the notes checked below are
// expected at 0, 50 and 100 ms from the first.
constexpr const char* kScore = "50\n1 2 3 4\n5 5- 5\n";

// The speeds are left out: only flags and control characters show whether the program put back the
// modes it changed.
bool sameModes(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// Runs the program as the child of a pseudo-terminal. The master descriptor carries both the
// program's output, collected into transcript, and the keys typed at it.
class Terminal {
public:
    Terminal(const std::string& folder, const std::string& output) {
        pid = forkpty(&master, nullptr, nullptr, nullptr);
        if (pid == 0) {
            // In the forked child a failed chdir or exec ends with 126 or 127 through _exit, so
            // the copied test process never goes on running the tests.
            if (chdir(folder.c_str()) != 0) _exit(126);
            // The tests give either "file:" and a path, whose MIDI they decode afterwards, or
            // "none".
            setenv("BGM_OUTPUT", output.c_str(), 1);
            execl(TRY_PROGRAM, TRY_PROGRAM, static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    // Kills and reaps the child unless wait already reaped it, so a test that stops at a failed
    // assertion leaves no program running.
    ~Terminal() {
        if (pid > 0 && !exited) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (master >= 0) close(master);
    }

    // Reads until `text` has appeared in the transcript, or the time is up.
    bool readUntil(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        const auto end = Clock::now() + limit;
        while (transcript.find(text) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
            if (left <= 0) return false;
            pollfd readable{master, POLLIN, 0};
            // A time-out or an interrupted poll loops back to the time check, which ends the wait
            // once the limit has passed.
            if (poll(&readable, 1, static_cast<int>(left)) <= 0) continue;
            char buffer[256];
            const ssize_t got = read(master, buffer, sizeof buffer);
            // Zero or an error from read means the program's side has closed, so no more output
            // can come; the answer is whether the text arrived before that.
            if (got <= 0) return transcript.find(text) != std::string::npos;
            transcript.append(buffer, static_cast<std::size_t>(got));
        }
        return true;
    }
    // Bytes written to the master reach the program as typed input, and while echo is on the
    // terminal writes them back into the transcript.
    void type(const std::string& text) { ASSERT_EQ(write(master, text.data(), text.size()), static_cast<ssize_t>(text.size())); }
    termios modes() const {
        termios t{};
        // The master reports the modes set on the program's side, so this shows what the program
        // has switched on or off.
        tcgetattr(master, &t);
        return t;
    }
    // Waits for the program to end; returns its wait status, or -1 on time-out.
    int wait(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        const auto end = Clock::now() + limit;
        int status = 0;
        while (Clock::now() < end) {
            // The text never appears, so each call just reads for 20 ms; draining keeps the
            // program from blocking on a full terminal buffer before it can exit.
            readUntil("\x01never", std::chrono::milliseconds(20));  // keep draining output
            if (waitpid(pid, &status, WNOHANG) == pid) {
                exited = true;
                return status;
            }
        }
        return -1;
    }

    std::string transcript;
    int master = -1;
    pid_t pid = -1;
    bool exited = false;
};

// Waits until the program has switched echo off, as it does to read the key.
bool waitForRawMode(Terminal& terminal) {
    const auto end = Clock::now() + std::chrono::seconds(5);
    while (Clock::now() < end) {
        // Both echo and canonical mode must be off: only then does one key without Enter reach the
        // program unechoed.
        if ((terminal.modes().c_lflag & (ECHO | ICANON)) == 0) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

TEST(TryUnderATerminal, DialogueKeyPressAndModesAsAPersonSeesThem) {
    test::TempDir dir;
    dir.write("song.txt", kScore);
    const std::string recording = dir.file("played.mid");
    Terminal terminal(dir.path().string(), "file:" + recording);
    ASSERT_GT(terminal.pid, 0);
    // The terminal turns each "\n" the program writes into "\r\n".
    ASSERT_TRUE(terminal.readUntil("Please Input FILE NAME (without .txt)\r\n")) << terminal.transcript;
    // Taken before the program has read anything, so it holds the modes the program must restore.
    const termios before = terminal.modes();
    terminal.type("song\n");
    ASSERT_TRUE(terminal.readUntil("Please Input A & B\r\n")) << terminal.transcript;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // let the music run a while
    terminal.type("2 3\n");
    ASSERT_TRUE(terminal.readUntil("Press Any Key to EXIT\r\n")) << terminal.transcript;
    // A key typed before the switch would be echoed and held until a line ended.
    ASSERT_TRUE(waitForRawMode(terminal));
    terminal.type("x");  // no Enter
    const int status = terminal.wait();
    ASSERT_NE(status, -1) << "the key press did not end the program";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    // The typed lines appear only as the terminal's echo; the key after raw mode leaves no trace.
    EXPECT_EQ(terminal.transcript,
              "Please Input FILE NAME (without .txt)\r\n"
              "song\r\n"
              "Please Input A & B\r\n"
              "2 3\r\n"
              "A + B = 5\r\n"
              "Press Any Key to EXIT\r\n");  // and no echo of the key
    EXPECT_TRUE(sameModes(terminal.modes(), before));

    // The score's first notes, at their offsets from the first.
    const std::string bytes = test::readAll(recording);
    const auto played = music::decodeMidiFile(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    ASSERT_TRUE(played);
    ASSERT_GE(played->size(), 5u);
    struct Note {
        double milliseconds;
        std::uint32_t key;
    };
    std::vector<Note> notes;
    for (std::size_t i = 0; i < 5; ++i) {
        // Low byte 0x90 is a note-on on channel 0, and the top byte is its velocity, 79.
        EXPECT_EQ((*played)[i].message & 0xFF, 0x90u);
        EXPECT_EQ((*played)[i].message >> 16, 79u);
        // The key is the middle byte; offsets are measured from the first recorded note, in
        // milliseconds.
        notes.push_back({((*played)[i].microseconds - (*played)[0].microseconds) / 1000.0, (*played)[i].message >> 8 & 0xFF});
    }
    // Each expected note among the first five, at its offset; the two
    // voices' order within one moment is free.
    const Note expected[] = {{0, 60}, {0, 67}, {50, 62}, {50, 67}, {100, 64}};
    // Each recorded note may satisfy one expectation only, so the two key-67 notes need two
    // recorded ones.
    std::vector<bool> used(notes.size(), false);
    for (const Note& want : expected) {
        bool found = false;
        for (std::size_t i = 0; i < notes.size() && !found; ++i) {
            if (!used[i] && notes[i].key == want.key &&
                std::fabs(notes[i].milliseconds - want.milliseconds) <= test::slack(20.0)) {
                used[i] = found = true;
            }
        }
        EXPECT_TRUE(found) << "key " << want.key << " at " << want.milliseconds << " ms";
    }
}

TEST(TryUnderATerminal, InterruptWhileWaitingForTheKeyRestoresTheTerminal) {
    test::TempDir dir;
    dir.write("song.txt", kScore);
    Terminal terminal(dir.path().string(), "none");
    ASSERT_TRUE(terminal.readUntil("(without .txt)\r\n"));
    const termios before = terminal.modes();
    terminal.type("song\n1 2\n");
    ASSERT_TRUE(terminal.readUntil("Press Any Key to EXIT\r\n")) << terminal.transcript;
    ASSERT_TRUE(waitForRawMode(terminal));
    // Sent while the terminal is raw: the program must restore the modes and still end by the
    // signal itself, not by a normal exit.
    kill(terminal.pid, SIGTERM);
    const int status = terminal.wait();
    ASSERT_NE(status, -1);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_TRUE(sameModes(terminal.modes(), before));
}

// Runs the program in `folder` with the output of the shell command `writer`
// as its standard input; returns what it wrote to standard output.
std::string runAfter(const std::string& folder, const std::string& writer, const std::string& output, int& exitCode) {
    const std::string printed = folder + "/stdout.txt";
    // The braces group the writer's commands so all their output goes through one pipe; standard
    // output and error go to files in the folder for the test to read.
    const std::string command = "cd '" + folder + "' && { " + writer + "; } | BGM_OUTPUT='" + output + "' " TRY_PROGRAM
                                " > '" + printed + "' 2> '" + folder + "/stderr.txt'";
    const int status = std::system(command.c_str());
    // A program ended by a signal reports -1.
    exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return test::readAll(printed);
}

std::string runWithInput(const std::string& folder, const std::string& input, int& exitCode) {
    // The input sits inside printf's single quotes, so an escaped "\\n" in the C++ text becomes
    // the two characters that printf turns into a newline.
    return runAfter(folder, "printf '" + input + "'", "none", exitCode);
}

TEST(TryFromAPipe, NameAndNumbersOnOneLine) {
    test::TempDir dir;
    dir.write("song.txt", kScore);
    int exitCode = -1;
    // From a pipe nothing is echoed, and the name and both numbers may share one line.
    EXPECT_EQ(runWithInput(dir.path().string(), "song 2 3\\n", exitCode),
              "Please Input FILE NAME (without .txt)\nPlease Input A & B\nA + B = 5\nPress Any Key to EXIT\n");
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(test::readAll(dir.file("stderr.txt")), "");
}

TEST(TryFromAPipe, MissingScoreBadNumbersAndEndOfInput) {
    test::TempDir dir;
    int exitCode = -1;
    EXPECT_EQ(runWithInput(dir.path().string(), "nosuch two 3\\n", exitCode),
              "Please Input FILE NAME (without .txt)\nPlease Input A & B\nA and B must be two integers\n"
              "Press Any Key to EXIT\n");
    EXPECT_EQ(exitCode, 0);
    // A missing score is reported on standard error by its file name, and the dialogue still goes
    // on to the numbers.
    EXPECT_NE(test::readAll(dir.file("stderr.txt")).find("nosuch.txt"), std::string::npos);
    // With no input at all, the empty name gives ".txt" and the missing numbers count as not
    // integers, yet the exit code is still 0.
    EXPECT_EQ(runWithInput(dir.path().string(), "", exitCode),
              "Please Input FILE NAME (without .txt)\nPlease Input A & B\nA and B must be two integers\n"
              "Press Any Key to EXIT\n");
    EXPECT_EQ(exitCode, 0);
    EXPECT_NE(test::readAll(dir.file("stderr.txt")).find("\".txt\""), std::string::npos);
}

TEST(TryFromAPipe, SumsOfNumbersInAndOutOfRange) {
    // Each number must fit 32 signed bits, but the sums are printed exactly beyond that, as
    // 2147483647 + 1 = 2147483648 shows.
    constexpr const char* kOutOfRange = "A and B are out of range: each must be from -2147483648 to 2147483647";
    constexpr const char* kNotNumbers = "A and B must be two integers";
    const struct {
        const char* numbers;
        const char* answer;
    } cases[] = {
        {"-7 +2", "A + B = -5"},
        {"007\\n\\n1", "A + B = 8"},  // white space between them may hold lines
        {"2147483647 1", "A + B = 2147483648"},
        {"-2147483648 -2147483648", "A + B = -4294967296"},
        {"2147483648 1", kOutOfRange},
        {"99999999999 1", kOutOfRange},
        {"1 -2147483649", kOutOfRange},
        {"1 99999999999999999999999999", kOutOfRange},
        {"two 3", kNotNumbers},
        {"2 x", kNotNumbers},
        {"3abc 4", kNotNumbers},
        {"- 3", kNotNumbers},
        {"99999999999 x", kNotNumbers},
    };
    test::TempDir dir;
    dir.write("song.txt", kScore);
    // In the last case a non-number wins over a number out of range.
    for (const auto& each : cases) {
        int exitCode = -1;
        EXPECT_EQ(runWithInput(dir.path().string(), std::string("song ") + each.numbers + "\\n", exitCode),
                  std::string("Please Input FILE NAME (without .txt)\nPlease Input A & B\n") + each.answer +
                      "\nPress Any Key to EXIT\n")
            << each.numbers;
        EXPECT_EQ(exitCode, 0) << each.numbers;
    }
}

TEST(TryFromAPipe, TheKeyIsTheByteAfterTheNumbersLine) {
    // Typed at a terminal, the Enter after the numbers (and anything before
    // it) goes with them; from a pipe the same bytes must not end the program
    // before the key that comes a second later.
    test::TempDir dir;
    dir.write("song.txt", kScore);
    const std::string recording = dir.file("played.mid");
    int exitCode = -1;
    // The rest of the numbers line, " and more", goes with it; only the "x" a second later is the
    // key.
    EXPECT_EQ(runAfter(dir.path().string(), "printf 'song\\n2 3 and more\\n'; sleep 1; printf x", "file:" + recording,
                       exitCode),
              "Please Input FILE NAME (without .txt)\nPlease Input A & B\nA + B = 5\nPress Any Key to EXIT\n");
    EXPECT_EQ(exitCode, 0);

    // The music played on until the key came.
    const std::string bytes = test::readAll(recording);
    const auto played = music::decodeMidiFile(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    ASSERT_TRUE(played);
    ASSERT_FALSE(played->empty());
    // At least 0.8 s between the first and last recorded events shows the music still played
    // through the second's sleep.
    EXPECT_GE(played->back().microseconds - played->front().microseconds, 800'000u);
}

}  // namespace
