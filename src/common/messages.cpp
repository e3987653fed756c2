#include "music/messages.h"

#include "common/message_route.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <exception>
#include <memory>
#include <mutex>
#include <utility>

namespace music {
namespace {

struct InstalledHandler {
    explicit InstalledHandler(MessageHandler call) : call(std::move(call)) {}
    MessageHandler call;
    int callsRunning = 0;  // guarded by Handlers::lock
};

// The lock guards only which handler is installed and how many calls of it
// run; it is never held while a handler runs, so a handler may use the library.
struct Handlers {
    std::mutex lock;
    std::condition_variable callEnded;
    std::shared_ptr<InstalledHandler> current;  // null: the default
};

Handlers& handlers() {
    // Never destroyed: messages may still come from destructors of statics.
    static Handlers* const all = new Handlers();
    return *all;
}

// The thread_locals are trivially destructible: MinGW runs the destructor of
// a thread_local only after the thread's thread_local storage has been freed,
// so an object to destroy as the thread ends would be destroyed in freed
// memory (tests/playback/no_thread_exit_destructors.cmake keeps it so).

// How many handler calls are under way on this thread, one inside another.
thread_local int handlerCallsOnThisThread = 0;

// The innermost MessageRoute of this thread, which lives on its stack and
// holds the player's handler; null: none, the process's handler.
thread_local const SharedMessageHandler* routeOfThisThread = nullptr;

SharedMessageHandler routeHere() { return routeOfThisThread != nullptr ? *routeOfThisThread : nullptr; }

// One call of fwrite, so that the line never mixes with another thread's.
void writeToStandardError(const std::string& message) noexcept {
    try {
        const std::string line = "music: " + message + "\n";
        std::fwrite(line.data(), 1, line.size(), stderr);
        std::fflush(stderr);
    } catch (...) {
        // Out of memory for the line: nothing better can be done.
    }
}

void sayOnceThatAHandlerThrew(const char* what) noexcept {
    static std::atomic<bool> said{false};
    if (said.exchange(true)) return;
    try {
        writeToStandardError(std::string("the message handler threw") +
                             (what != nullptr ? std::string(" (") + what + ")" : std::string()) +
                             "; the messages it fails on are written here instead");
    } catch (...) {
    }
}

void callHandler(const MessageHandler& handler, const std::string& message) noexcept {
    ++handlerCallsOnThisThread;
    try {
        handler(message);
    } catch (const std::exception& error) {
        sayOnceThatAHandlerThrew(error.what());
        writeToStandardError(message);
    } catch (...) {
        sayOnceThatAHandlerThrew(nullptr);
        writeToStandardError(message);
    }
    --handlerCallsOnThisThread;
}

}  // namespace

SharedMessageHandler shareMessageHandler(MessageHandler handler) {
    return handler ? std::make_shared<const MessageHandler>(std::move(handler)) : nullptr;
}

SharedMessageHandler currentMessageRoute() { return routeHere(); }

MessageRoute::MessageRoute(SharedMessageHandler handler)
    : handler(std::move(handler)), previous(std::exchange(routeOfThisThread, &this->handler)) {}

MessageRoute::~MessageRoute() { routeOfThisThread = previous; }

MessageHandler setMessageHandler(MessageHandler handler) {
    std::shared_ptr<InstalledHandler> replacement =
        handler ? std::make_shared<InstalledHandler>(std::move(handler)) : nullptr;
    Handlers& all = handlers();
    std::unique_lock<std::mutex> lock(all.lock);
    const std::shared_ptr<InstalledHandler> previous = std::exchange(all.current, std::move(replacement));
    if (!previous) return {};
    if (handlerCallsOnThisThread > 0) {
        // Other threads, or this one further out, may still be inside it.
        return previous->call;
    }
    all.callEnded.wait(lock, [&] { return previous->callsRunning == 0; });
    return std::move(previous->call);
}

void reportMessage(const std::string& message) {
    if (const SharedMessageHandler route = routeHere()) {
        callHandler(*route, message);
        return;
    }
    Handlers& all = handlers();
    std::shared_ptr<InstalledHandler> handler;
    {
        std::lock_guard<std::mutex> lock(all.lock);
        handler = all.current;
        if (handler) ++handler->callsRunning;
    }
    if (!handler) {
        writeToStandardError(message);
        return;
    }
    callHandler(handler->call, message);
    {
        std::lock_guard<std::mutex> lock(all.lock);
        --handler->callsRunning;
    }
    all.callEnded.notify_all();
}

namespace {

// The length of the UTF-8 character at `i`, strictly (no overlong forms, no
// surrogates, nothing past U+10FFFF), or 0 when no character starts there.
std::size_t utf8Length(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[i + k]); };
    const unsigned char lead = byte(0);
    std::size_t length = 0;
    unsigned char secondLow = 0x80, secondHigh = 0xBF;
    if (lead < 0x80) return 1;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) secondLow = 0xA0;
        if (lead == 0xED) secondHigh = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) secondLow = 0x90;
        if (lead == 0xF4) secondHigh = 0x8F;
    } else {
        return 0;
    }
    if (i + length > text.size() || byte(1) < secondLow || byte(1) > secondHigh) return 0;
    for (std::size_t k = 2; k < length; ++k) {
        if ((byte(k) & 0xC0) != 0x80) return 0;
    }
    return length;
}

}  // namespace

std::string printable(std::string_view text) {
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const std::size_t length = utf8Length(text, i);
        char escaped[8];
        if (length == 0 || c < 0x20 || c == 0x7F) {
            switch (c) {
                case '\n': shown += "\\n"; break;
                case '\r': shown += "\\r"; break;
                case '\t': shown += "\\t"; break;
                default:
                    std::snprintf(escaped, sizeof escaped, "\\x%02x", c);
                    shown += escaped;
            }
            ++i;
        } else if (length == 2 && c == 0xC2 && static_cast<unsigned char>(text[i + 1]) < 0xA0) {
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(text[i + 1]));
            shown += escaped;
            i += 2;
        } else {
            shown.append(text, i, length);
            i += length;
        }
    }
    return shown;
}

}  // namespace music
