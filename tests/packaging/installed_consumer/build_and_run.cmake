# Builds programs against an installed music, as their authors would, and runs
# each silently and recording: C++ (main.cpp) and C (main.c, compiled and
# linked by the C compiler) through the CMake package and through pkg-config.
# Each in the forms named in FORMS: `default`, music::music and music.pc (the
# shared library where it was built), and `static`, music::music_static and
# music-static.pc.
#   cmake -DSOURCE=<this folder> -DPREFIX=<the installation's prefix>
#         -DLIBDIR=<its library folder, relative> -DBINARY=<work folder>
#         -DCXX=<C++ compiler> -DCC=<C compiler> [-DFORMS=default;static]
#         [-DINSTALL=<build folder to install first>]
#         [-DOPTIONS=<a cross build's toolchain settings> -DRUN=<what runs its
#          programs> -DSUFFIX=<its programs' suffix> -DLDFLAGS=<its link flags>]
#         -P build_and_run.cmake
cmake_minimum_required(VERSION 3.21)
foreach(variable SOURCE PREFIX LIBDIR BINARY CXX CC)
    if(NOT DEFINED ${variable})
        message(FATAL_ERROR "${variable} is not set")
    endif()
endforeach()
if(NOT DEFINED FORMS)
    set(FORMS default static)
endif()
# The C++ that the programs are written in: the oldest the headers promise.
set(STANDARD 17)

function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE failed)
    if(failed)
        string(REPLACE ";" " " command "${ARGN}")
        message(FATAL_ERROR "failed (${failed}): ${command}")
    endif()
endfunction()

# The installation's shared library, for the programs that pkg-config links
# (CMake writes its folder into the programs it builds).
set(library_path ${PREFIX}/${LIBDIR})
if(DEFINED ENV{LD_LIBRARY_PATH})
    string(APPEND library_path ":$ENV{LD_LIBRARY_PATH}")
endif()

# Plays a two-voice score without a sound and into a file that must hold notes.
function(play app)
    set(environment LD_LIBRARY_PATH=${library_path})
    run(${CMAKE_COMMAND} -E env ${environment} BGM_OUTPUT=none ${RUN} ${app}${SUFFIX} ${BINARY}/score.txt)
    file(REMOVE ${BINARY}/recording.mid)
    run(${CMAKE_COMMAND} -E env ${environment} BGM_OUTPUT=file:${BINARY}/recording.mid ${RUN} ${app}${SUFFIX}
        ${BINARY}/score.txt ${BINARY}/recording.mid)
endfunction()

# Whether the program loads libmusic.so.0 as its form says: the shared form
# does, where the shared library was installed, and the static form never.
find_program(READELF_PROGRAM readelf)
set(shared_library ${PREFIX}/${LIBDIR}/libmusic.so.0)
function(check_form app form)
    if(OPTIONS OR NOT READELF_PROGRAM)
        return()
    endif()
    execute_process(COMMAND ${READELF_PROGRAM} --dynamic ${app} OUTPUT_VARIABLE dynamic RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "readelf cannot read ${app}")
    endif()
    set(needs_it FALSE)
    if(dynamic MATCHES "\\[libmusic\\.so\\.0\\]")
        set(needs_it TRUE)
    endif()
    if(form STREQUAL "static" AND needs_it)
        message(FATAL_ERROR "${app}, linked with the static library, loads libmusic.so.0")
    elseif(form STREQUAL "default" AND EXISTS ${shared_library} AND NOT needs_it)
        message(FATAL_ERROR "${app} does not load the installation's shared library")
    endif()
endfunction()

file(REMOVE_RECURSE ${BINARY})
file(MAKE_DIRECTORY ${BINARY})
if(DEFINED INSTALL)
    file(REMOVE_RECURSE ${PREFIX})
    run(${CMAKE_COMMAND} --install ${INSTALL} --prefix ${PREFIX})
endif()
file(WRITE ${BINARY}/score.txt "20\n1 2 3 4 5\n[1 3 5] 0 [2 4 6]\n")

# The CMake package, found through the prefix as a user's project finds it. A
# cross toolchain looks only under its own root, so there it is named.
set(find_music -DCMAKE_PREFIX_PATH=${PREFIX})
if(OPTIONS)
    set(find_music -Dmusic_DIR=${PREFIX}/${LIBDIR}/cmake/music)
endif()
set(components "")
if("static" IN_LIST FORMS)
    set(components static)
endif()
# Configures, builds and runs the project in `source`: its programs app and
# app_static, in the forms asked for.
function(cmake_consumer source binary)
    run(${CMAKE_COMMAND} -S ${source} -B ${binary} ${find_music} -DCMAKE_CXX_COMPILER=${CXX} -DCMAKE_C_COMPILER=${CC}
        -DSTANDARD=${STANDARD} -DCOMPONENTS=${components} ${OPTIONS})
    file(STRINGS ${binary}/CMakeCache.txt found REGEX "^music_DIR:")
    file(REAL_PATH ${PREFIX} real_prefix)
    if(NOT found MATCHES "=${real_prefix}/" AND NOT found MATCHES "=${PREFIX}/")
        message(FATAL_ERROR "find_package found another music: ${found}")
    endif()
    run(${CMAKE_COMMAND} --build ${binary})
    foreach(form IN LISTS FORMS)
        set(app ${binary}/app)
        if(form STREQUAL "static")
            set(app ${binary}/app_static)
        endif()
        check_form(${app} ${form})
        play(${app})
    endforeach()
endfunction()
cmake_consumer(${SOURCE} ${BINARY}/cmake)
cmake_consumer(${SOURCE}/c ${BINARY}/cmake-c)

# pkg-config, with the installation's .pc files alone.
find_program(PKG_CONFIG_PROGRAM pkg-config)
if(NOT PKG_CONFIG_PROGRAM)
    message(STATUS "no pkg-config here: the programs were built through the CMake package alone")
    return()
endif()
set(ENV{PKG_CONFIG_PATH} ${PREFIX}/${LIBDIR}/pkgconfig)
foreach(form IN LISTS FORMS)
    set(module music)
    if(form STREQUAL "static")
        set(module music-static)
    endif()
    execute_process(COMMAND ${PKG_CONFIG_PROGRAM} --cflags --libs ${module}
        OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
    if(failed)
        message(FATAL_ERROR "pkg-config does not know ${module} in ${PREFIX}/${LIBDIR}/pkgconfig")
    endif()
    if(NOT flags MATCHES "-I${PREFIX}/")
        message(FATAL_ERROR "${module}.pc does not point into its own installation: ${flags}")
    endif()
    separate_arguments(flags UNIX_COMMAND "${flags}")
    set(warnings -Wall -Wextra -Wpedantic -Werror)
    run(${CXX} -std=c++${STANDARD} ${warnings} ${SOURCE}/main.cpp ${flags} ${LDFLAGS}
        -o ${BINARY}/app-${module}${SUFFIX})
    check_form(${BINARY}/app-${module}${SUFFIX} ${form})
    play(${BINARY}/app-${module})
    run(${CC} -std=c99 ${warnings} ${SOURCE}/main.c ${flags} ${LDFLAGS} -o ${BINARY}/c-app-${module}${SUFFIX})
    check_form(${BINARY}/c-app-${module}${SUFFIX} ${form})
    play(${BINARY}/c-app-${module})
endforeach()
