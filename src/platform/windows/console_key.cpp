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
