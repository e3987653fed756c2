#pragma once
// The signals that end a program (Ctrl-C, SIGTERM, a closed terminal...)
// during a long command: noted instead of ending the program at once, so
// that the command can stop and tidy up first. One file a platform, under
// platform/<os>/, says which signals those are.

#include <memory>

namespace bgm {

class InterruptionWatch {
public:
    InterruptionWatch();   // from now on, the ending signals are noted
    ~InterruptionWatch();  // the program's earlier handlers are back
    InterruptionWatch(const InterruptionWatch&) = delete;
    InterruptionWatch& operator=(const InterruptionWatch&) = delete;

    bool interrupted() const;
    // Ends the program by the signal that came, as it would have ended
    // without the watch, so that the shell sees the interruption.
    [[noreturn]] void endByTheSignal();

private:
    struct Previous;  // the handlers before the watch
    std::unique_ptr<Previous> previous;
};

}  // namespace bgm
