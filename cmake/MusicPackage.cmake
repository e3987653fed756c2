# The Debian package, `cpack -G DEB`: one package, music_<version>_<arch>.deb,
# with the static library, its headers, the CMake package, music.pc and
# bgm. Included after MusicInstall.cmake, which lists what music links.
set(CPACK_PACKAGE_NAME music)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "background music for C++ console programs, from a plain-text score")
set(CPACK_PACKAGE_DESCRIPTION
    "A C++20 static library that plays a plain-text score in a loop on a background thread, two voices at once, \
to an embedded FluidSynth, an external MIDI port, a Standard MIDI File or nowhere. Holds the library, its headers, \
its CMake package (find_package(music)), music.pc for pkg-config, and bgm, the score author's tool.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION libdevel)
set(MUSIC_PACKAGE_MAINTAINER "music developers" CACHE STRING "The Maintainer field of the Debian package")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${MUSIC_PACKAGE_MAINTAINER}")

# bgm needs the libraries' runtime packages, which dpkg-shlibdeps
# names. A program linking the static library needs their development files
# as well, and pkg-config where the package config finds them through it.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(music_needed_packages "")
find_program(MUSIC_DPKG_QUERY dpkg-query)
if(MUSIC_DPKG_QUERY)
    foreach(music_development_file IN LISTS MUSIC_LINKED_DEVELOPMENT_FILES)
        execute_process(COMMAND ${MUSIC_DPKG_QUERY} -S ${music_development_file}
            OUTPUT_VARIABLE music_owner ERROR_QUIET RESULT_VARIABLE music_failed)
        if(music_failed OR NOT music_owner MATCHES "^([^:,]+)")
            message(WARNING "No Debian package holds ${music_development_file}; the music package will not depend on it")
            continue()
        endif()
        list(APPEND music_needed_packages ${CMAKE_MATCH_1})
    endforeach()
endif()
if(MUSIC_CONFIG_PKG_CONFIG_MODULES)
    list(APPEND music_needed_packages pkg-config)
endif()
# The synthesizer loads FluidSynth when it opens: nothing links it, so
# dpkg-shlibdeps cannot name its runtime package, and nothing needs its
# development files.
if(MUSIC_HAVE_FLUIDSYNTH AND MUSIC_DPKG_QUERY)
    # The package knows the file by one of its names: as found, or the file it links to.
    file(REAL_PATH ${MUSIC_FLUIDSYNTH_RUNTIME_FILE} music_fluidsynth_file)
    execute_process(COMMAND ${MUSIC_DPKG_QUERY} -S ${MUSIC_FLUIDSYNTH_RUNTIME_FILE}
        OUTPUT_VARIABLE music_owner ERROR_QUIET RESULT_VARIABLE music_failed)
    if(music_failed)
        execute_process(COMMAND ${MUSIC_DPKG_QUERY} -S ${music_fluidsynth_file}
            OUTPUT_VARIABLE music_owner ERROR_QUIET RESULT_VARIABLE music_failed)
    endif()
    if(music_failed OR NOT music_owner MATCHES "^([^:,]+)")
        message(WARNING "No Debian package holds ${MUSIC_FLUIDSYNTH_RUNTIME_FILE}; the music package will not depend on it")
    else()
        list(APPEND music_needed_packages ${CMAKE_MATCH_1})
    endif()
endif()
list(REMOVE_DUPLICATES music_needed_packages)
list(JOIN music_needed_packages ", " CPACK_DEBIAN_PACKAGE_DEPENDS)
if(MUSIC_HAVE_FLUIDSYNTH)
    set(CPACK_DEBIAN_PACKAGE_RECOMMENDS timgm6mb-soundfont)
endif()

include(CPack)
