/*
 * Forks a child that spins on one core until stopSpinningLoad kills and reaps it.
 */
#include "spinning_load.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

SpinningLoad startSpinningLoad() {
    const pid_t child = fork();
    if (child == 0) {
        volatile unsigned long spin = 0;
        for (;;) spin = spin + 1;
    }
    // A failed fork gives -1, returned as 0, which stopSpinningLoad ignores.
    return child > 0 ? child : 0;
}

void stopSpinningLoad(SpinningLoad load) {
    if (load <= 0) return;
    kill(static_cast<pid_t>(load), SIGKILL);
    waitpid(static_cast<pid_t>(load), nullptr, 0);
}
