// bgm render as a person and a script run it: a progress bar at a terminal
// and silence in a pipe; interrupted, it leaves what was there before.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "pseudo_terminal.h"
#include "support.h"

namespace {

using namespace std::chrono_literals;

// Three minutes of a two-voice score: a render that takes more than a moment.
std::string longScore() {
    std::ostringstream score;
    score << "250\n";
    for (int paragraph = 0; paragraph < 45; ++paragraph) {
        score << "1 3 5 1^ [1 3 5] 6, 2 4 5 7, 1 0 3 5 [2 4] 1\n[1, 5,]- [3, 7,]- 4,- 5,- 6,- 7,- 1- 1,-\n\n";
    }
    return score.str();
}

struct Finished {
    int status = -1;
    std::string errors;
};

// Runs bgm with standard error into a pipe, standard input and output closed.
Finished runPiped(const std::vector<std::string>& arguments) {
    int errors[2];
    EXPECT_EQ(pipe(errors), 0);
    const pid_t child = fork();
    if (child == 0) {
        dup2(errors[1], STDERR_FILENO);
        close(errors[0]);
        close(errors[1]);
        std::vector<char*> argv{const_cast<char*>(BGM_PROGRAM)};
        for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(BGM_PROGRAM, argv.data());
        _exit(127);
    }
    close(errors[1]);
    Finished run;
    char buffer[512];
    for (ssize_t got; (got = read(errors[0], buffer, sizeof buffer)) > 0;) run.errors.append(buffer, static_cast<std::size_t>(got));
    close(errors[0]);
    waitpid(child, &run.status, 0);
    return run;
}

std::vector<std::string> filesIn(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(RenderProgram, ShowsProgressAtATerminalAndWipesItAtTheEnd) {
    test::TempDir dir;
    const std::string score = dir.write("long.txt", longScore());
    const std::string output = dir.file("long.wav");
    // At 96 kHz, so that even a fast machine takes more than a moment.
    test::Terminal terminal([&] {
        execl(BGM_PROGRAM, BGM_PROGRAM, "render", score.c_str(), "-o", output.c_str(), "--rate", "96000",
              static_cast<char*>(nullptr));
    });
    const int status = terminal.wait(std::chrono::milliseconds(static_cast<int>(test::slack(120'000))));
    ASSERT_TRUE(WIFEXITED(status)) << status;
    EXPECT_EQ(WEXITSTATUS(status), 0) << terminal.transcript;
    const std::string& shown = terminal.transcript;
    EXPECT_NE(shown.find("\rrendering long.wav ["), std::string::npos) << shown;
    EXPECT_NE(shown.find("%"), std::string::npos) << shown;
    // The last thing written blanks the bar's line and returns to its start.
    const std::size_t lastReturn = shown.rfind('\r', shown.size() - 2);
    ASSERT_NE(lastReturn, std::string::npos);
    const std::string wiped = shown.substr(lastReturn);
    EXPECT_EQ(wiped.find_first_not_of(" \r"), std::string::npos) << "the bar is left: " << wiped;
    EXPECT_TRUE(std::filesystem::exists(output));
}

TEST(RenderProgram, SaysNothingThroughAPipe) {
    test::TempDir dir;
    const Finished run = runPiped({"render", dir.write("long.txt", longScore()), "-o", dir.file("long.flac")});
    ASSERT_TRUE(WIFEXITED(run.status));
    EXPECT_EQ(WEXITSTATUS(run.status), 0);
    EXPECT_EQ(run.errors, "");
}

// Each signal that ends a program: the render ends by it, as it would have
// ended without tidying up. Only SIGKILL, which no program can see, leaves
// the temporary file.
TEST(RenderProgram, AnEndingSignalEndsItByThatSignalAndLeavesTheOldFile) {
    test::TempDir dir;
    const std::string score = dir.write("long.txt", longScore());
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) {
        SCOPED_TRACE(strsignal(signal));
        const std::string output = dir.write("long.wav", "the old file");
        const pid_t child = fork();
        if (child == 0) {
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDERR_FILENO);
            const rlimit noCore{0, 0};
            setrlimit(RLIMIT_CORE, &noCore);  // SIGQUIT's default action writes none
            execl(BGM_PROGRAM, BGM_PROGRAM, "render", score.c_str(), "-o", output.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
        // Once the render has begun writing its temporary file.
        const bool begun = test::waitUntil([&] { return filesIn(dir.path()).size() == 3; });
        EXPECT_TRUE(begun);
        kill(child, signal);
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFSIGNALED(status)) << "exit " << WEXITSTATUS(status);
        EXPECT_EQ(WTERMSIG(status), signal);
        EXPECT_EQ(test::readAll(output), "the old file");
        EXPECT_EQ(filesIn(dir.path()), (std::vector<std::string>{"long.txt", "long.wav"}));
    }
}

}  // namespace
