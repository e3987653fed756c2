// bgm export run as a program, as it meets the files it writes: links,
// permissions, what is not a regular file, ending signals, and a memory that
// does not grow with the loops.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "pseudo_terminal.h"
#include "support.h"

#ifndef BGM_PROGRAM
#error "BGM_PROGRAM must name bgm"
#endif

namespace {

namespace fs = std::filesystem;

// Runs bgm export as a child process against files set up in a temporary folder, then checks its
// exit status and what is left on disk. run() forks, connects standard output and error to pipes,
// and applies any limit, environment variable or change of user from a Launch before exec; it
// calls whileRunning before draining the pipes, which the signal test uses to kill the child
// mid-write. expected() gives each fixture test the bytes a plain export writes to a new name, so
// replaced files can be compared against them. namesIn is used afterwards to check that no
// temporary file is left beside a target.
constexpr uid_t kNobody = 65534;

struct Finished {
    int status = -1;
    std::string out;
    std::string err;
    // True only for a normal exit with this code; a death by a signal never matches.
    bool exitedWith(int code) const { return WIFEXITED(status) && WEXITSTATUS(status) == code; }
};

struct Launch {
    std::vector<std::string> arguments;        // after the program's name
    // Also set to cp, run through the same path, to learn what cp does with the same file.
    std::string program = BGM_PROGRAM;
    std::optional<uid_t> asUser;               // another user, when run as root
    std::optional<rlim_t> dataLimit;           // bytes of heap the program may take
    std::string temporaryFolder;               // TMPDIR, when not empty
};

// Starts the program with standard output and error into pipes and standard
// input closed; `whileRunning` is called with its id before its output is read.
Finished run(const Launch& launch, const std::function<void(pid_t)>& whileRunning = {}) {
    int out[2], err[2];
    EXPECT_EQ(pipe(out), 0);
    EXPECT_EQ(pipe(err), 0);
    const pid_t child = fork();
    if (child == 0) {
        dup2(out[1], STDOUT_FILENO);
        dup2(err[1], STDERR_FILENO);
        // Standard input is /dev/null, so the program never reads from the test's terminal.
        const int null = open("/dev/null", O_RDONLY);
        dup2(null, STDIN_FILENO);
        // Every pipe end and the extra descriptor are closed after dup2, so only the program
        // itself holds the write ends.
        for (const int fd : {out[0], out[1], err[0], err[1], null}) close(fd);
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);  // SIGQUIT's default action writes none
        if (launch.dataLimit) {
            // Soft and hard limits are equal, so the program cannot raise its own limit.
            const rlimit data{*launch.dataLimit, *launch.dataLimit};
            setrlimit(RLIMIT_DATA, &data);
        }
        if (!launch.temporaryFolder.empty()) setenv("TMPDIR", launch.temporaryFolder.c_str(), 1);
        // Groups are dropped before the gid is set and the gid before the uid, because after
        // setuid the process can no longer change them; the uid doubles as the gid, and a failure
        // exits 126 before exec.
        if (launch.asUser && (setgroups(0, nullptr) != 0 || setgid(*launch.asUser) != 0 || setuid(*launch.asUser) != 0)) {
            _exit(126);
        }
        std::vector<char*> argv{const_cast<char*>(launch.program.c_str())};
        for (const std::string& a : launch.arguments) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // execvp searches PATH, so "cp" resolves; 127 means the program could not be started.
        execvp(argv[0], argv.data());
        _exit(127);
    }
    // With the parent's write ends closed as well, each pipe reaches end-of-file once the program
    // exits.
    close(out[1]);
    close(err[1]);
    if (whileRunning) whileRunning(child);
    Finished finished;
    pollfd both[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* into[2] = {&finished.out, &finished.err};
    // Reads whichever pipe is ready until both report end-of-file or an error, so neither pipe
    // fills up and stalls the program.
    for (int open = 2; open > 0;) {
        if (poll(both, 2, -1) < 0) break;
        for (int i = 0; i < 2; ++i) {
            // A finished pipe's descriptor is set to -1, which poll skips.
            if (both[i].fd < 0 || both[i].revents == 0) continue;
            char buffer[65536];
            const ssize_t got = read(both[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                into[i]->append(buffer, static_cast<std::size_t>(got));
            } else {
                close(both[i].fd);
                both[i].fd = -1;
                --open;
            }
        }
    }
    // Reaped only after both pipes are drained.
    waitpid(child, &finished.status, 0);
    return finished;
}

std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
    // Sorted, so comparisons with the listed names do not depend on directory order.
    std::sort(names.begin(), names.end());
    return names;
}

// A file's permission bits, as ls and chmod write them (0644).
unsigned permissionsOf(const fs::path& path) { return static_cast<unsigned>(fs::status(path).permissions() & fs::perms::mask); }

class ExportProgram : public testing::Test {
protected:
    test::TempDir dir;
    // A short score that every export in this fixture reads.
    std::string score = dir.write("song.txt", "250\n1 2 [3 5] 0 1^\n5, 4 3\n");
    // The file a plain export to a new name writes.
    std::string expected() {
        const std::string fresh = dir.file("fresh.mid");
        EXPECT_TRUE(run({{"export", score, "-o", fresh}}).exitedWith(0));
        const std::string bytes = test::readAll(fresh);
        // Removed, so it does not appear in the folder listings the tests compare.
        fs::remove(fresh);
        return bytes;
    }
};

TEST_F(ExportProgram, TheFileThatALinkNamesIsReplacedAndTheLinkStays) {
    const std::string midi = expected();
    fs::create_directory(dir.file("real"));
    const std::string target = dir.write("real/out.mid", "the old file");
    // Relative targets, resolved from the link's own folder.
    fs::create_symlink("real/out.mid", dir.file("link.mid"));
    fs::create_symlink("real/new.mid", dir.file("dangling.mid"));  // names a file not made yet
    for (const char* link : {"link.mid", "dangling.mid"}) {
        SCOPED_TRACE(link);
        const Finished done = run({{"export", score, "-o", dir.file(link)}});
        EXPECT_TRUE(done.exitedWith(0)) << done.err;
        // The link itself survives, and reading through it gives the new content.
        EXPECT_TRUE(fs::is_symlink(dir.file(link)));
        EXPECT_EQ(test::readAll(dir.file(link)), midi);
    }
    EXPECT_EQ(test::readAll(target), midi);
    // The dangling link's target is now made in real/, and nothing else is left there.
    EXPECT_EQ(namesIn(dir.file("real")), (std::vector<std::string>{"new.mid", "out.mid"}));
}

TEST_F(ExportProgram, AHardLinkedFileIsWrittenIntoSoThatEveryNameSeesTheNewContent) {
    const std::string midi = expected();
    const std::string first = dir.write("first.mid", "the old file");
    fs::create_hard_link(first, dir.file("second.mid"));
    const Finished done = run({{"export", score, "-o", first}});
    EXPECT_TRUE(done.exitedWith(0)) << done.err;
    EXPECT_EQ(test::readAll(first), midi);
    EXPECT_EQ(test::readAll(dir.file("second.mid")), midi);
    // Still two names for one file, so it was written in place and not replaced by a new file.
    EXPECT_EQ(fs::hard_link_count(first), 2u);
    EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"first.mid", "second.mid", "song.txt"}));
}

