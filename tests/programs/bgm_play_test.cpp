// bgm play run as a program: once and N passes to a recording, at a terminal
// with its status line and q, and --watch taking a changed file from the next
// pass. The score plays to BGM_OUTPUT=file: so that what played can be read.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <thread>

#include "music/midi_file.h"
#include "music/short_message.h"
#include "pseudo_terminal.h"
#include "support.h"

#ifndef BGM_PROGRAM
#error "BGM_PROGRAM must name bgm"
#endif

namespace {

using namespace std::chrono_literals;

std::vector<int> keysRecorded(const std::string& path) {
    const std::string bytes = test::readAll(path);
    const auto messages = musiclib::decodeMidiFile(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    std::vector<int> keys;
    if (!messages) return keys;
    for (const musiclib::TimedMessage& m : *messages) {
        if (musiclib::short_message::kind(musiclib::short_message::status(m.message)) == musiclib::short_message::kNoteOn) {
            keys.push_back(musiclib::short_message::data1(m.message));
        }
    }
    return keys;
}

int run(const std::string& arguments) {
    const int status = std::system((std::string(BGM_PROGRAM) + " " + arguments + " </dev/null 2>/dev/null").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(BgmPlay, OnceAndNPassesThenEndsByItself) {
    test::TempDir dir;
    const std::string score = dir.write("song.txt", "20\n1 2 3\n5\n");
    struct Case {
        std::string options;
        std::size_t notes;
    };
    for (const Case& c : {Case{"--once", 4}, Case{"--loops 3", 12}}) {
        SCOPED_TRACE(c.options);
        const std::string take = dir.file("take.mid");
        EXPECT_EQ(run("play " + score + " " + c.options + " --output file:" + take), 0);
        EXPECT_EQ(keysRecorded(take).size(), c.notes);
    }
}

TEST(BgmPlay, WhatCannotBePlayedIsSaidWithAnExitStatusScriptsCanTrust) {
    test::TempDir dir;
    EXPECT_EQ(run("play " + dir.file("missing.txt") + " --once"), 2);
    EXPECT_EQ(run("play " + dir.path().string() + " --once"), 2);
    EXPECT_EQ(run("play " + dir.write("empty.txt", "500\n") + " --once --output none"), 1);
    EXPECT_EQ(run("play " + dir.write("song.txt", "500\n1\n") + " --once --output speaker"), 2);
}

TEST(BgmPlay, AtATerminalAStatusLineShowsWhereItIsAndQOrCtrlCEndsItLeavingTheTerminalAsItWas) {
    test::TempDir dir;
    const std::string score = dir.write("song.txt", "100\n1 2 3 4\n5 6 7 1^\n\n1 1 1 1\n2 2 2 2\n");
    for (const std::string key : {"q", "\x03"}) {
        SCOPED_TRACE(key == "q" ? "q" : "Ctrl-C");
        const std::string take = dir.file("take.mid");
        test::Terminal terminal([&] {
            execl(BGM_PROGRAM, BGM_PROGRAM, "play", score.c_str(), "--output", ("file:" + take).c_str(),
                  static_cast<char*>(nullptr));
        });
        const termios before = terminal.modes();
        ASSERT_TRUE(terminal.readUntil("pass 2, paragraph")) << terminal.transcript;
        EXPECT_NE(terminal.transcript.find("pass 1, paragraph 2"), std::string::npos) << terminal.transcript;
        terminal.type(key);
        const int status = terminal.wait();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << terminal.transcript;
        EXPECT_TRUE(test::sameModes(terminal.modes(), before));
        EXPECT_GE(keysRecorded(take).size(), 16u);  // the recording is whole: the program ended as it should
    }
}

TEST(BgmPlay, WatchPlaysTheChangedFileFromTheNextPass) {
    test::TempDir dir;
    const std::string score = dir.write("song.txt", "30\n1 1 1 1\n");
    const std::string take = dir.file("take.mid");
    test::Terminal terminal([&] {
        execl(BGM_PROGRAM, BGM_PROGRAM, "play", score.c_str(), "--watch", "--output", ("file:" + take).c_str(),
              static_cast<char*>(nullptr));
    });
    ASSERT_TRUE(terminal.readUntil("pass 2")) << terminal.transcript;
    std::this_thread::sleep_for(20ms);  // a modification time of its own
    { std::ofstream(score, std::ios::trunc) << "30\n5 5 5 5 x\n"; }
    ASSERT_TRUE(terminal.readUntil(":2:9: error: 'x'")) << terminal.transcript;  // checked as it is read
    terminal.readUntil("\x01never", 500ms);  // a few passes of the new version
    terminal.type("q");
    terminal.wait();
    const std::vector<int> keys = keysRecorded(take);
    const std::set<int> heard(keys.begin(), keys.end());
    EXPECT_TRUE(heard.count(60) && heard.count(67)) << "the old and the new version both played";
}

// The output asked for cannot open: said, and nothing plays silently
// instead, with the exit status of a file that cannot be written.
TEST(BgmPlay, AnOutputThatCannotOpenIsSaidAndEndsItWithStatus2) {
    test::TempDir dir;
    const std::string score = dir.write("song.txt", "20\n1 2\n");
    struct Case {
        std::string output;
        std::string soundFont;  // BGM_SOUNDFONT, when not empty
        std::string says;
    };
    const Case cases[] = {
        {"file:" + dir.file("missing/take.mid"), "", "missing/take.mid"},
        {"port:no-such-port-anywhere", "", "port"},
        {"synth", dir.file("missing.sf2"), "missing.sf2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.output);
        const std::string errors = dir.file("errors.txt");
        const std::string command = (c.soundFont.empty() ? "" : "BGM_SOUNDFONT=" + c.soundFont + " ") + BGM_PROGRAM +
                                    " play " + score + " --once --output " + c.output + " </dev/null 2>" + errors;
        const int status = std::system(command.c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
        const std::string said = test::readAll(errors);
        EXPECT_NE(said.find(c.says), std::string::npos) << said;
        EXPECT_NE(said.find("bgm: error: the output asked for could not open"), std::string::npos) << said;
    }
    EXPECT_EQ(run("play " + score + " --once --output none"), 0);
}

// The shell starts a job in the background with Ctrl-C ignored: it stays so.
TEST(BgmPlay, AnInterruptIgnoredAtTheStartStaysIgnored) {
    test::TempDir dir;
    const std::string score = dir.write("song.txt", "20\n1 2 3\n5\n");  // 60 ms a pass, four notes
    const std::string take = dir.file("take.mid");
    const pid_t child = fork();
    if (child == 0) {
        signal(SIGINT, SIG_IGN);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, STDIN_FILENO);
        dup2(null, STDERR_FILENO);
        execl(BGM_PROGRAM, BGM_PROGRAM, "play", score.c_str(), "--loops", "20", "--output", ("file:" + take).c_str(),
              static_cast<char*>(nullptr));
        _exit(127);
    }
    EXPECT_TRUE(test::waitUntil([&] { return !keysRecorded(take).empty(); }));
    kill(child, SIGINT);
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(keysRecorded(take).size(), 80u) << "every pass played";
}

// Started with & from an interactive shell: it plays on without the keys or
// the status line, and leaves the terminal to the shell.
TEST(BgmPlay, AJobInTheBackgroundPlaysWithoutTakingTheTerminal) {
    test::TempDir dir;
    const std::string score = dir.write("song.txt", "20\n1 2 3\n5\n");
    const std::string take = dir.file("take.mid");
    test::Terminal terminal(
        [&] {
            execl(BGM_PROGRAM, BGM_PROGRAM, "play", score.c_str(), "--loops", "5", "--output", ("file:" + take).c_str(),
                  static_cast<char*>(nullptr));
        },
        test::Terminal::Start::AsBackgroundJob);
    const termios before = terminal.modes();
    const int status = terminal.wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << terminal.transcript;
    EXPECT_EQ(keysRecorded(take).size(), 20u);
    EXPECT_EQ(terminal.transcript.find("pass 1"), std::string::npos) << terminal.transcript;
    EXPECT_TRUE(test::sameModes(terminal.modes(), before));
}

// Ctrl-Z, then bg: it goes on playing in the background, leaving the
// terminal as it was to the shell.
TEST(BgmPlay, StoppedAndContinuedInTheBackgroundItPlaysOn) {
    test::TempDir dir;
    const std::string score = dir.write("song.txt", "20\n1 2 3\n5\n");
    const std::string take = dir.file("take.mid");
    test::Terminal terminal(
        [&] {
            execl(BGM_PROGRAM, BGM_PROGRAM, "play", score.c_str(), "--loops", "15", "--output", ("file:" + take).c_str(),
                  static_cast<char*>(nullptr));
        },
        test::Terminal::Start::AsJobThatBgContinues);
    const termios before = terminal.modes();
    ASSERT_TRUE(terminal.readUntil("pass 2")) << terminal.transcript;
    terminal.type("\x1a");  // Ctrl-Z
    const int status = terminal.wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << terminal.transcript;
    EXPECT_EQ(keysRecorded(take).size(), 60u);
    EXPECT_TRUE(test::sameModes(terminal.modes(), before));
}

// A FIFO put in the score's place would hold the reading for good: --watch
// reads regular files only, says so, and q still ends it.
TEST(BgmPlay, WatchReadsRegularFilesOnlyAndQStillEndsIt) {
    test::TempDir dir;
    const std::string score = dir.write("song.txt", "30\n1 1 1 1\n");
    const std::string take = dir.file("take.mid");
    test::Terminal terminal([&] {
        execl(BGM_PROGRAM, BGM_PROGRAM, "play", score.c_str(), "--watch", "--output", ("file:" + take).c_str(),
              static_cast<char*>(nullptr));
    });
    ASSERT_TRUE(terminal.readUntil("pass 2")) << terminal.transcript;
    std::filesystem::remove(score);
    // Long enough for the watch to find no file at all first: it says nothing
    // of that, and then of the FIFO.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    ASSERT_EQ(mkfifo(score.c_str(), 0644), 0);
    EXPECT_TRUE(terminal.readUntil("is no longer a regular file")) << terminal.transcript;
    ASSERT_TRUE(terminal.readUntil("pass 4")) << "the last version plays on: " << terminal.transcript;
    terminal.type("q");
    const int status = terminal.wait();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << terminal.transcript;
}

}  // namespace
