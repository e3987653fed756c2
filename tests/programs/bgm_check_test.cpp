// `bgm check` as authors, editors and scripts run it: its exit status, one
// line a problem for a problem matcher, the score's line under a caret and
// colour for a person at a terminal, and JSON for tools.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "music/score_check.h"
#include "pseudo_terminal.h"
#include "support.h"

#ifndef BGM_PROGRAM
#error "BGM_PROGRAM must name bgm"
#endif

namespace {

// Runs the bgm program on scores written into a temporary folder and checks its exit status,
// standard output and standard error. bgm() builds a single shell command that sends both streams
// to files, while the terminal case instead starts the program with execl inside test::Terminal so
// that it sees a terminal. Plain output is tied to the library: it must equal formatScoreProblem
// applied to each problem from checkScoreFile. The cases expect 0 for a clean score or warnings
// only, 1 for errors or for warnings under --strict, and 2 when a file or the report cannot be
// handled or an argument is wrong.
struct Finished {
    int status = -1;
    std::string out;
    std::string err;
};

// Runs bgm with `arguments` (no quoting needed: the tests' paths have no spaces).
Finished bgm(const test::TempDir& dir, const std::string& arguments) {
    // std::system waits for the program to end, so both streams go to files in the folder and are
    // read afterwards.
    const std::string out = dir.file("stdout");
    const std::string err = dir.file("stderr");
    // NO_COLOR is removed so the caller's environment cannot change colour choices under test, and
    // standard input is empty.
    const std::string command =
        "env -u NO_COLOR " + std::string(BGM_PROGRAM) + " " + arguments + " >" + out + " 2>" + err + " </dev/null";
    const int status = std::system(command.c_str());
    // A program ended by a signal gives -1, a status no case expects, so it fails every status
    // check.
    return Finished{WIFEXITED(status) ? WEXITSTATUS(status) : -1, test::readAll(out), test::readAll(err)};
}

constexpr const char* kClean = "500\n1 2 3\n";
// An unclosed chord: a warning only, which alone passes without --strict.
constexpr const char* kWarning = "500\n1 2 [3 5\n";
// 'x' is not a note: an error, status 1.
constexpr const char* kError = "500\n1 x\n";

struct StatusCase {
    std::string name;
    std::vector<const char*> scores;  // written as a.txt, b.txt, ...
    std::string options;
    // When true, the path of a file never written is appended after the scores.
    bool missingFile;
    int status;
};

// Lets gtest print a failing case by its name instead of dumping the struct's bytes.
void PrintTo(const StatusCase& c, std::ostream* out) { *out << c.name; }

class CheckStatusTest : public testing::TestWithParam<StatusCase> {};

TEST_P(CheckStatusTest, ExitStatusSaysWhatWasFound) {
    test::TempDir dir;
    std::string files;
    char name = 'a';
    // Scores become a.txt, b.txt and so on in order, each path after a space, so the options
    // always come before every file.
    for (const char* score : GetParam().scores) files += " " + dir.write(std::string(1, name++) + ".txt", score);
    if (GetParam().missingFile) files += " " + dir.file("missing.txt");
    const Finished run = bgm(dir, "check " + GetParam().options + files);
    EXPECT_EQ(run.status, GetParam().status) << run.out << run.err;
}

// Each instance is named by its case's name, so the names must stay unique and usable as gtest
// names; unreadableOutweighsErrors shows that 2 wins over 1, even with JSON output.
INSTANTIATE_TEST_SUITE_P(
    Cases, CheckStatusTest,
    testing::Values(StatusCase{"clean", {kClean}, "", false, 0},
                    StatusCase{"warningsAreAllowed", {kClean, kWarning}, "", false, 0},
                    StatusCase{"warningsFailWhenStrict", {kClean, kWarning}, "--strict", false, 1},
                    StatusCase{"errors", {kError}, "", false, 1},
                    StatusCase{"anErrorInOneOfMany", {kClean, kError, kWarning}, "", false, 1},
                    StatusCase{"aFileThatCannotBeRead", {}, "", true, 2},
                    StatusCase{"unreadableOutweighsErrors", {kError}, "--format=json", true, 2},
                    StatusCase{"noFile", {}, "", false, 2},
                    StatusCase{"noSuchColour", {kClean}, "--color=sometimes", false, 2}),
    [](const testing::TestParamInfo<StatusCase>& info) { return info.param.name; });

// A report that cannot be written is no clean bill: status 2, and why.
TEST(CheckStatus, AReportThatCannotBeWrittenIsAFailure) {
    test::TempDir dir;
    const std::string score = dir.write("a.txt", kWarning);  // a problem to report, which alone passes
    // Both formats must fail the same way when standard output cannot take the report.
    for (const std::string format : {"text", "json"}) {
        SCOPED_TRACE(format);
        // /dev/full opens but fails every write with ENOSPC; since the score's warning alone would
        // exit 0, a status of 2 can only come from the failed write.
        const std::string command = std::string(BGM_PROGRAM) + " check --format=" + format + " " + score +
                                    " >/dev/full 2>" + dir.file("stderr") + " </dev/null";
        const int status = std::system(command.c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 2) << status;
        EXPECT_NE(test::readAll(dir.file("stderr")).find("bgm: error: cannot write the report to standard output (No space left on device)"),
                  std::string::npos)
            << test::readAll(dir.file("stderr"));
    }
}

// Not a terminal: one plain line a problem, as the library words it, and the
// count on standard error.
TEST(CheckText, OneLineAProblemForToolsAndTheCountBesideIt) {
    test::TempDir dir;
    const std::string path = dir.write("song.txt", "500\n1 x\n1 2 [3\n");
    const Finished run = bgm(dir, "check " + path);
    std::string expected;
    // The expected text comes from the library itself, so what is checked is the program's order
    // and its one newline per problem.
    for (const musiclib::ScoreProblem& problem : musiclib::checkScoreFile(path).problems) {
        expected += musiclib::formatScoreProblem(path, problem) + "\n";
    }
    EXPECT_EQ(run.out, expected);
    // The error comes first and columns count from 1: in "1 x" the x is the third character.
    EXPECT_EQ(run.out.find(path + ":2:3: error: 'x' is not a note"), 0u) << run.out;
    // In "1 2 [3" the bracket is the fifth character, so the warning points at column 5.
    EXPECT_NE(run.out.find("\n" + path + ":3:5: warning: the chord opened here is never closed"), std::string::npos);
    EXPECT_EQ(run.out.find('\033'), std::string::npos) << "no colour";
    EXPECT_EQ(run.out.find('^'), std::string::npos) << "no caret";
    // The counts use the singular "error" and "warning" when there is one of each.
    EXPECT_EQ(run.err, "1 error, 1 warning in " + path + "\n");
}

TEST(CheckText, ACleanScoreSaysSoOnStandardError) {
    test::TempDir dir;
    const std::string path = dir.write("song.txt", kClean);
    const Finished run = bgm(dir, "check " + path);
    // Nothing on standard output, so a tool reading it finds no problem lines.
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "no problems in " + path + "\n");
}

