#include <pthread.h>
#include <sched.h>

#include "platform/platform.h"

#if defined(__linux__)
#include <sys/prctl.h>
#endif

namespace music::platform {

void prepareVoiceThread() {
    // Real-time scheduling where the system grants it: a voice sleeps almost
    // all the time, and wakes on its deadline even when every core is busy.
    // A low priority, so audio servers and drivers still come first.
    sched_param parameters{};
    parameters.sched_priority = 5;
    if (pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameters) == 0) return;
#if defined(__linux__)
    // Otherwise at least no timer slack: by default the kernel may wake a
    // sleeper up to 50 µs late to batch wake-ups.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
#endif
}

}  // namespace music::platform
