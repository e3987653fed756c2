# Configures the project where pkg-config and CMake find no FluidSynth, then
# no RtMidi, and checks that each configure stops, naming the Debian package
# to install and the switch for a build without it: a build that plays
# silence is asked for, never fallen into.
#   cmake -DMUSIC=<source folder> -DBINARY=<work folder> -P configure_without.cmake
cmake_minimum_required(VERSION 3.21)
set(ENV{PKG_CONFIG_LIBDIR} ${BINARY}/no-pkg-config-files)

# stops(HIDDEN <CMake packages not to be found> [OPTIONS <configure options>] NAMING <words>)
function(stops)
    cmake_parse_arguments(PARSE_ARGV 0 CASE "" "" "HIDDEN;OPTIONS;NAMING")
    set(options ${CASE_OPTIONS} -DMUSIC_BUILD_TOOLS=OFF)
    foreach(package IN LISTS CASE_HIDDEN)
        list(APPEND options -DCMAKE_DISABLE_FIND_PACKAGE_${package}=ON)
    endforeach()
    file(REMOVE_RECURSE ${BINARY})
    execute_process(COMMAND ${CMAKE_COMMAND} -S ${MUSIC} -B ${BINARY} ${options}
                    RESULT_VARIABLE failed OUTPUT_VARIABLE output ERROR_VARIABLE output)
    if(NOT failed)
        message(FATAL_ERROR "configured without ${CASE_HIDDEN} (${CASE_OPTIONS}) and did not stop:\n${output}")
    endif()
    string(REGEX REPLACE "[ \n]+" " " output "${output}")
    foreach(word IN LISTS CASE_NAMING)
        string(FIND "${output}" "${word}" at)
        if(at EQUAL -1)
            message(FATAL_ERROR "the configure without ${CASE_HIDDEN} stopped without naming ${word}:\n${output}")
        endif()
    endforeach()
    message(STATUS "without ${CASE_HIDDEN}: the configure stops, naming ${CASE_NAMING}")
endfunction()

stops(HIDDEN FluidSynth RtMidi NAMING libfluidsynth-dev -DMUSIC_WITH_FLUIDSYNTH=OFF)
stops(HIDDEN RtMidi OPTIONS -DMUSIC_WITH_FLUIDSYNTH=OFF NAMING librtmidi-dev -DMUSIC_WITH_RTMIDI=OFF)
file(REMOVE_RECURSE ${BINARY})
