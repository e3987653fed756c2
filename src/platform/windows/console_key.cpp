// One key without echo from the Windows console: _getch reads the console
// itself, with line input and echo off for the one key, and locks the console
// meanwhile (the _nolock variant is the one that does not), so two threads
// take turns. Windows has no stop signal to handle.
#include <windows.h>
#include <conio.h>
#include <io.h>
#include <stdio.h>

#include "music/console_key.h"

namespace musiclib {

bool inputIsTerminal() { return _isatty(_fileno(stdin)) != 0; }

int readKeyWithin(std::chrono::milliseconds limit) {
    if (!inputIsTerminal()) {
        // A pipe: wait for a byte on its handle.
        HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
        const auto until = std::chrono::steady_clock::now() + limit;
        for (;;) {
            DWORD waiting = 0;
            if (!PeekNamedPipe(input, nullptr, 0, nullptr, &waiting, nullptr)) {
                const int c = getchar();  // a file: it never blocks for long
                return c == EOF ? -1 : c;
            }
            if (waiting > 0) {
                unsigned char key = 0;
                DWORD got = 0;
                if (!ReadFile(input, &key, 1, &got, nullptr) || got == 0) return -1;
                return key;
            }
            if (std::chrono::steady_clock::now() >= until) return kNoKey;
            Sleep(10);
        }
    }
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!_kbhit()) {
        if (std::chrono::steady_clock::now() >= until) return kNoKey;
        Sleep(10);
    }
    return _getch();
}

int readKey() {
    if (!inputIsTerminal()) {
        const int c = getchar();
        return c == EOF ? -1 : c;
    }
    return _getch();
}

}  // namespace musiclib
