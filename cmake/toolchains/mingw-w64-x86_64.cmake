# Cross-builds for 64-bit Windows with Debian's MinGW-w64 (posix threads, for
# std::thread), and runs what it builds under Wine. Programs are linked
# statically, so that they need no MinGW runtime DLLs beside them.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# The build machine's pkg-config files describe Linux libraries.
set(ENV{PKG_CONFIG_LIBDIR} /usr/${MINGW_TRIPLE}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static")

# A Wine prefix of the build's own, and Wine quiet, whatever the caller's
# environment says; MUSIC_WINEPREFIX may name another. Programs run through
# run-with-wine.sh, which starts once more a program that Wine failed to
# start, saying so, and never one that started.
if(NOT MUSIC_WINEPREFIX)
    set(MUSIC_WINEPREFIX "${CMAKE_BINARY_DIR}/wine-prefix")
endif()
set(CMAKE_CROSSCOMPILING_EMULATOR env WINEPREFIX=${MUSIC_WINEPREFIX} WINEDEBUG=-all
    ${CMAKE_CURRENT_LIST_DIR}/run-with-wine.sh)
