// One key without echo from the Windows console: _getch reads the console
// itself, with line input and echo off for the one key, and locks the console
// meanwhile (the _nolock variant is the one that does not), so two threads
// take turns. Windows has no stop signal to handle.
#include <conio.h>
#include <io.h>
#include <stdio.h>

#include "music/console_key.h"

namespace music {

bool inputIsTerminal() { return _isatty(_fileno(stdin)) != 0; }

int readKey() {
    if (!inputIsTerminal()) {
        const int c = getchar();
        return c == EOF ? -1 : c;
    }
    return _getch();
}

}  // namespace music
