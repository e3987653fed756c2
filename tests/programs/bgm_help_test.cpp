// What bgm says of itself: its version, the list of its commands, one
// command's help, with exit statuses that scripts can rely on.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support.h"

#ifndef BGM_PROGRAM
#error "BGM_PROGRAM must name bgm"
#endif
#ifndef BGM_VERSION
#error "BGM_VERSION must be the project's version"
#endif

namespace {

struct Finished {
    int status = -1;
    std::string out;
    std::string err;
};

Finished bgm(const std::string& arguments) {
    test::TempDir dir;
    const std::string out = dir.file("stdout");
    const std::string err = dir.file("stderr");
    const std::string command = std::string(BGM_PROGRAM) + " " + arguments + " >" + out + " 2>" + err + " </dev/null";
    const int status = std::system(command.c_str());
    return Finished{WIFEXITED(status) ? WEXITSTATUS(status) : -1, test::readAll(out), test::readAll(err)};
}

// Every command, as the list of commands names it: a line each, its name
// after two spaces, then its summary.
const std::vector<std::string> kCommands = {"check", "export", "render", "play", "ports", "help"};

bool listsEveryCommand(const std::string& text) {
    for (const std::string& command : kCommands) {
        if (text.find("\n  " + command + " ") == std::string::npos) return false;
    }
    return true;
}

struct HelpCase {
    std::string name;
    std::string arguments;
    int status;
    bool listOnStandardOutput;  // bgm's own help, with every command
    std::string outBegins;      // what standard output starts with
};

void PrintTo(const HelpCase& c, std::ostream* out) { *out << c.name; }

class HelpTest : public testing::TestWithParam<HelpCase> {};

TEST_P(HelpTest, SaysWhatWasAsked) {
    const Finished run = bgm(GetParam().arguments);
    EXPECT_EQ(run.status, GetParam().status) << run.out << run.err;
    EXPECT_EQ(run.out.rfind(GetParam().outBegins, 0), 0u) << run.out;
    EXPECT_EQ(listsEveryCommand(run.out), GetParam().listOnStandardOutput) << run.out;
    EXPECT_EQ(run.err, "");
}

const std::string kBgmUsage = "bgm: check, export, render and play scores of background music\nUsage: bgm ";

INSTANTIATE_TEST_SUITE_P(
    Cases, HelpTest,
    testing::Values(HelpCase{"helpListsTheCommands", "help", 0, true, kBgmUsage},
                    HelpCase{"helpOptionListsTheCommands", "--help", 0, true, kBgmUsage},
                    HelpCase{"helpOfHelp", "help help", 0, false, "Show the help of bgm or of one command\n"},
                    HelpCase{"helpOptionOfACommand", "export --help", 0, false,
                             "Write a score as a Standard MIDI File"}),
    [](const testing::TestParamInfo<HelpCase>& info) { return info.param.name; });

TEST(Version, IsTheToolsNameAndTheProjectsVersion) {
    const Finished run = bgm("--version");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "bgm " BGM_VERSION "\n");
    EXPECT_EQ(run.err, "");
}

// `bgm help CMD` is the command's own help, the same as `bgm CMD --help`.
TEST(HelpOfACommand, IsTheCommandsOwnHelp) {
    for (const std::string& command : kCommands) {
        const Finished help = bgm("help " + command);
        EXPECT_EQ(help.status, 0) << command;
        EXPECT_NE(help.out.find("Usage: bgm " + command + " "), std::string::npos) << help.out;
        EXPECT_EQ(help.out, bgm(command + " --help").out) << command;
    }
}

// A wrong command line gets the list on standard error, and status 2.
TEST(HelpOnError, GoesToStandardErrorWithStatus2) {
    const Finished none = bgm("");
    EXPECT_EQ(none.status, 2);
    EXPECT_EQ(none.out, "");
    EXPECT_TRUE(listsEveryCommand(none.err)) << none.err;

    const Finished unknown = bgm("help nosuch");
    EXPECT_EQ(unknown.status, 2);
    EXPECT_EQ(unknown.out, "");
    EXPECT_EQ(unknown.err, "bgm: error: no command \"nosuch\"; see bgm --help\n");
}

}  // namespace
