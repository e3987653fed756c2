#include "music/messages.h"

#include "common/message_route.h"

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace musiclib {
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
    // holdMessages: what the default would have written, waiting.
    bool holding = false;
    bool exitWriteRegistered = false;
    std::vector<Message> waiting;
    std::size_t notKept = 0;  // beyond kMostHeldMessages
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

// The messages waiting, and the note of those not kept, taken from `all`.
std::vector<Message> takeWaiting(Handlers& all) {
    std::vector<Message> taken = std::move(all.waiting);
    all.waiting.clear();
    if (all.notKept > 0) {
        taken.push_back({Severity::note, Topic::player,
                         std::to_string(all.notKept) + " later messages were not kept (at most " +
                             std::to_string(kMostHeldMessages) + " wait)"});
        all.notKept = 0;
    }
    return taken;
}

// What is still held when the program ends is written out, so nothing is lost.
void writeWaitingAtExit() {
    Handlers& all = handlers();
    std::vector<Message> left;
    {
        std::lock_guard<std::mutex> lock(all.lock);
        left = takeWaiting(all);
    }
    for (const Message& message : left) writeToStandardError(message.text);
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

void reportMessage(const std::string& message) { reportMessage(Message{Severity::warning, Topic::player, message}); }

void reportMessage(Severity severity, Topic topic, std::string text) {
    reportMessage(Message{severity, topic, std::move(text)});
}

void reportMessage(const Message& message) {
    if (const SharedMessageHandler route = routeHere()) {
        callHandler(*route, message.text);
        return;
    }
    Handlers& all = handlers();
    std::shared_ptr<InstalledHandler> handler;
    {
        std::lock_guard<std::mutex> lock(all.lock);
        handler = all.current;
        if (handler) {
            ++handler->callsRunning;
        } else if (all.holding) {
            if (all.waiting.size() < kMostHeldMessages) {
                try {
                    all.waiting.push_back(message);
                } catch (...) {
                    ++all.notKept;  // out of memory for it
                }
            } else {
                ++all.notKept;
            }
            return;
        }
    }
    if (!handler) {
        writeToStandardError(message.text);
        return;
    }
    callHandler(handler->call, message.text);
    {
        std::lock_guard<std::mutex> lock(all.lock);
        --handler->callsRunning;
    }
    all.callEnded.notify_all();
}

void holdMessages(bool hold) {
    Handlers& all = handlers();
    std::vector<Message> released;
    {
        std::lock_guard<std::mutex> lock(all.lock);
        all.holding = hold;
        if (hold && !all.exitWriteRegistered) {
            all.exitWriteRegistered = std::atexit(writeWaitingAtExit) == 0;
        }
        if (!hold) released = takeWaiting(all);
    }
    for (const Message& message : released) writeToStandardError(message.text);
}

std::vector<Message> takeMessages() {
    Handlers& all = handlers();
    std::lock_guard<std::mutex> lock(all.lock);
    return takeWaiting(all);
}

}  // namespace musiclib
