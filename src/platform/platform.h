#pragma once
// What the core needs from the operating system beyond the clock, one
// implementation file a platform, chosen by CMake.

namespace music::platform {

// Called at the start of every voice thread: asks for the finest timer the
// system gives (timer slack on Linux), silently keeping what it refuses.
void prepareVoiceThread();

}  // namespace music::platform
