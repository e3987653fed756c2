#include <windows.h>
#include <mmsystem.h>

#include "platform/platform.h"
#include "platform/windows/high_resolution_timer.h"

namespace musiclib::platform {

VoiceThreadTiming::VoiceThreadTiming() {
    // The highest priority of the process's class: a voice sleeps almost all
    // the time and must wake on its deadline even when every core is busy.
    const HANDLE thread = GetCurrentThread();
    previousPriority = GetThreadPriority(thread);
    changedScheduling = previousPriority != THREAD_PRIORITY_ERROR_RETURN &&
                        SetThreadPriority(thread, THREAD_PRIORITY_TIME_CRITICAL);
    // Without high-resolution timers a waitable timer follows the system's
    // timer resolution, 15.6 ms unless asked: 1 ms, only while music plays,
    // since it costs the whole system power.
    if (!highResolutionTimerAvailable()) changedTimerResolution = timeBeginPeriod(1) == TIMERR_NOERROR;
}

VoiceThreadTiming::~VoiceThreadTiming() {
    if (changedTimerResolution) timeEndPeriod(1);
    if (changedScheduling) SetThreadPriority(GetCurrentThread(), previousPriority);
}

}  // namespace musiclib::platform
