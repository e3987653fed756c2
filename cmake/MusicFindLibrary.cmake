# music_find_library(<PREFIX> MODULE <pkg-config module> PACKAGE <CMake package> TARGET <its target>)
#
# Finds an optional library through pkg-config, which every Linux
# distribution ships it with, and else through the library's own CMake
# package, as on Windows. pkg-config comes first because a CMake package
# cannot be tried and passed over: Debian 12's FluidSynth package names the
# fluidsynth program, a package of its own, and stops any configure without it.
#
# Sets <PREFIX>_FOUND and <PREFIX>_TARGET, the imported target to link. A
# target from a CMake package is marked with the package, so that the
# installed package config can find it again for the program that links it.
macro(music_find_library prefix)
    cmake_parse_arguments(_music_find "" "MODULE;PACKAGE;TARGET" "" ${ARGN})
    set(${prefix}_TARGET "")
    if(PkgConfig_FOUND)
        pkg_check_modules(${prefix} IMPORTED_TARGET ${_music_find_MODULE})
    endif()
    if(${prefix}_FOUND)
        set(${prefix}_TARGET PkgConfig::${prefix})
    else()
        find_package(${_music_find_PACKAGE} CONFIG QUIET)
        if(${_music_find_PACKAGE}_FOUND AND TARGET ${_music_find_TARGET})
            set(${prefix}_FOUND TRUE)
            set(${prefix}_TARGET ${_music_find_TARGET})
            set_property(GLOBAL PROPERTY MUSIC_PACKAGE_OF_${_music_find_TARGET} ${_music_find_PACKAGE})
            set_property(GLOBAL PROPERTY MUSIC_MODULE_OF_${_music_find_TARGET} ${_music_find_MODULE})
            message(STATUS "  Found ${_music_find_PACKAGE} through its CMake package")
        endif()
    endif()
endmacro()

# music_library_missing(<name> DEBIAN <package> OPTION <option> LEAN <what the build is then>)
#
# Stops the configure: a library that the build was not told to leave out is
# missing. A build that plays silence where the user expected sound is found
# out only by ear, so leaving a library out is asked for, never assumed.
function(music_library_missing name)
    cmake_parse_arguments(_music_missing "" "DEBIAN;OPTION;LEAN" "" ${ARGN})
    message(FATAL_ERROR "music: ${name} is not found. Install its development files (Debian: "
                        "${_music_missing_DEBIAN}), or configure with -D${_music_missing_OPTION}=OFF for a build "
                        "${_music_missing_LEAN}.")
endfunction()