TEST_F(ExportProgram, TheOlderFilesPermissionsStay) {
    const std::string midi = expected();
    for (const unsigned mode : {0600u, 0760u}) {
        const std::string out = dir.write("out.mid", "the old file");
        // Each mode is set on a fresh old file before the export replaces its content.
        fs::permissions(out, static_cast<fs::perms>(mode));
        const Finished done = run({{"export", score, "-o", out}});
        EXPECT_TRUE(done.exitedWith(0)) << done.err;
        EXPECT_EQ(test::readAll(out), midi);
        EXPECT_EQ(permissionsOf(out), mode);
        fs::remove(out);
    }
}

// A read-only file is refused where cp refuses it (for a user), and
// overwritten where cp overwrites it (for root), its mode kept.
TEST_F(ExportProgram, AFileThatCpMayNotWriteIsRefusedAndOneItMayIsReplacedKeepingItsMode) {
    const std::string midi = expected();
    std::vector<std::optional<uid_t>> users = {std::nullopt};  // whoever runs the tests
    // Under root, the test also runs as kNobody, whose read-only files and folder are not
    // overridden.
    if (geteuid() == 0) users.push_back(kNobody);
    for (const std::optional<uid_t>& user : users) {
        SCOPED_TRACE(user ? "as nobody" : "as this user");
        const fs::path folder = dir.path() / (user ? "nobody" : "self");
        fs::create_directory(folder);
        const std::string locked = (folder / "locked.mid").string();
        const std::string twin = (folder / "twin.mid").string();
        for (const std::string& file : {locked, twin}) {
            std::ofstream(file) << "the old file";
            if (user) ASSERT_EQ(chown(file.c_str(), *user, *user), 0);
            fs::permissions(file, static_cast<fs::perms>(0444));
        }
        // The folder is handed over too, so the user can create files in it.
        if (user) ASSERT_EQ(chown(folder.c_str(), *user, *user), 0);
        // cp's own result decides what is expected, so the test holds for whichever user runs it.
        const bool cpRefuses = !run({{score, twin}, "cp", user}).exitedWith(0);
        // Whatever cp left is removed, so only locked.mid should remain.
        fs::remove(twin);
        const Finished done = run({{"export", score, "-o", locked}, BGM_PROGRAM, user});
        if (cpRefuses) {
            EXPECT_TRUE(done.exitedWith(2)) << done.status;
            EXPECT_NE(done.err.find("cannot write \"" + locked + "\" (Permission denied)"), std::string::npos) << done.err;
            EXPECT_EQ(test::readAll(locked), "the old file");
        } else {
            EXPECT_TRUE(done.exitedWith(0)) << done.err;
            EXPECT_EQ(test::readAll(locked), midi);
        }
        EXPECT_EQ(permissionsOf(locked), 0444u);
        EXPECT_EQ(namesIn(folder), std::vector<std::string>{"locked.mid"});
    }
}

