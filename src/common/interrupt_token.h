#pragma once
// The library's side of musiclib::Interrupt: one made of a std::stop_token, and
// the token back.

#include <stop_token>

#include "music/interrupt.h"

namespace musiclib {

struct InterruptAccess {
    static Interrupt fromToken(std::stop_token token);
    static std::stop_token token(const Interrupt& interrupt);
};

inline Interrupt interruptFrom(std::stop_token token) { return InterruptAccess::fromToken(std::move(token)); }
inline std::stop_token tokenOf(const Interrupt& interrupt) { return InterruptAccess::token(interrupt); }

}  // namespace musiclib
