#include "platform/windows/high_resolution_timer.h"

#include <thread>

#ifndef CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
#define CREATE_WAITABLE_TIMER_HIGH_RESOLUTION 0x00000002
#endif

namespace musiclib::platform {
namespace {

HANDLE createTimer(bool highResolution) {
    return CreateWaitableTimerExW(nullptr, nullptr, highResolution ? CREATE_WAITABLE_TIMER_HIGH_RESOLUTION : 0,
                                  TIMER_ALL_ACCESS);
}

// Each sleeping thread has its timer, made on its first sleep and closed
// when the thread ends. A fiber-local slot keeps it, whose callback the
// system hands the timer itself as the thread ends; not a thread_local
// object, whose destructor MinGW runs after it has freed the thread's
// thread_local storage, so that it would read the handle from freed memory.
void WINAPI closeTimer(void* timer) {
    if (timer != nullptr) CloseHandle(timer);
}

HANDLE makeTimer() {
    const HANDLE timer = createTimer(highResolutionTimerAvailable());
    return timer != nullptr ? timer : createTimer(false);
}

// The timer a sleep waits on: this thread's, or, where no slot can hold it,
// one of the sleep's own, closed when it ends. Null: none could be made.
class SleepTimer {
public:
    SleepTimer() {
        static const DWORD slot = FlsAlloc(closeTimer);
        if (slot != FLS_OUT_OF_INDEXES) handle = static_cast<HANDLE>(FlsGetValue(slot));
        if (handle != nullptr) return;
        handle = makeTimer();
        ownedBySleep = handle != nullptr && (slot == FLS_OUT_OF_INDEXES || !FlsSetValue(slot, handle));
    }
    ~SleepTimer() {
        if (ownedBySleep) CloseHandle(handle);
    }
    SleepTimer(const SleepTimer&) = delete;
    SleepTimer& operator=(const SleepTimer&) = delete;
    HANDLE handle = nullptr;

private:
    bool ownedBySleep = false;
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
    const SleepTimer timer;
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

}  // namespace musiclib::platform
