# Builds the consumer against an installed music, once through its CMake
# package and once through pkg-config, and runs each silently and recording.
#   cmake -DSOURCE=<this folder> -DPREFIX=<the installation's prefix>
#         -DLIBDIR=<its library folder, relative> -DBINARY=<work folder>
#         -DCXX=<C++ compiler> [-DINSTALL=<build folder to install first>]
#         [-DOPTIONS=<a cross build's toolchain settings> -DRUN=<what runs its
#          programs> -DSUFFIX=<its programs' suffix> -DLDFLAGS=<its link flags>]
#         -P build_and_run.cmake
foreach(variable SOURCE PREFIX LIBDIR BINARY CXX)
    if(NOT DEFINED ${variable})
        message(FATAL_ERROR "${variable} is not set")
    endif()
endforeach()

function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE failed)
    if(failed)
        string(REPLACE ";" " " command "${ARGN}")
        message(FATAL_ERROR "failed (${failed}): ${command}")
    endif()
endfunction()

# Plays a two-voice score without a sound and into a file that must hold notes.
function(play app)
    run(${CMAKE_COMMAND} -E env BGM_OUTPUT=none ${RUN} ${app}${SUFFIX} ${BINARY}/score.txt)
    file(REMOVE ${BINARY}/recording.mid)
    run(${CMAKE_COMMAND} -E env BGM_OUTPUT=file:${BINARY}/recording.mid ${RUN} ${app}${SUFFIX} ${BINARY}/score.txt
        ${BINARY}/recording.mid)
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
run(${CMAKE_COMMAND} -S ${SOURCE} -B ${BINARY}/cmake ${find_music} -DCMAKE_CXX_COMPILER=${CXX} ${OPTIONS})
file(STRINGS ${BINARY}/cmake/CMakeCache.txt found REGEX "^music_DIR:")
file(REAL_PATH ${PREFIX} real_prefix)
if(NOT found MATCHES "=${real_prefix}/" AND NOT found MATCHES "=${PREFIX}/")
    message(FATAL_ERROR "find_package found another music: ${found}")
endif()
run(${CMAKE_COMMAND} --build ${BINARY}/cmake)
play(${BINARY}/cmake/app)

# pkg-config, static as the library is, with the installation's music.pc alone.
find_program(PKG_CONFIG_PROGRAM pkg-config)
if(NOT PKG_CONFIG_PROGRAM)
    message(STATUS "no pkg-config here: the consumer was built through the CMake package alone")
    return()
endif()
set(ENV{PKG_CONFIG_PATH} ${PREFIX}/${LIBDIR}/pkgconfig)
execute_process(COMMAND ${PKG_CONFIG_PROGRAM} --cflags --libs --static music
    OUTPUT_VARIABLE flags OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "pkg-config does not know music in ${PREFIX}/${LIBDIR}/pkgconfig")
endif()
if(NOT flags MATCHES "-I${PREFIX}/")
    message(FATAL_ERROR "music.pc does not point into its own installation: ${flags}")
endif()
separate_arguments(flags UNIX_COMMAND "${flags}")
run(${CXX} -std=c++20 ${SOURCE}/main.cpp ${flags} ${LDFLAGS} -o ${BINARY}/app-pkg-config${SUFFIX})
play(${BINARY}/app-pkg-config)
