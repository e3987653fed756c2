#pragma once
/// \file
/// Where the library's messages go: problems in a score, an output that could
/// not be opened. Standard error unless the program sets its own handler, or
/// holds them to take them when it chooses (a full-screen program).

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "musiclib/export.h"

namespace musiclib {

enum class Severity {
    warning,  ///< plays, but almost surely not as meant, or not as asked
    error,    ///< broken: skipped, silent, or nothing plays
    note,     ///< for the record: something came back, or was done instead
};
MUSIC_API std::string_view severityName(Severity severity);  ///< "warning", "error" or "note"

/// What a message is about.
enum class Topic {
    score,          ///< the score's text: its problems, a file that cannot be read
    output,         ///< the MIDI output, the synthesizer and the sound system
    configuration,  ///< a setting: BGM_OUTPUT, BGM_LATENCY, BGM_SOUNDFONT, a Configuration
    player,         ///< the player itself: its threads, callbacks, and values it was given
};
MUSIC_API std::string_view topicName(Topic topic);  ///< "score", "output", "configuration" or "player"

struct Message {
    Severity severity = Severity::warning;
    Topic topic = Topic::player;
    std::string text;  ///< one line, without "music: " and without a line end
};

using MessageHandler = std::function<void(const std::string& message)>;

/// Installs `handler` for every later message and returns the previous one.
/// An empty handler restores the default, which writes each message as one
/// whole line, "music: " and the message, to standard error.
///
/// What a handler can rely on:
/// - It is called on the thread where the problem arose: the program's own
///   (constructors, readFile, destructors) or the library's voice and
///   background threads. The messages' own lock is not held while it runs;
///   the part that reports may hold its own (a failing MIDI port its send
///   lock), so a handler should not use, destroy or wait for the player or
///   output whose problem it is told.
/// - Calls from different threads may run at the same time, so a handler that
///   keeps state guards it itself.
/// - It may call reportMessage (the message reaches the current handler, on the
///   same thread) and setMessageHandler.
/// - When setMessageHandler returns, the handler it replaced is running on no
///   thread and is never called again, so what it refers to may go. Called
///   from inside a handler, setMessageHandler returns at once instead, without
///   waiting for other threads' calls: they may be waiting for this one.
///   Whoever calls it from outside must not hold a lock the old handler takes.
/// - If it throws, the exception goes no further: the message is written to
///   standard error as the default does, and the first time a handler throws
///   a line on standard error says so. The handler stays installed.
MUSIC_API MessageHandler setMessageHandler(MessageHandler handler);

/// Passes one message to the current handler, which is given its text.
MUSIC_API void reportMessage(const Message& message);
MUSIC_API void reportMessage(Severity severity, Topic topic, std::string text);
/// The same for a message of the player's own, as a warning.
MUSIC_API void reportMessage(const std::string& message);

/// While held (true), messages that would be written to standard error wait
/// instead, for takeMessages: nothing is printed over a full-screen display.
/// A handler that the program or a player's configuration set still gets its
/// messages. Released (false), the messages still waiting are written out, in
/// order, and so are those still waiting when the program ends. At most
/// kMostHeldMessages wait; for those beyond, the last taken is a note of how
/// many were not kept.
MUSIC_API void holdMessages(bool hold);
inline constexpr std::size_t kMostHeldMessages = 1000;

/// The messages held so far, oldest first, and none are left waiting. From
/// any thread, at any time: in a status line, after the display has ended.
MUSIC_API std::vector<Message> takeMessages();

/// Text from outside the program (a file name, a port's name, an environment
/// value) as a message or a line of output shows it: control characters as
/// escapes (`\n`, `\r`, `\t`, `\x1b`, and `\u009b` for those of Unicode's C1
/// range), each byte of no UTF-8 character as `\xNN`, and the rest, UTF-8
/// included, as it is. So shown it can neither end the line nor move the cursor.
MUSIC_API std::string printable(std::string_view text);

}  // namespace musiclib
