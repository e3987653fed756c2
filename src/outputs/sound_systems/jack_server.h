#pragma once
// What the library asks of a JACK server itself, quietly, and never starting
// one: one file where JACK's headers are found, a stand-in where they are not.

#include <functional>
#include <memory>

namespace musiclib {

// Whether a JACK server runs now. Where the library is built without JACK's
// headers it cannot ask, and says true, so that JACK is simply tried.
bool jackServerRunning();

// For as long as it lives, calls `onGone` once, on a thread of JACK's, if the
// server that runs now stops.
class JackServerWatch {
public:
    virtual ~JackServerWatch() = default;
};

// Null when no server runs, or where the library is built without JACK's headers.
std::unique_ptr<JackServerWatch> watchJackServer(std::function<void()> onGone);

}  // namespace musiclib
