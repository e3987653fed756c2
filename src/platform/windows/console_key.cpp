#include <conio.h>
#include <io.h>
#include <stdio.h>

#include "music/console_key.h"

namespace music {

int readKey() {
    if (!_isatty(_fileno(stdin))) {
        const int c = getchar();
        return c == EOF ? -1 : c;
    }
    return _getch();
}

}  // namespace music
