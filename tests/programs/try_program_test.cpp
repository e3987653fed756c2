// The demonstration program end to end: under a pseudo-terminal as a person
// types at it, and with standard input from a pipe.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

#include "music/midi_file.h"
#include "music/voice.h"
#include "pseudo_terminal.h"
#include "support.h"

#ifndef TRY_PROGRAM
#error "TRY_PROGRAM must name the demonstration program"
#endif

namespace {

constexpr const char* kScore = "50\n1 2 3 4\n5 5- 5\n";

using test::sameModes;
using test::Terminal;
using test::waitForRawMode;

// Runs the demonstration in `folder` with BGM_OUTPUT set to `output`.
std::function<void()> tryIn(const std::string& folder, const std::string& output) {
    return [folder, output] {
        if (chdir(folder.c_str()) != 0) _exit(126);
        setenv("BGM_OUTPUT", output.c_str(), 1);
        execl(TRY_PROGRAM, TRY_PROGRAM, static_cast<char*>(nullptr));
    };
}

TEST(TryUnderATerminal, DialogueKeyPressAndModesAsAPersonSeesThem) {
    test::TempDir dir;
    dir.write("song.txt", kScore);
    const std::string recording = dir.file("played.mid");
    Terminal terminal(tryIn(dir.path().string(), "file:" + recording));
    ASSERT_GT(terminal.pid, 0);
    ASSERT_TRUE(terminal.readUntil("Please Input FILE NAME (without .txt)\r\n")) << terminal.transcript;
    const termios before = terminal.modes();
    terminal.type("song\n");
    ASSERT_TRUE(terminal.readUntil("Please Input A & B\r\n")) << terminal.transcript;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // let the music run a while
    terminal.type("2 3\n");
    ASSERT_TRUE(terminal.readUntil("Press Any Key to EXIT\r\n")) << terminal.transcript;
    ASSERT_TRUE(waitForRawMode(terminal));
    terminal.type("x");  // no Enter
    const int status = terminal.wait();
    ASSERT_NE(status, -1) << "the key press did not end the program";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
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
    const auto played = musiclib::decodeMidiFile(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    ASSERT_TRUE(played);
    ASSERT_GE(played->size(), 5u);
    struct Note {
        double milliseconds;
        std::uint32_t key;
    };
    std::vector<Note> notes;
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ((*played)[i].message & 0xFF, 0x90u);
        EXPECT_EQ((*played)[i].message >> 16, 79u);
        notes.push_back({((*played)[i].microseconds - (*played)[0].microseconds) / 1000.0, (*played)[i].message >> 8 & 0xFF});
    }
    // Each expected note among the first five, at its offset; the two
    // voices' order within one moment is free.
    const Note expected[] = {{0, 60}, {0, 67}, {50, 62}, {50, 67}, {100, 64}};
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
    Terminal terminal(tryIn(dir.path().string(), "none"));
    ASSERT_TRUE(terminal.readUntil("(without .txt)\r\n"));
    const termios before = terminal.modes();
    terminal.type("song\n1 2\n");
    ASSERT_TRUE(terminal.readUntil("Press Any Key to EXIT\r\n")) << terminal.transcript;
    ASSERT_TRUE(waitForRawMode(terminal));
    kill(terminal.pid, SIGTERM);
    const int status = terminal.wait();
    ASSERT_NE(status, -1);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_TRUE(sameModes(terminal.modes(), before));
}

TEST(TryUnderATerminal, CtrlZWhileWaitingForTheKeyStopsWithTheTerminalAsFoundAndFgReadsOn) {
    test::TempDir dir;
    dir.write("song.txt", kScore);
    Terminal terminal(tryIn(dir.path().string(), "none"), Terminal::Start::AsJob);
    ASSERT_TRUE(terminal.readUntil("(without .txt)\r\n")) << terminal.transcript;
    const termios before = terminal.modes();
    const pid_t job = terminal.foregroundGroup();
    ASSERT_GT(job, 0);
    ASSERT_NE(job, terminal.pid);
    terminal.type("song\n");
    ASSERT_TRUE(terminal.readUntil("Please Input A & B\r\n")) << terminal.transcript;
    terminal.type("1 2\n");
    ASSERT_TRUE(terminal.readUntil("Press Any Key to EXIT\r\n")) << terminal.transcript;
    ASSERT_TRUE(waitForRawMode(terminal));

    terminal.type("\x1a");  // Ctrl-Z
    EXPECT_TRUE(test::waitUntil([&] { return test::isStopped(job); })) << "Ctrl-Z did not stop the program";
    EXPECT_TRUE(sameModes(terminal.modes(), before)) << "stopped with the terminal raw";

    ASSERT_EQ(kill(-job, SIGCONT), 0);  // as fg does
    ASSERT_TRUE(waitForRawMode(terminal)) << "continued without raw mode";
    terminal.type("x");
    const int status = terminal.wait();
    ASSERT_NE(status, -1) << "the key press after fg did not end the program";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(terminal.transcript,
              "Please Input FILE NAME (without .txt)\r\n"
              "song\r\n"
              "Please Input A & B\r\n"
              "1 2\r\n"
              "A + B = 3\r\n"
              "Press Any Key to EXIT\r\n");
    EXPECT_TRUE(sameModes(terminal.modes(), before));
}

// Runs the program in `folder` with the output of the shell command `writer`
// as its standard input; returns what it wrote to standard output.
std::string runAfter(const std::string& folder, const std::string& writer, const std::string& output, int& exitCode) {
    const std::string printed = folder + "/stdout.txt";
    const std::string command = "cd '" + folder + "' && { " + writer + "; } | BGM_OUTPUT='" + output + "' " TRY_PROGRAM
                                " > '" + printed + "' 2> '" + folder + "/stderr.txt'";
    const int status = std::system(command.c_str());
    exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return test::readAll(printed);
}

std::string runWithInput(const std::string& folder, const std::string& input, int& exitCode) {
    return runAfter(folder, "printf '" + input + "'", "none", exitCode);
}

TEST(TryFromAPipe, NameAndNumbersOnOneLine) {
    test::TempDir dir;
    dir.write("song.txt", kScore);
    int exitCode = -1;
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
    EXPECT_NE(test::readAll(dir.file("stderr.txt")).find("nosuch.txt"), std::string::npos);
    EXPECT_EQ(runWithInput(dir.path().string(), "", exitCode),
              "Please Input FILE NAME (without .txt)\nPlease Input A & B\nA and B must be two integers\n"
              "Press Any Key to EXIT\n");
    EXPECT_EQ(exitCode, 0);
    EXPECT_NE(test::readAll(dir.file("stderr.txt")).find("music: .txt: error: cannot open the score file"),
              std::string::npos);
}

TEST(TryFromAPipe, SumsOfNumbersInAndOutOfRange) {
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
    // before the key that comes two seconds later.
    test::TempDir dir;
    dir.write("song.txt", kScore);
    const std::string recording = dir.file("played.mid");
    int exitCode = -1;
    EXPECT_EQ(runAfter(dir.path().string(), "printf 'song\\n2 3 and more\\n'; sleep 2; printf x", "file:" + recording,
                       exitCode),
              "Please Input FILE NAME (without .txt)\nPlease Input A & B\nA + B = 5\nPress Any Key to EXIT\n");
    EXPECT_EQ(exitCode, 0);

    // The music played on until the key came (less the start-up, which
    // under a sanitizer on a loaded machine took most of a second); ending
    // at the Enter, it lasts a note or two.
    const std::string bytes = test::readAll(recording);
    const auto played = musiclib::decodeMidiFile(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    ASSERT_TRUE(played);
    ASSERT_FALSE(played->empty());
    EXPECT_GE(played->back().microseconds - played->front().microseconds, 500'000u);
}

// Started with standard output or error closed, as cron and some service
// managers start programs, the demonstration records a whole file: neither
// its prompts nor the library's messages go into the recording.
TEST(TryFromAPipe, WithStandardOutputOrErrorClosedTheRecordingHoldsOnlyTheMusic) {
    for (const std::string closed : {">&- 2>/dev/null", "2>&-", ">&- 2>&-"}) {
        SCOPED_TRACE(closed);
        test::TempDir dir;
        dir.write("song.txt", "50\n1 x 2 3\n");  // the x is told on standard error
        const std::string recording = dir.file("take.mid");
        const std::string command = "cd '" + dir.path().string() + "' && { printf 'song\\n2 3\\n'; sleep 0.3; printf x; } | "
                                    "BGM_OUTPUT='file:" + recording + "' " TRY_PROGRAM " " + closed;
        const int status = std::system(command.c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
        const std::string bytes = test::readAll(recording);
        EXPECT_EQ(bytes.substr(0, 4), "MThd");
        const auto played = musiclib::decodeMidiFile(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
        ASSERT_TRUE(played) << "not a MIDI file: " << bytes.substr(0, 40);
        ASSERT_FALSE(played->empty());
        EXPECT_EQ(played->front().message, musiclib::noteOnMessage(79, 60));
        EXPECT_EQ(bytes.find("Please Input"), std::string::npos);
        EXPECT_EQ(bytes.find("music:"), std::string::npos);
    }
}

}  // namespace
