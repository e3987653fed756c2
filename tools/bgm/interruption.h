#pragma once
// Ctrl-C and SIGTERM during a long command: noted instead of ending the
// program at once, so that the command can stop and tidy up first.

namespace bgm {

class InterruptionWatch {
public:
    InterruptionWatch();   // from now on, SIGINT and SIGTERM are noted
    ~InterruptionWatch();  // the program's earlier handlers are back
    InterruptionWatch(const InterruptionWatch&) = delete;
    InterruptionWatch& operator=(const InterruptionWatch&) = delete;

    bool interrupted() const;
    // Ends the program by the signal that came, as it would have ended
    // without the watch, so that the shell sees the interruption.
    [[noreturn]] void endByTheSignal();

private:
    void (*previousInterrupt)(int);
    void (*previousTerminate)(int);
};

}  // namespace bgm
