// The examples run as a game would run them, each to a recording
// (BGM_OUTPUT=file:) read back: what they say they do is what played. The
// full-screen loop runs under a pseudo-terminal and is typed at.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "music/midi_file.h"
#include "music/short_message.h"
#include "pseudo_terminal.h"
#include "recording.h"
#include "support.h"

namespace {

using namespace std::chrono_literals;
namespace sm = musiclib::short_message;

struct Finished {
    int status = -1;  // the exit status, -1 when it did not exit
    std::string out;
    std::string errors;
};

// Runs `command` in `dir` through the shell, with `environment` before it.
Finished run(const test::TempDir& dir, const std::string& environment, const std::string& command) {
    const std::string out = dir.file("out.txt"), errors = dir.file("errors.txt");
    const std::string line = "cd " + dir.path().string() + " && env " + environment + " " + command +
                             " </dev/null >" + out + " 2>" + errors;
    const int status = std::system(line.c_str());
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, test::readAll(out), test::readAll(errors)};
}

test::Messages recordedAt(const std::string& path) { return test::recorded(path).value_or(test::Messages{}); }

std::vector<musiclib::TimedMessage> noteOns(const test::Messages& messages) {
    std::vector<musiclib::TimedMessage> ons;
    for (const musiclib::TimedMessage& m : messages) {
        if (sm::kind(sm::status(m.message)) == sm::kNoteOn && sm::data2(m.message) > 0) ons.push_back(m);
    }
    return ons;
}

int countKey(const test::Messages& messages, int key) {
    int count = 0;
    for (const musiclib::TimedMessage& m : noteOns(messages)) count += sm::data1(m.message) == key ? 1 : 0;
    return count;
}

#ifdef GAME_LOOP_PROGRAM
// The keys of the two scores and of the game-over tune are told apart by
// their notes: 81 the theme's, 71 the second score's, 65 the tune's alone.
TEST(GameLoopExample, MessagesStayOffTheScreenKeysActAndTheTerminalIsGivenBack) {
    test::TempDir dir;
    dir.write("theme.txt", "100\n6^ 6^ 6^ 6^\n");
    dir.write("open_chord.txt", "100\n7 7 [1 3 5\n");  // a warning when read
    const std::string take = dir.file("take.mid");
    test::Terminal terminal([&] {
        if (chdir(dir.path().c_str()) != 0) _exit(126);
        setenv("TERM", "xterm", 1);
        setenv("COLUMNS", "160", 1);
        setenv("LINES", "24", 1);
        setenv("BGM_OUTPUT", ("file:" + take).c_str(), 1);
        execl(GAME_LOOP_PROGRAM, GAME_LOOP_PROGRAM, "--frames", "3000", "theme.txt", "open_chord.txt",
              static_cast<char*>(nullptr));
    });
    ASSERT_GT(terminal.pid, 0);
    const termios before = terminal.modes();
    ASSERT_TRUE(terminal.readUntil("game_loop: background music")) << terminal.transcript;
    auto recordingHolds = [&](int key, int times) {
        return test::waitUntil([&] { return countKey(recordedAt(take), key) >= times; });
    };
    ASSERT_TRUE(recordingHolds(81, 1));
    terminal.type(" [");  // the line-clear effect over the music; the slider down a step
    ASSERT_TRUE(recordingHolds(84, 1));

    terminal.type("p");  // pause: the notes fade out with expression
    std::this_thread::sleep_for(300ms);
    terminal.type("pl");  // resume, a level up
    terminal.type("o");   // the game-over tune, once
    ASSERT_TRUE(recordingHolds(65, 1));
    std::this_thread::sleep_for(1500ms);  // its 1.3 s, and no second pass
    terminal.type("n");   // the second score, whose problem goes to the status line
    ASSERT_TRUE(recordingHolds(71, 1));
    ASSERT_TRUE(terminal.readUntil("open_chord.txt:2:5: warning:")) << terminal.transcript;
    const std::size_t shown = terminal.transcript.find("open_chord.txt:2:5: warning:");
    terminal.type("n");   // the theme again
    terminal.readUntil("\x01never", 300ms);  // a few frames of it
    terminal.type("nq");  // the second score's warning comes as the game quits
    const int status = terminal.wait();
    ASSERT_NE(status, -1) << "q did not end it";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_TRUE(test::sameModes(terminal.modes(), before)) << "the terminal was not given back as it was";

    // The warning shown in the status line was not printed over the screen,
    // and the one that came too late is printed after the screen is gone.
    const std::size_t screenEnd = terminal.transcript.rfind("\x1b[?1049l");
    ASSERT_NE(screenEnd, std::string::npos) << terminal.transcript;
    EXPECT_LT(shown, screenEnd);
    EXPECT_GT(terminal.transcript.find("music: "), screenEnd) << "a message printed over the screen";
    EXPECT_NE(terminal.transcript.find("music: open_chord.txt:2:5: warning:", screenEnd), std::string::npos)
        << terminal.transcript;

    const test::Messages played = recordedAt(take);
    EXPECT_EQ(countKey(played, 65), 1) << "the game-over tune plays once";
    bool fadedOut = false;
    for (const musiclib::TimedMessage& m : played) {
        fadedOut = fadedOut || (sm::kind(sm::status(m.message)) == sm::kControlChange && sm::data1(m.message) == 11 &&
                                sm::data2(m.message) == 0);
    }
    EXPECT_TRUE(fadedOut) << "the pause faded the notes out";
    // The effect on a channel of its own, in its glockenspiel; the slider as the music's channel volume.
    bool effectInstrument = false, sliderMoved = false;
    for (const musiclib::TimedMessage& m : played) {
        effectInstrument = effectInstrument || m.message == sm::make(sm::kProgramChange | 15, 9);
        sliderMoved = sliderMoved || (sm::status(m.message) == sm::kControlChange && sm::data1(m.message) == 7);
    }
    EXPECT_TRUE(effectInstrument);
    EXPECT_TRUE(sliderMoved);
}
#endif

