#include "music/messages.h"

#include <cstdio>
#include <mutex>

namespace music {
namespace {

std::mutex handlerLock;
MessageHandler& currentHandler() {
    static MessageHandler handler;
    return handler;
}

void writeToStandardError(const std::string& message) {
    std::fprintf(stderr, "music: %s\n", message.c_str());
    std::fflush(stderr);
}

}  // namespace

MessageHandler setMessageHandler(MessageHandler handler) {
    std::lock_guard<std::mutex> lock(handlerLock);
    MessageHandler previous = std::move(currentHandler());
    currentHandler() = std::move(handler);
    return previous;
}

void reportMessage(const std::string& message) {
    // Held while the handler runs, so messages from two voices never interleave
    // and a handler is never called after it has been replaced.
    std::lock_guard<std::mutex> lock(handlerLock);
    if (currentHandler()) {
        currentHandler()(message);
    } else {
        writeToStandardError(message);
    }
}

}  // namespace music