// The line as written, the caret under the character's column: after a tab
// and a two-byte character, each one column.
TEST(CheckText, ColourAlwaysDrawsTheLineAndACaret) {
    test::TempDir dir;
    const std::string path = dir.write("song.txt", "500\n1\t\xC3\xA9 x\n");
    const Finished run = bgm(dir, "check --color=always " + path);
    // ANSI bold red for "error:" and bold magenta for "warning:", each reset right after the word.
    EXPECT_NE(run.out.find("\033[1;31merror:\033[0m"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("\033[1;35mwarning:\033[0m"), std::string::npos) << run.out;
    // The line is drawn after four spaces, with the tab shown as one space; the caret's indent is
    // 4 + column - 1, so x at column 5 gets 8 spaces.
    EXPECT_NE(run.out.find("\n    1 \xC3\xA9 x\n        \033[1;32m^"), std::string::npos) << run.out;  // under x, column 5
    // é at column 3 gets 4 + 3 - 1 = 6 spaces, although it takes two bytes.
    EXPECT_NE(run.out.find("\n    1 \xC3\xA9 x\n      \033[1;32m^"), std::string::npos) << run.out;    // under é, column 3
}

TEST(CheckText, AtATerminalTheLineCaretAndColourAreDrawn) {
    test::TempDir dir;
    const std::string path = dir.write("song.txt", "500\n1 2 x\n");
    for (const std::string colour : {"auto", "never"}) {
        SCOPED_TRACE(colour);
        // The child's output goes to a pseudo-terminal, so auto sees a terminal; NO_COLOR is unset
        // and TERM is set in the child so that neither turns colour off.
        test::Terminal terminal([&] {
            unsetenv("NO_COLOR");
            setenv("TERM", "xterm", 1);
            execl(BGM_PROGRAM, BGM_PROGRAM, "check", ("--color=" + colour).c_str(), path.c_str(),
                  static_cast<char*>(nullptr));
        });
        // The count line ends with the path, so reading up to it means the whole report has
        // arrived before the status is taken.
        ASSERT_TRUE(terminal.readUntil("in " + path)) << terminal.transcript;
        const int status = terminal.wait();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
        // The terminal turns each line end into \r\n, so the drawn line is matched with it.
        EXPECT_NE(terminal.transcript.find("    1 2 x\r\n"), std::string::npos) << terminal.transcript;
        // Colour appears only with auto; never still draws the line and the caret, only without
        // escapes.
        EXPECT_EQ(terminal.transcript.find("\033[1;31merror:") != std::string::npos, colour == "auto")
            << terminal.transcript;
        const std::string caret = colour == "auto" ? "\033[1;32m^" : "^";
        // The caret sits under x at column 5: 4 + 5 - 1 = 8 spaces.
        EXPECT_NE(terminal.transcript.find("\r\n        " + caret), std::string::npos) << terminal.transcript;
    }
}

// JSON that a strict parser takes, with every byte of the file name and the
// messages escaped; Python's parser checks it.
TEST(CheckJson, OneArrayOfAllFilesThatAStrictParserReads) {
    if (access("/usr/bin/python3", X_OK) != 0) GTEST_SKIP() << "no /usr/bin/python3";
    test::TempDir dir;
    // The name holds a double quote, a backslash, a control byte and a byte that is not valid
    // UTF-8; the score puts a control byte right after x.
    const std::string quoted = dir.write("say\"\\\x01\xFF.txt", "500\n1 x\x01\n");
    const std::string clean = dir.write("clean.txt", kClean);
    // A first line that is no tempo: an error at 1:1.
    const std::string other = dir.write("other.txt", "fast\n");
    // Single quotes keep the shell from reading the quote and backslash in the name, which holds
    // no single quote.
    const Finished run = bgm(dir, "check --format=json " + clean + " '" + quoted + "' " + other);
    EXPECT_EQ(run.status, 1) << run.err;
    const std::string json = dir.write("out.json", run.out);
    const std::string summary = dir.file("summary");
    // Python's json.load rejects raw control characters inside strings, so loading at all shows
    // they were escaped; each object must have exactly these six keys.
    const std::string python =
        "import json, sys\n"
        "problems = json.load(open(sys.argv[1], encoding='utf-8'))\n"
        "for p in problems:\n"
        "    assert set(p) == {'file', 'line', 'column', 'severity', 'message', 'hint'}, p\n"
        "    print(p['file'].encode('unicode_escape').decode(), p['line'], p['column'], p['severity'], "
        "p['message'][:12], sep='|')\n";
    const std::string script = dir.write("read.py", python);
    ASSERT_EQ(std::system(("/usr/bin/python3 " + script + " " + json + " >" + summary).c_str()), 0) << run.out;
    // How Python prints the name back: the quote as is, the backslash doubled by unicode_escape,
    // the control byte as \x01, and the invalid byte turned into U+FFFD.
    const std::string name = dir.path().string() + "/say\"\\\\\\x01\\ufffd.txt";
    // One object per problem in argument order, the clean file adding none: x at 2:3 and the
    // control byte at 2:4 in the quoted file, then the tempo error in other.
    EXPECT_EQ(test::readAll(summary), name + "|2|3|error|'x' is not a\n" + name +
                                          "|2|4|warning|control char\n" + other + "|1|1|error|the first li\n")
        << run.out;
    // A file with no problems still prints an array, only empty.
    EXPECT_EQ(bgm(dir, "check --format=json " + clean).out, "[]\n");
}

// A file name or an argument holding escape sequences or line ends is shown
// escaped: it cannot forge a problem's line or move the cursor.
TEST(CheckText, NamesFromOutsideAreShownEscaped) {
    test::TempDir dir;
    // The name holds an escape sequence and a line end followed by text shaped like a problem
    // line.
    const std::string path = dir.write("\x1b[31mx\n1:1: error: forged.txt", kError);
    // The escape byte and the newline are expected as the characters \x1b and \n.
    const std::string shown = dir.path().string() + "/\\x1b[31mx\\n1:1: error: forged.txt";
    const Finished run = bgm(dir, "check '" + path + "'");
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_EQ(run.out.find(shown + ":2:3: error: 'x' is not a note"), 0u) << run.out;
    // Exactly one newline: the newline in the name was escaped, so only one problem line is
    // printed.
    EXPECT_EQ(std::count(run.out.begin(), run.out.end(), '\n'), 1) << run.out;
    EXPECT_EQ(run.err, "1 error, 0 warnings in " + shown + "\n");
    // Arguments echoed in errors are quoted and escaped too, as here with an unknown command.
    EXPECT_EQ(bgm(dir, "help '\x1b[2J'").err, "bgm: error: no command \"\\x1b[2J\"; see bgm --help\n");
    const Finished play = bgm(dir, "play --output 'x\x1b[2J\n' '" + path + "'");
    EXPECT_NE(play.err.find("bgm: error: --output \"x\\x1b[2J\\n\" is not an output"), std::string::npos) << play.err;
    // No raw escape byte appears anywhere on standard error.
    EXPECT_EQ(play.err.find('\x1b'), std::string::npos) << play.err;
}

// Directive lines through the program, as an author meets them: a score that
// uses them well is clean, even with --strict; a misspelt one, or music on
// the tempo line, is one line each, FILE:LINE:COLUMN first.
struct DirectedCase {
    std::string name;
    std::string score;
    std::string out;  // "FILE" stands for the score's path
    std::string err;
    // Expected exit status under --strict, which turns the warning-only cases into 1.
    int status;
};

void PrintTo(const DirectedCase& c, std::ostream* out) { *out << c.name; }

class CheckDirectivesTest : public testing::TestWithParam<DirectedCase> {};

TEST_P(CheckDirectivesTest, TellsThemAsTheLibraryWordsThem) {
    test::TempDir dir;
    const std::string path = dir.write("song.txt", GetParam().score);
    const Finished run = bgm(dir, "check --strict " + path);
    // Puts the score's path in place of each FILE, since the path is only known once the folder
    // exists.
    auto named = [&](std::string text) {
        for (std::size_t at; (at = text.find("FILE")) != std::string::npos;) text.replace(at, 4, path);
        return text;
    };
    EXPECT_EQ(run.out, named(GetParam().out));
    EXPECT_EQ(run.err, named(GetParam().err));
    EXPECT_EQ(run.status, GetParam().status);
}

// Columns point at what the library flags: in "500 1 2" the 1 is column 5, in "166.5" the dot is
// column 4, and in "#tmpo" the name starts at column 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, CheckDirectivesTest,
    testing::Values(
        DirectedCase{"clean",
                     "500\n# the theme\n#voices 3\n#voice 1 program violin\n#voice 2 drums\n#voice 3 hold\n1 2\n1 3\n"
                     "5, 5,\n\n#loop\n#tempo 400\n3 4 5 6\n1 1 2 1\n1- 5,-\n",
                     "", "no problems in FILE\n", 0},
        DirectedCase{"misspelt", "500\n#tmpo 300\n1\n",
                     "FILE:2:2: error: #tmpo is no directive: did you mean #tempo?; the directives are #loop, #tempo MS, "
                     "#key 1=D, #voices N, #voice N program P, #voice N drums, #voice N hold, #voice N ring, #voice N "
                     "volume P%, #repeat N, #ending N and #end; '# ' with a space begins a comment\n",
                     "1 error, 0 warnings in FILE\n", 1},
        DirectedCase{"musicOnTheTempoLine", "500 1 2\n3 4\n",
                     "FILE:1:5: warning: music on the tempo line: \"1 2\" after the milliseconds a beat plays as a "
                     "voice; put the voices on the lines after the tempo\n",
                     "0 errors, 1 warning in FILE\n", 1},
        DirectedCase{"decimalTempo", "166.5\n1\n",
                     "FILE:1:4: warning: the tempo 166.5 is read as 166 ms a beat, and .5 after it plays as a voice; "
                     "the milliseconds a beat are a whole number: write 166 or 167\n",
                     "0 errors, 1 warning in FILE\n", 1}),
    [](const testing::TestParamInfo<DirectedCase>& info) { return info.param.name; });

}  // namespace