// What is no regular file is written straight into, its whole content made first.
TEST_F(ExportProgram, ALinkToStandardOutputWritesTheFileThere) {
    const std::string midi = expected();
    fs::create_directory(dir.file("tmp"));
    // In the child, /dev/stdout is the pipe that run() reads.
    fs::create_symlink("/dev/stdout", dir.file("out.mid"));
    // TMPDIR points at an empty folder, so any temporary file the program leaves there can be
    // seen.
    const Finished piped = run({{"export", score, "-o", dir.file("out.mid")}, BGM_PROGRAM, {}, {}, dir.file("tmp")});
    EXPECT_TRUE(piped.exitedWith(0)) << piped.err;
    EXPECT_EQ(piped.out, midi);
    EXPECT_TRUE(fs::is_symlink(dir.file("out.mid")));
    EXPECT_TRUE(namesIn(dir.file("tmp")).empty()) << "the temporary file is gone";
}

TEST_F(ExportProgram, ADeviceThatRefusesTheWriteIsSaid) {
    fs::create_directory(dir.file("tmp"));
    // Writes to /dev/full fail with ENOSPC, so the export must report it and exit 2.
    const Finished full = run({{"export", score, "-o", "/dev/full"}, BGM_PROGRAM, {}, {}, dir.file("tmp")});
    EXPECT_TRUE(full.exitedWith(2)) << full.status;
    EXPECT_NE(full.err.find("cannot write \"/dev/full\" (No space left on device)"), std::string::npos) << full.err;
    EXPECT_TRUE(namesIn(dir.file("tmp")).empty()) << "the temporary file is gone";
}

// Many notes a pass and many loops: a large file made while little is held.
std::string denseScore(int chords) {
    std::ostringstream score;
    score << "100\n";
    // Seven-note chords, twenty to a line: 10,000 chords give 70,000 notes a pass.
    for (int i = 0; i < chords; ++i) score << "[1 2 3 4 5 6 7]" << (i % 20 == 19 ? "\n" : " ");
    score << "\n";
    return score.str();
}

TEST_F(ExportProgram, WhatItHoldsDoesNotGrowWithTheLoops) {
#ifdef MUSIC_TESTS_SANITIZED
    GTEST_SKIP() << "a sanitizer's runtime needs more address space than the heap limit leaves";
#endif
    const std::string dense = dir.write("dense.txt", denseScore(10'000));  // 70,000 notes a pass
    // 200 loops: 114 MB of file, which held whole took some 600 MB; a pass
    // takes a few.
    const Finished done =
        run({{"export", dense, "-o", dir.file("dense.mid"), "--loops", "200"}, BGM_PROGRAM, {}, rlim_t{64} << 20});
    EXPECT_TRUE(done.exitedWith(0)) << done.status << done.err;
    // Over 100 MB, so the file really was large.
    EXPECT_GT(fs::file_size(dir.file("dense.mid")), std::uintmax_t{100} << 20);
}

TEST_F(ExportProgram, AnEndingSignalLeavesTheOldFileAndNoPartialOne) {
    const std::string dense = dir.write("dense.txt", denseScore(10'000));
    // Each of these signals ends the process by default; SIGQUIT would also write a core file,
    // which run() prevents.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) {
        SCOPED_TRACE(strsignal(signal));
        const std::string out = dir.write("out.mid", "the old file");
        // 1000 loops, so the export is still running when the signal arrives.
        const Finished done = run({{"export", dense, "-o", out, "--loops", "1000"}}, [&](pid_t child) {
            // Once it writes its temporary file.
            const bool writing = test::waitUntil([&] {
                for (const auto& entry : fs::directory_iterator(dir.path())) {
                    const std::string name = entry.path().filename().string();
                    std::error_code ignored;
                    // The temporary file is named .out.mid.part- plus a suffix, beside the target;
                    // once it has bytes, writing has begun.
                    if (name.rfind(".out.mid.part-", 0) == 0 && fs::file_size(entry.path(), ignored) > 0) return true;
                }
                return false;
            });
            EXPECT_TRUE(writing);
            kill(child, signal);
        });
        // The program must die from the signal itself rather than exit, so that its status shows
        // the signal.
        ASSERT_TRUE(WIFSIGNALED(done.status)) << "exit " << WEXITSTATUS(done.status) << done.err;
        EXPECT_EQ(WTERMSIG(done.status), signal);
        EXPECT_EQ(test::readAll(out), "the old file");
        // The old file stays and no temporary file is left beside it.
        EXPECT_EQ(namesIn(dir.path()), (std::vector<std::string>{"dense.txt", "out.mid", "song.txt"}));
    }
}

}  // namespace
