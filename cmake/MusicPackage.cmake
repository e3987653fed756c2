# The Debian packages, `cpack -G DEB`, split as Debian splits a library:
#   libmusic0      the shared library, libmusic.so.0 (section libs)
#   libmusic0-dev  the headers, the libmusic.so link, libmusic.a, the CMake
#                  package, music.pc and music-static.pc (section libdevel)
#   bgm            the score author's tool (section sound)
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

# The runtime library: what dpkg-shlibdeps finds it loads, and a shlibs file
# of its own, so that a package built against it depends on it in turn.
set(CPACK_DEBIAN_RUNTIME_PACKAGE_NAME ${music_runtime_package})
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SECTION libs)
set(CPACK_DEBIAN_RUNTIME_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
set(CPACK_COMPONENT_RUNTIME_DESCRIPTION "${music_summary} - shared library
A library that plays a plain-text score in a loop on a background thread, two voices at once, to an embedded \
FluidSynth, an external MIDI port, a Standard MIDI File or nowhere, for programs in C++ and in C.")

# The development files. The static library links FluidSynth, RtMidi and
# JACK itself, so a program linking it needs their development files (and
# pkg-config, through which the CMake package finds them); a program linking
# the shared library needs none of them, hence Suggests.
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_NAME ${music_runtime_package}-dev)
set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION libdevel)
if(MUSIC_BUILD_SHARED)
    set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "${music_runtime_package} (= ${PROJECT_VERSION})")
endif()
set(music_development_packages "")
find_program(MUSIC_DPKG_QUERY dpkg-query)
if(MUSIC_DPKG_QUERY)
    foreach(music_development_file IN LISTS MUSIC_LINKED_DEVELOPMENT_FILES)
        execute_process(COMMAND ${MUSIC_DPKG_QUERY} -S ${music_development_file}
            OUTPUT_VARIABLE music_owner ERROR_QUIET RESULT_VARIABLE music_failed)
        if(music_failed OR NOT music_owner MATCHES "^([^:,]+)")
            message(WARNING "No Debian package holds ${music_development_file}; the development package will not name it")
            continue()
        endif()
        list(APPEND music_development_packages ${CMAKE_MATCH_1})
    endforeach()
endif()
if(MUSIC_CONFIG_PKG_CONFIG_MODULES)
    list(APPEND music_development_packages pkg-config)
endif()
list(REMOVE_DUPLICATES music_development_packages)
list(JOIN music_development_packages ", " CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SUGGESTS)
set(CPACK_COMPONENT_DEVELOPMENT_DESCRIPTION "${music_summary} - development files
The headers (music.h for C++, music_c.h for C), the shared library's link, the static library, the CMake package \
(find_package(music)) and the pkg-config files music.pc and music-static.pc.")

# bgm links the static library, and so loads what it links itself.
set(CPACK_DEBIAN_TOOLS_PACKAGE_NAME bgm)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_TOOLS_PACKAGE_SHLIBDEPS ON)
set(CPACK_COMPONENT_TOOLS_DESCRIPTION "${music_summary} - the score author's tool
bgm checks a score, plays it, lists the MIDI ports, and exports it as a Standard MIDI File or renders it as audio.")

if(MUSIC_HAVE_FLUIDSYNTH)
    # The synthesizer plays nothing without a General MIDI SoundFont.
    set(CPACK_DEBIAN_RUNTIME_PACKAGE_RECOMMENDS timgm6mb-soundfont)
    set(CPACK_DEBIAN_TOOLS_PACKAGE_RECOMMENDS timgm6mb-soundfont)
endif()

include(CPack)
