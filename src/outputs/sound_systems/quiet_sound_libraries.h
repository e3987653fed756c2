#pragma once
// ALSA and JACK print to standard error by themselves when they find no sound
// card or server, and GLib for FluidSynth's loaders when a SoundFont is
// damaged: lines before the library's own one that says what it plays on
// instead. While one of these lives, they are kept quiet; what was there
// before is put back when it goes.

namespace musiclib {

// ALSA's messages raised on this thread, the one that probes and opens. Other
// threads of the program keep theirs, and so does a program that has set
// ALSA's handler for the whole process: that handler is told, as it asked.
class QuietAlsa {
public:
    QuietAlsa();
    ~QuietAlsa();
    QuietAlsa(const QuietAlsa&) = delete;
    QuietAlsa& operator=(const QuietAlsa&) = delete;

private:
    void (*previous)() = nullptr;  // ALSA's handler for this thread, untyped
};

// JACK's error and info messages, which JACK directs for the whole process;
// the handlers found when the first of these came are restored when the
// last one goes.
class QuietJack {
public:
    QuietJack();
    ~QuietJack();
    QuietJack(const QuietJack&) = delete;
    QuietJack& operator=(const QuietJack&) = delete;
};

// GLib's messages raised on this thread, through the handlers of the domains
// FluidSynth's loaders log in; another thread's go to GLib's default handler
// meanwhile. The handlers found are back when the last of these goes.
class QuietGLib {
public:
    // GLib's functions by name, null where there are none: the library that
    // brings GLib is loaded in a scope of its own, so they are looked up there.
    using SymbolLookup = void* (*)(const char* symbol);
    explicit QuietGLib(SymbolLookup lookUp);
    ~QuietGLib();
    QuietGLib(const QuietGLib&) = delete;
    QuietGLib& operator=(const QuietGLib&) = delete;
};

}  // namespace musiclib
