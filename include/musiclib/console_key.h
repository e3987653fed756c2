#pragma once
/// \file
/// Reading one key press from the console.

#include <chrono>

#include "musiclib/export.h"

namespace musiclib {

/// Whether standard input is a terminal (a console). A terminal hands the
/// program a line only when Enter ends it, and then the whole line at once.
MUSIC_API bool inputIsTerminal();

/// On a terminal: waits for one key, without echo and without waiting for
/// Enter, read from the terminal itself (not from what standard input's buffer
/// still holds), and leaves the terminal as it was.
///
/// Signals meanwhile: SIGINT, SIGTERM, SIGHUP or SIGQUIT that ends the program
/// leaves the terminal as it was; Ctrl-Z (SIGTSTP) puts it back as it was for
/// as long as the program is stopped; a handler of the program's own for any of
/// them runs with the terminal as it was. When the program goes on (continued,
/// or its handler returned) the read goes on without echo. A signal the program
/// ignores stays ignored. On POSIX systems a signal that reaches another thread
/// is passed to the reading one, so that a handler taking siginfo_t then sees
/// it as sent by the program itself.
///
/// One read at a time holds the terminal: a call while another thread's read
/// is waiting waits its turn, then reads the next key.
///
/// Not a terminal: reads one byte of standard input, through its buffer.
/// Returns the byte read, or -1 at the end of input.
MUSIC_API int readKey();

/// Returned by readKeyWithin when no key came in time.
inline constexpr int kNoKey = -2;

/// The same, waiting at most `limit` for the key (kNoKey when none came), for
/// a program that does something else between keys, such as a status line.
/// A program in the background (started with &, or Ctrl-Z then bg) leaves the
/// terminal to the foreground and gets kNoKey once the time is up, where
/// readKey would be stopped by the system until brought back.
/// Not a terminal: reads standard input's descriptor, not its buffer, so it
/// is not to be mixed with formatted input.
MUSIC_API int readKeyWithin(std::chrono::milliseconds limit);

}  // namespace musiclib
