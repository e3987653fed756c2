#pragma once
// Where the library's messages go: problems in a score, an output that could
// not be opened. Standard error unless the program sets its own handler.

#include <functional>
#include <string>

namespace music {

using MessageHandler = std::function<void(const std::string& message)>;

// Installs `handler` for every later message and returns the previous one.
// An empty handler restores the default, which writes a line to standard error.
// The handler may be called from the library's background threads.
MessageHandler setMessageHandler(MessageHandler handler);

// Passes one message, without a line end, to the current handler.
void reportMessage(const std::string& message);

}  // namespace music
