#include "platform/platform.h"

#if defined(__linux__)
#include <sys/prctl.h>
#endif

namespace music::platform {

void prepareVoiceThread() {
#if defined(__linux__)
    // The default slack of 50 µs lets the kernel wake a sleeper late to batch
    // wake-ups; a voice wants its deadline.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
#endif
}

}  // namespace music::platform
