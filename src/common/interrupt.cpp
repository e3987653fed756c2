/*
 * Interrupt holds an optional shared state with one std::stop_token, and a default-made Interrupt
 * has none, so requested() and possible() are false for it. InterruptAccess makes an Interrupt
 * from a token and gives the token back, an empty one for a stateless Interrupt. onRequest
 * registers a std::stop_callback inside a Wake; the callback stays registered while that Wake
 * lives and is removed when it is destroyed.
 */
#include <utility>

#include "common/interrupt_token.h"

namespace musiclib {

struct MUSIC_HIDDEN Interrupt::State {
    std::stop_token token;
};

struct MUSIC_HIDDEN Interrupt::Wake::Registration {
    // Under std::stop_callback rules, `wake` runs at once on this thread if a stop was already
    // requested, and never runs for an empty token.
    Registration(std::stop_token token, std::function<void()> wake) : callback(std::move(token), std::move(wake)) {}
    std::stop_callback<std::function<void()>> callback;
};

Interrupt::Wake::Wake(std::unique_ptr<Registration> registration) : registration(std::move(registration)) {}
Interrupt::Wake::Wake(Wake&&) noexcept = default;
Interrupt::Wake& Interrupt::Wake::operator=(Wake&&) noexcept = default;
Interrupt::Wake::~Wake() = default;

Interrupt::Interrupt() = default;

bool Interrupt::requested() const { return state && state->token.stop_requested(); }

bool Interrupt::possible() const { return state && state->token.stop_possible(); }

Interrupt::Wake Interrupt::onRequest(std::function<void()> wake) const {
    // The token comes through InterruptAccess, so a stateless Interrupt yields an empty token and
    // `wake` is never called.
    return Wake(std::make_unique<Wake::Registration>(InterruptAccess::token(*this), std::move(wake)));
}

Interrupt InterruptAccess::fromToken(std::stop_token token) {
    Interrupt interrupt;
    // The state is const: once built, an Interrupt's token is never replaced.
    interrupt.state = std::make_shared<const Interrupt::State>(Interrupt::State{std::move(token)});
    return interrupt;
}

std::stop_token InterruptAccess::token(const Interrupt& interrupt) {
    return interrupt.state ? interrupt.state->token : std::stop_token();
}

}  // namespace musiclib
