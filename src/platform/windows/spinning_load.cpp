// Windows has no fork: the load is the command interpreter in an endless loop.
#include "spinning_load.h"

#include <windows.h>

#include <string>

SpinningLoad startSpinningLoad() {
    // Counting from 0 by 0 toward 1, the loop never ends, and @rem does nothing. It is kept in a
    // writable string, as CreateProcessW may change its command line.
    std::wstring command = L"cmd.exe /d /q /c \"for /l %i in (0,0,1) do @rem\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                        &process)) {
        return 0;
    }
    CloseHandle(process.hThread);
    return reinterpret_cast<SpinningLoad>(process.hProcess);
}

void stopSpinningLoad(SpinningLoad load) {
    if (load == 0) return;
    const HANDLE process = reinterpret_cast<HANDLE>(load);
    TerminateProcess(process, 0);
    // Waited on, so the process is gone before its handle closes.
    WaitForSingleObject(process, INFINITE);
    CloseHandle(process);
}
