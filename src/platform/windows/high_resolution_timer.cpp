#include "platform/windows/high_resolution_timer.h"

#include <thread>

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace music::platform {
namespace {

HANDLE createTimer(bool highResolution) {
    return CreateWaitableTimerExW(nullptr, nullptr, highResolution ? CREATE_WAITABLE_TIMER_HIGH_RESOLUTION : 0,
                                  TIMER_ALL_ACCESS);
}

// Each sleeping thread has its timer, made on its first sleep and closed
// when the thread ends.
class ThreadTimer {
public:
    ThreadTimer() : handle(createTimer(highResolutionTimerAvailable())) {
        if (handle == nullptr) handle = createTimer(false);
    }
    ~ThreadTimer() {
        if (handle != nullptr) CloseHandle(handle);
    }
    ThreadTimer(const ThreadTimer&) = delete;
    ThreadTimer& operator=(const ThreadTimer&) = delete;
    HANDLE handle;
};

}  // namespace

bool highResolutionTimerAvailable() {
    static const bool available = [] {
        const HANDLE timer = createTimer(true);
        if (timer == nullptr) return false;
        CloseHandle(timer);
        return true;
    }();
    return available;
}

void sleepOnTimerUntil(std::chrono::steady_clock::time_point deadline, HANDLE wake) {
    thread_local ThreadTimer timer;
    for (;;) {
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) return;
        if (timer.handle == nullptr) {  // no timer at all: short sleeps, looking at `wake` between them
            if (wake != nullptr && WaitForSingleObject(wake, 0) == WAIT_OBJECT_0) return;
            std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(left, std::chrono::milliseconds(10)));
            continue;
        }
        // Relative, in 100 ns units: the steady clock and the timer's clock
        // need not agree on an absolute time. At least one unit, rounded up.
        LARGE_INTEGER due{};
        due.QuadPart = -std::max<LONGLONG>(1, (std::chrono::duration_cast<std::chrono::nanoseconds>(left).count() + 99) / 100);
        if (!SetWaitableTimer(timer.handle, &due, 0, nullptr, nullptr, FALSE)) {
            std::this_thread::sleep_for(left);
            return;
        }
        const HANDLE handles[2] = {timer.handle, wake};
        const DWORD woken = WaitForMultipleObjects(wake != nullptr ? 2 : 1, handles, FALSE, INFINITE);
        if (woken == WAIT_OBJECT_0 + 1) {
            CancelWaitableTimer(timer.handle);
            return;
        }
        if (woken == WAIT_FAILED) {
            std::this_thread::sleep_until(deadline);
            return;
        }
        // The timer fired; the loop checks that the steady clock agrees.
    }
}

}  // namespace music::platform
