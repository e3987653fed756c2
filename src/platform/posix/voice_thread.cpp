#include <pthread.h>
#include <sched.h>

#include "platform/platform.h"

#if defined(__linux__)
#include <sys/prctl.h>
#endif

namespace musiclib::platform {

VoiceThreadTiming::VoiceThreadTiming() {
    // Real-time scheduling where the system grants it: a voice sleeps almost
    // all the time, and wakes on its deadline even when every core is busy.
    // A low priority, so audio servers and drivers still come first.
    sched_param previous{};
    if (pthread_getschedparam(pthread_self(), &previousPolicy, &previous) == 0) {
        previousPriority = previous.sched_priority;
        sched_param parameters{};
        parameters.sched_priority = 5;
        changedScheduling = pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameters) == 0;
    }
#if defined(__linux__)
    if (!changedScheduling) {
        // Otherwise at least no timer slack: by default the kernel may wake a
        // sleeper up to 50 µs late to batch wake-ups.
        const int slack = prctl(PR_GET_TIMERSLACK, 0UL, 0UL, 0UL, 0UL);
        if (slack >= 0) {
            previousTimerSlack = static_cast<unsigned long>(slack);
            changedTimerSlack = prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL) == 0;
        }
    }
#endif
}

VoiceThreadTiming::~VoiceThreadTiming() {
    if (changedScheduling) {
        sched_param previous{};
        previous.sched_priority = previousPriority;
        pthread_setschedparam(pthread_self(), previousPolicy, &previous);
    }
#if defined(__linux__)
    if (changedTimerSlack) prctl(PR_SET_TIMERSLACK, previousTimerSlack, 0UL, 0UL, 0UL);
#endif
}

}  // namespace musiclib::platform
