#ifndef MUSIC_EXPORT_H
#define MUSIC_EXPORT_H
/** \file
 * MUSIC_API marks what the shared library exports: the classes and
 * functions of the public headers. The library is built with every other
 * symbol hidden (-fvisibility=hidden), so its internals are no program's
 * to link against, and its own calls need no lookup through the PLT.
 *
 * The same mark serves the shared and the static library, and the program
 * that includes it: on ELF a symbol's default visibility means the same to
 * all three. Windows builds are static only, where the mark means nothing.
 *
 * A class nested in an exported class is exported with it; MUSIC_HIDDEN, on
 * its definition inside the library, keeps one that is the library's own
 * (a class's Impl) hidden. */

#if defined(_WIN32) || defined(__CYGWIN__)
#define MUSIC_API
#define MUSIC_HIDDEN
#elif defined(__GNUC__) || defined(__clang__)
#define MUSIC_API __attribute__((visibility("default")))
#define MUSIC_HIDDEN __attribute__((visibility("hidden")))
#else
#define MUSIC_API
#define MUSIC_HIDDEN
#endif

#endif /* MUSIC_EXPORT_H */