TEST(CProgramExample, PlaysPausesAndClosesWithATuneOnceAndShowsTheMessagesInItsOwnWords) {
    test::TempDir dir;
    const Finished played = run(dir, "BGM_OUTPUT=file:take.mid", C_PROGRAM " 1");
    EXPECT_EQ(played.status, 0) << played.errors;
    EXPECT_NE(played.out.find("paused\n"), std::string::npos) << played.out;
    EXPECT_NE(played.out.find("playing again"), std::string::npos) << played.out;
    EXPECT_EQ(played.errors, "");
    EXPECT_EQ(played.out.find("[error"), std::string::npos) << played.out;
    // Each handle opens the recording afresh: the file holds the closing
    // tune, once (three notes and a chord of three).
    EXPECT_EQ(noteOns(recordedAt(dir.file("take.mid"))).size(), 6u);

    const Finished missing = run(dir, "BGM_OUTPUT=none", C_PROGRAM " 1 missing.txt");
    EXPECT_EQ(missing.status, 0);
    EXPECT_NE(missing.out.find("[error, score] missing.txt: error: cannot open the score file"), std::string::npos)
        << missing.out;
    EXPECT_EQ(missing.errors, "") << "held messages are the program's to show";
}

TEST(InstrumentExample, TheProgramChangeComesFirstAndNothingUndoesItThroughPauseLoopAndSwitch) {
    test::TempDir dir;
    const Finished played = run(dir, "BGM_OUTPUT=file:take.mid", INSTRUMENT_PROGRAM " 41");
    ASSERT_EQ(played.status, 0) << played.errors;
    EXPECT_NE(played.out.find("program 41 (strings)"), std::string::npos) << played.out;
    const test::Messages messages = recordedAt(dir.file("take.mid"));
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages.front().message, sm::make(sm::kProgramChange, 40));
    int programChanges = 0;
    for (const musiclib::TimedMessage& m : messages) {
        const std::uint8_t kind = sm::kind(sm::status(m.message));
        programChanges += kind == sm::kProgramChange ? 1 : 0;
        // Bank select and reset all controllers would undo it too.
        if (kind == sm::kControlChange) {
            EXPECT_TRUE(sm::data1(m.message) != 0 && sm::data1(m.message) != 32 && sm::data1(m.message) != 121)
                << "controller " << int(sm::data1(m.message));
        }
    }
    EXPECT_EQ(programChanges, 1);
    EXPECT_EQ(countKey(messages, 60), 2) << "the tune's two passes";
    EXPECT_EQ(countKey(messages, 72), 1) << "the other tune, after the switch";

    EXPECT_EQ(run(dir, "BGM_OUTPUT=none", INSTRUMENT_PROGRAM " 129").status, 2);
}

