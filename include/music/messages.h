#pragma once
// Where the library's messages go: problems in a score, an output that could
// not be opened. Standard error unless the program sets its own handler.

#include <functional>
#include <string>
#include <string_view>

namespace music {

using MessageHandler = std::function<void(const std::string& message)>;

// Installs `handler` for every later message and returns the previous one.
// An empty handler restores the default, which writes each message as one
// whole line, "music: " and the message, to standard error.
//
// What a handler can rely on:
// - It is called on the thread where the problem arose: the program's own
//   (constructors, readFile, destructors) or the library's voice and
//   background threads. The messages' own lock is not held while it runs;
//   the part that reports may hold its own (a failing MIDI port its send
//   lock), so a handler should not use, destroy or wait for the player or
//   output whose problem it is told.
// - Calls from different threads may run at the same time, so a handler that
//   keeps state guards it itself.
// - It may call reportMessage (the message reaches the current handler, on the
//   same thread) and setMessageHandler.
// - When setMessageHandler returns, the handler it replaced is running on no
//   thread and is never called again, so what it refers to may go. Called
//   from inside a handler, setMessageHandler returns at once instead, without
//   waiting for other threads' calls: they may be waiting for this one.
//   Whoever calls it from outside must not hold a lock the old handler takes.
// - If it throws, the exception goes no further: the message is written to
//   standard error as the default does, and the first time a handler throws
//   a line on standard error says so. The handler stays installed.
MessageHandler setMessageHandler(MessageHandler handler);

// Passes one message, without a line end, to the current handler.
void reportMessage(const std::string& message);

// Text from outside the program (a file name, a port's name, an environment
// value) as a message or a line of output shows it: control characters as
// escapes (\n, \r, \t, \x1b, and \u009b for those of Unicode's C1 range),
// each byte of no UTF-8 character as \xNN, and the rest, UTF-8 included, as
// it is. So shown it can neither end the line nor move the cursor.
std::string printable(std::string_view text);

}  // namespace music
