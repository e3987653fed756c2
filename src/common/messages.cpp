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

}  // namespace music