TEST(TwoPlayersExample, BothRecordIntoOneFileAndTheJinglePlaysOverTheMusicAtHalfItsLoudness) {
    test::TempDir dir;
    const Finished played = run(dir, "BGM_OUTPUT=file:take.mid", TWO_PLAYERS_PROGRAM);
    ASSERT_EQ(played.status, 0) << played.errors;
    EXPECT_EQ(played.errors, "") << "a recorder was refused";
    EXPECT_EQ(played.out.find("could not open"), std::string::npos) << played.out;
    // One file, one timeline: the music on channel 1, the jingle on the 16th.
    const test::Messages all = recordedAt(dir.file("take.mid"));
    std::vector<musiclib::TimedMessage> music, jingle;
    for (const musiclib::TimedMessage& m : noteOns(all)) {
        (sm::channel(sm::status(m.message)) == 15 ? jingle : music).push_back(m);
    }
    ASSERT_FALSE(music.empty());
    ASSERT_EQ(jingle.size(), 7u);
    EXPECT_GT(jingle.front().microseconds, music.front().microseconds);
    EXPECT_LT(jingle.back().microseconds, music.back().microseconds);
    // The music's channel volume: half as loud from the jingle's start, full again once it has played.
    std::vector<int> levels;
    for (const musiclib::TimedMessage& m : all) {
        if (m.message == sm::make(sm::kControlChange, 7, sm::data2(m.message))) {
            levels.push_back(sm::data2(m.message));
            if (sm::data2(m.message) == 56) EXPECT_LE(m.microseconds, jingle.front().microseconds + 50'000);
            if (sm::data2(m.message) == 100) EXPECT_GE(m.microseconds, jingle.back().microseconds);
        }
    }
    EXPECT_EQ(levels, (std::vector<int>{56, 100}));
    for (const musiclib::TimedMessage& m : music) EXPECT_EQ(sm::data2(m.message), 79) << "the velocity stays";
}

// Under a sound server (MUSIC_SOUND_SINK, tests/support/with_sound_server.sh):
// both players open the synthesizer, each on a channel of its own.
TEST(TwoPlayersExample, BothPlayThroughTheSynthesizer) {
    if (std::getenv("MUSIC_SOUND_SINK") == nullptr) GTEST_SKIP() << "no sound server of the test's own";
    test::TempDir dir;
    const Finished played = run(dir, "-u BGM_OUTPUT", TWO_PLAYERS_PROGRAM);
    ASSERT_EQ(played.status, 0) << played.errors;
    EXPECT_NE(played.out.find("the music plays through synth"), std::string::npos) << played.out;
    EXPECT_NE(played.out.find("the jingle plays through synth"), std::string::npos) << played.out;
    EXPECT_EQ(played.out.find("could not open"), std::string::npos) << played.out;
    EXPECT_EQ(played.errors, "") << "the synthesizer said something";
}

}  // namespace
