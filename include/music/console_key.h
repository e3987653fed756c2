#pragma once
// Reading one key press from the console.

namespace music {

// Whether standard input is a terminal (a console). A terminal hands the
// program a line only when Enter ends it, and then the whole line at once.
bool inputIsTerminal();

// On a terminal: waits for one key, without echo and without waiting for
// Enter, and leaves the terminal as it was (also when a signal ends the
// program meanwhile). One read at a time holds the terminal: a call while
// another thread's read is waiting waits its turn, then reads the next key.
// Otherwise: reads one byte of standard input.
// Returns the byte read, or -1 at the end of input.
int readKey();

}  // namespace music
