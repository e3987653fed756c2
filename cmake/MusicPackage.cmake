# The Debian packages, `cpack -G DEB`, split as Debian splits a library:
#   libmusic0      the shared library, libmusic.so.0 (section libs)
#   libmusic0-dev  the headers, the libmusic.so link, libmusic.a, the CMake
#                  package, music.pc and music-static.pc (section libdevel)
#   bgm            the score author's tool and its man page (section sound)
# Debian's own archive has an unrelated libmusic-dev (MUSIC, the MPI
# simulation coordinator, at 1.1.16): under that name apt would take it for
# a newer version of this package and replace it on the next upgrade.
# Included after MusicInstall.cmake, which lists what music links.
set(CPACK_PACKAGE_NAME music)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
# Each package's description starts with its own summary line; CPack would
# put a CPACK_PACKAGE_DESCRIPTION_SUMMARY of ours before every one of them.
set(music_summary "background music from a plain-text score")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(MUSIC_PACKAGE_MAINTAINER "music developers" CACHE STRING "The Maintainer field of the Debian packages")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${MUSIC_PACKAGE_MAINTAINER}")

set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_COMPONENTS_ALL development)
if(MUSIC_BUILD_SHARED)
    list(PREPEND CPACK_COMPONENTS_ALL runtime)
endif()
if(TARGET bgm)
    list(APPEND CPACK_COMPONENTS_ALL tools)
endif()
set(music_runtime_package libmusic${PROJECT_VERSION_MAJOR})

# The Debian package that holds `file`, in `variable` (empty when none does).
function(music_debian_package_of file variable)
    set(${variable} "" PARENT_SCOPE)
    if(NOT MUSIC_DPKG_QUERY)
        return()
    endif()
    # The package knows the file by one of its names: as found, or the file it links to.
    file(REAL_PATH ${file} real_file)
    foreach(name IN ITEMS ${file} ${real_file})
        execute_process(COMMAND ${MUSIC_DPKG_QUERY} -S ${name} OUTPUT_VARIABLE owner ERROR_QUIET RESULT_VARIABLE failed)
        if(NOT failed AND owner MATCHES "^([^:,]+)")
            set(${variable} ${CMAKE_MATCH_1} PARENT_SCOPE)
            return()
        endif()
    endforeach()
    message(WARNING "No Debian package holds ${file}; the packages will not name it")
endfunction()
find_program(MUSIC_DPKG_QUERY dpkg-query)

# The synthesizer loads FluidSynth when it opens: nothing links it, so
# dpkg-shlibdeps cannot name its runtime package, which the packages that
# hold the synthesizer (the shared library, bgm) depend on all the same.
set(music_loaded_packages "")
if(MUSIC_HAVE_FLUIDSYNTH)
    music_debian_package_of(${MUSIC_FLUIDSYNTH_RUNTIME_FILE} music_loaded_packages)
endif()
string(REPLACE ";" ", " music_loaded_packages "${music_loaded_packages}")

# The runtime library: what dpkg-shlibdeps finds it links, what it loads, and
# a shlibs file of its own, so that a package built against it depends on it
# in turn.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${music_runtime_package})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_DEPENDS "${music_loaded_packages}")
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION "${music_summary} - shared library
A library that plays a plain-text score in a loop on a background thread, two voices at once, to an embedded \
FluidSynth, an external MIDI port, a Standard MIDI File or nowhere, for programs in C++ and in C.")

# The development files. The static library links RtMidi and JACK itself, so
# a program linking it needs their development files (and pkg-config,
# through which the CMake package finds them); a program linking the shared
# library needs none of them, hence Suggests. FluidSynth, loaded, needs none.
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME ${music_runtime_package}-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
if(MUSIC_BUILD_SHARED)
    set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "${music_runtime_package} (= ${PROJECT_VERSION})")
endif()
set(music_development_packages "")
foreach(music_development_file IN LISTS MUSIC_LINKED_DEVELOPMENT_FILES)
    music_debian_package_of(${music_development_file} music_owner)
    list(APPEND music_development_packages ${music_owner})
endforeach()
if(MUSIC_CONFIG_PKG_CONFIG_MODULES)
    list(APPEND music_development_packages pkg-config)
endif()
list(REMOVE_DUPLICATES music_development_packages)
list(JOIN music_development_packages ", " CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SUGGESTS)
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION "${music_summary} - development files
The headers (music.h for C++, music_c.h for C), the shared library's link, the static library, the CMake package \
(find_package(music)) and the pkg-config files music.pc and music-static.pc.")

# bgm links the static library, and so links and loads what it does itself.
set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME bgm)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_TOOLS_PACKAGE_DEPENDS "${music_loaded_packages}")
set(CPACK_COMPONENT_TOOLS_DESCRIPTION "${music_summary} - the score author's tool
bgm checks a score, plays it, lists the MIDI ports, and exports it as a Standard MIDI File or renders it as audio.")

if(MUSIC_HAVE_FLUIDSYNTH)
    # The synthesizer plays nothing without a General MIDI SoundFont.
    set(CPACK_DEBIAN_RUNTIME_PACKAGE_RECOMMENDS timgm6mb-soundfont)
    set(CPACK_DEBIAN_TOOLS_PACKAGE_RECOMMENDS timgm6mb-soundfont)
endif()

include(CPack)
