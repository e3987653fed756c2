// bgm play run as a program: once and N passes to a recording, at a terminal
// with its status line and q, and --watch taking a changed file from the next
// pass. The score plays to BGM_OUTPUT=file: so that what played can be read.
#include <gtest/gtest.h>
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

// Decodes the file as MIDI and collects data1, the key, of each note-on in order; a file that does
// not decode gives an empty list, which fails the count checks rather than the test run.
std::vector<int> keysRecorded(const std::string& path) {
    const std::string bytes = test::readAll(path);
    const auto messages = music::decodeMidiFile(std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    std::vector<int> keys;
    if (!messages) return keys;
    for (const music::TimedMessage& m : *messages) {
        if (music::short_message::kind(music::short_message::status(m.message)) == music::short_message::kNoteOn) {
            keys.push_back(music::short_message::data1(m.message));
        }
    }
    return keys;
}

// Runs bgm through the shell with no input and stderr discarded; returns the exit status, or -1
// when the status shows no normal exit.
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
    // The score's one paragraph holds "1 2 3" and "5" as two voices, so one pass gives 4 note-ons
    // and three passes give 12.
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
    // A tempo line with no voices exits 1, which is kept apart from the 2 of the cases that cannot
    // be played at all.
    EXPECT_EQ(run("play " + dir.write("empty.txt", "500\n") + " --once --output none"), 1);
    EXPECT_EQ(run("play " + dir.write("song.txt", "500\n1\n") + " --once --output speaker"), 2);
}

TEST(BgmPlay, AtATerminalAStatusLineShowsWhereItIsAndQOrCtrlCEndsItLeavingTheTerminalAsItWas) {
    test::TempDir dir;
    const std::string score = dir.write("song.txt", "100\n1 2 3 4\n5 6 7 1^\n\n1 1 1 1\n2 2 2 2\n");
    // Both q and the Ctrl-C byte must end the program with status 0 and leave the terminal modes
    // as they were read just after the start.
    for (const std::string key : {"q", "\x03"}) {
        SCOPED_TRACE(key == "q" ? "q" : "Ctrl-C");
        const std::string take = dir.file("take.mid");
        test::Terminal terminal([&] {
            execl(BGM_PROGRAM, BGM_PROGRAM, "play", score.c_str(), "--output", ("file:" + take).c_str(),
                  static_cast<char*>(nullptr));
        });
        const termios before = terminal.modes();
        // Pass 2 in the status line shows that passes are counted, and paragraph 2 of pass 1 must
        // have been shown on the way.
        ASSERT_TRUE(terminal.readUntil("pass 2, paragraph")) << terminal.transcript;
        EXPECT_NE(terminal.transcript.find("pass 1, paragraph 2"), std::string::npos) << terminal.transcript;
        terminal.type(key);
        const int status = terminal.wait();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << terminal.transcript;
        EXPECT_TRUE(test::sameModes(terminal.modes(), before));
        // Two paragraphs of two four-note voices give 16 note-ons a pass, so at least one whole
        // pass reached the file.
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
    // The result is ignored: the call serves only as a wait of up to 500 ms while passes of the
    // new score are recorded.
    terminal.readUntil("\x01never", 500ms);  // a few passes of the new version
    terminal.type("q");
    terminal.wait();
    const std::vector<int> keys = keysRecorded(take);
    const std::set<int> heard(keys.begin(), keys.end());
    // Degree 1 is key 60 in the old score and degree 5 is key 67 in the new one, so finding both
    // shows that the change took hold without the program restarting.
    EXPECT_TRUE(heard.count(60) && heard.count(67)) << "the old and the new version both played";
}

}  // namespace
