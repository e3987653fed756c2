#pragma once
/// \file
/// A request to end a sleep early, made from another thread: what lets a
/// pause or an immediate stop cut a long note's wait short. Plain C++17; the
/// library makes it of a std::stop_token.

#include <functional>
#include <memory>

#include "musiclib/export.h"

namespace musiclib {

class MUSIC_API Interrupt {
public:
    /// Ends a wake's registration; its destruction waits for a call of the
    /// wake that runs on another thread, so the wake may use what the
    /// registering function holds on its stack.
    class Wake {
    public:
        Wake(Wake&&) noexcept;
        Wake& operator=(Wake&&) noexcept;
        ~Wake();

    private:
        friend class Interrupt;
        struct Registration;
        explicit Wake(std::unique_ptr<Registration> registration);
        std::unique_ptr<Registration> registration;
    };

    /// One that is never requested.
    Interrupt();

    bool requested() const;
    /// False when it can never be requested, so a sleep need not watch it.
    bool possible() const;

    /// Calls `wake` once, when the interrupt is requested: at once on this
    /// thread when it was requested already, else on the requesting thread,
    /// unless the returned Wake has been destroyed by then.
    [[nodiscard]] Wake onRequest(std::function<void()> wake) const;

private:
    friend struct InterruptAccess;
    struct State;
    std::shared_ptr<const State> state;
};

}  // namespace musiclib
