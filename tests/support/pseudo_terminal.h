#pragma once
// A program run under a pseudo-terminal, as a person at a terminal runs it:
// what it writes, the keys typed at it, and the terminal's modes meanwhile.

#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

namespace test {

inline bool sameModes(const termios& a, const termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

class Terminal {
public:
    using Clock = std::chrono::steady_clock;

    // How the program starts: as the terminal's session leader, or as a shell
    // starts a job, in a process group of its own in the foreground, or in
    // the background (a command ending in &) while the shell keeps the
    // terminal. Only a job can be stopped: the kernel lets nothing stop an
    // orphaned group, and a session leader's group, with its parent outside
    // the session, is one. The last is a job whose shell, when Ctrl-Z stops
    // it, takes the terminal back and continues it in the background, as bg does.
    enum class Start { AsSessionLeader, AsJob, AsBackgroundJob, AsJobThatBgContinues };

    // `exec` runs in the child and should replace it with the program.
    explicit Terminal(const std::function<void()>& exec, Start start = Start::AsSessionLeader) {
        pid = forkpty(&master, nullptr, nullptr, nullptr);
        if (pid != 0) return;
        if (start == Start::AsSessionLeader) {
            exec();
            _exit(127);
        }
        const pid_t job = fork();
        if (job == 0) {
            setpgid(0, 0);
            if (start == Start::AsJob || start == Start::AsJobThatBgContinues) {
                signal(SIGTTOU, SIG_IGN);  // taking the terminal from the background
                tcsetpgrp(STDIN_FILENO, getpid());
                signal(SIGTTOU, SIG_DFL);
            }
            exec();
            _exit(127);
        }
        setpgid(job, job);
        int status = 0;
        int stops = start == Start::AsJobThatBgContinues ? WUNTRACED : 0;
        for (;;) {
            if (waitpid(job, &status, stops) < 0) {
                if (errno == EINTR) continue;
                break;
            }
            if (!WIFSTOPPED(status)) break;
            // bg, once: a job stopped again stays stopped.
            signal(SIGTTOU, SIG_IGN);
            tcsetpgrp(STDIN_FILENO, getpgrp());
            kill(-job, SIGCONT);
            stops = 0;
        }
        _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    }
    ~Terminal() {
        if (pid > 0 && !exited) {
            const pid_t group = foregroundGroup();
            if (group > 0 && group != pid) kill(-group, SIGKILL);
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        if (master >= 0) close(master);
    }
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    // Reads until `text` has appeared in the transcript, or the time is up.
    bool readUntil(const std::string& text, std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        const auto end = Clock::now() + limit;
        while (transcript.find(text) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
            if (left <= 0) return false;
            pollfd readable{master, POLLIN, 0};
            if (poll(&readable, 1, static_cast<int>(left)) <= 0) continue;
            char buffer[256];
            const ssize_t got = read(master, buffer, sizeof buffer);
            if (got <= 0) return transcript.find(text) != std::string::npos;
            transcript.append(buffer, static_cast<std::size_t>(got));
        }
        return true;
    }
    void type(const std::string& text) { ASSERT_EQ(write(master, text.data(), text.size()), static_cast<ssize_t>(text.size())); }
    // The modes of the program's side: on Linux the master reports the slave's.
    termios modes() const {
        termios t{};
        tcgetattr(master, &t);
        return t;
    }
    pid_t foregroundGroup() const { return tcgetpgrp(master); }
    // Waits for the program to end; returns its wait status, or -1 on time-out.
    int wait(std::chrono::milliseconds limit = std::chrono::seconds(10)) {
        const auto end = Clock::now() + limit;
        int status = 0;
        while (Clock::now() < end) {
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

// Polls `holds` until it is true, for up to five seconds.
inline bool waitUntil(const std::function<bool()>& holds) {
    const auto end = Terminal::Clock::now() + std::chrono::seconds(5);
    while (Terminal::Clock::now() < end) {
        if (holds()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

// Waits until the program has switched echo off, as it does to read a key.
inline bool waitForRawMode(const Terminal& terminal) {
    return waitUntil([&] { return (terminal.modes().c_lflag & (ECHO | ICANON)) == 0; });
}

inline bool waitForModes(const Terminal& terminal, const termios& modes) {
    return waitUntil([&] { return sameModes(terminal.modes(), modes); });
}

// Whether process `pid` is stopped, as /proc/PID/stat tells.
inline bool isStopped(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    const std::string line((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto nameEnd = line.rfind(')');
    return nameEnd != std::string::npos && nameEnd + 2 < line.size() && line[nameEnd + 2] == 'T';
}

}  // namespace test
