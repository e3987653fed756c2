#pragma once
// Load for the benchmarks: a process of its own that keeps one core busy
// until it is ended.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

inline pid_t startSpinningLoad() {
    const pid_t child = fork();
    if (child == 0) {
        volatile unsigned long spin = 0;
        for (;;) spin = spin + 1;
    }
    return child;
}

inline void stopSpinningLoad(pid_t child) {
    if (child <= 0) return;
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
}
