# Installs the library, its headers, the tools and their man pages, a CMake
# package (find_package(music CONFIG) giving music::music and
# music::music_static) and the pkg-config files music.pc and music-static.pc.
# Included after every target_link_libraries of music: the libraries it links
# are read from the target and described to both kinds of consumer.
#
# Each file belongs to a component, which the Debian packages follow
# (cmake/MusicPackage.cmake): runtime, the shared library; development, the
# headers, the link to the shared library, the static one and the packages
# for CMake and pkg-config; tools, bgm and its man page.
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(MUSIC_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/music)
set(MUSIC_INSTALL_PKGCONFIGDIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# music::music: the shared library, or the static one where it is the only form.
install(TARGETS music EXPORT musicTargets
    LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT runtime NAMELINK_COMPONENT development
    ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
    INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
install(EXPORT musicTargets NAMESPACE music:: DESTINATION ${MUSIC_INSTALL_CMAKEDIR} COMPONENT development)
# music::music_static beside it, in an export of its own: the package config
# reads it only when what it links is found.
set(MUSIC_INSTALL_STATIC_BESIDE OFF)
if(MUSIC_BUILD_SHARED AND MUSIC_BUILD_STATIC)
    set(MUSIC_INSTALL_STATIC_BESIDE ON)
    set_target_properties(music_static PROPERTIES EXPORT_NAME music_static)
    install(TARGETS music_static EXPORT musicStaticTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT development
        INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
    install(EXPORT musicStaticTargets NAMESPACE music:: DESTINATION ${MUSIC_INSTALL_CMAKEDIR} COMPONENT development)
endif()
install(DIRECTORY include/ DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT development)
# The tools for score writers, where they are built; the demonstration is not
# installed, as it only shows the library at work among the sample scores.
foreach(_music_tool IN ITEMS bgm)
    if(TARGET ${_music_tool})
        install(TARGETS ${_music_tool} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT tools)
        install(FILES tools/${_music_tool}/${_music_tool}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT tools)
    endif()
endforeach()

# What music links privately, which a program linking the static library
# links too: for the package config (found again there), for the pkg-config
# files and for the development package's suggestions.
set(MUSIC_CONFIG_PKG_CONFIG_MODULES "")   # PREFIX=module, as pkg_check_modules found it
set(MUSIC_CONFIG_PACKAGES "")             # CMake packages
set(MUSIC_PC_REQUIRES_PRIVATE "")
set(MUSIC_PC_LIBS_PRIVATE "")
set(MUSIC_LINKED_DEVELOPMENT_FILES "")    # a file of each, to name its Debian package
get_target_property(_music_linked music LINK_LIBRARIES)
foreach(_music_item IN LISTS _music_linked)
    if(_music_item STREQUAL "Threads::Threads")
        continue()  # public, found in the config and in Libs
    elseif(_music_item MATCHES "^PkgConfig::(.+)$")
        set(_music_prefix ${CMAKE_MATCH_1})
        set(_music_module ${${_music_prefix}_MODULE_NAME})
        list(APPEND MUSIC_CONFIG_PKG_CONFIG_MODULES "${_music_prefix}=${_music_module}")
        # The module's own link flags, not Requires.private: pkg-config --static
        # would add every library behind a shared library it names as well.
        foreach(_music_flag IN LISTS ${_music_prefix}_LDFLAGS)
            # The linker's own folders need no -L, and an early -L/usr/lib could
            # hide the consumer's own.
            string(REGEX REPLACE "^-L" "" _music_folder "${_music_flag}")
            if(NOT _music_folder IN_LIST CMAKE_CXX_IMPLICIT_LINK_DIRECTORIES)
                list(APPEND MUSIC_PC_LIBS_PRIVATE ${_music_flag})
            endif()
        endforeach()
        pkg_get_variable(_music_pc_dir ${_music_module} pcfiledir)
        list(APPEND MUSIC_LINKED_DEVELOPMENT_FILES ${_music_pc_dir}/${_music_module}.pc)
    elseif(TARGET ${_music_item})
        get_property(_music_package GLOBAL PROPERTY MUSIC_PACKAGE_OF_${_music_item})
        get_property(_music_module GLOBAL PROPERTY MUSIC_MODULE_OF_${_music_item})
        if(NOT _music_package)
            message(FATAL_ERROR "music links ${_music_item}, which the installed package cannot find again: "
                                "find it with music_find_library or pkg_check_modules")
        endif()
        list(APPEND MUSIC_CONFIG_PACKAGES ${_music_package})
        list(APPEND MUSIC_PC_REQUIRES_PRIVATE ${_music_module})
        list(APPEND MUSIC_LINKED_DEVELOPMENT_FILES ${${_music_package}_CONFIG})
    elseif(_music_item MATCHES "^[A-Za-z0-9_.+-]+$")
        list(APPEND MUSIC_PC_LIBS_PRIVATE -l${_music_item})  # a system library such as dl
    else()
        message(FATAL_ERROR "music links \"${_music_item}\", which the installed package cannot describe")
    endif()
endforeach()
list(REMOVE_DUPLICATES MUSIC_CONFIG_PKG_CONFIG_MODULES)
list(REMOVE_DUPLICATES MUSIC_CONFIG_PACKAGES)
list(REMOVE_DUPLICATES MUSIC_PC_LIBS_PRIVATE)
list(REMOVE_DUPLICATES MUSIC_PC_REQUIRES_PRIVATE)
list(REMOVE_DUPLICATES MUSIC_LINKED_DEVELOPMENT_FILES)
list(JOIN MUSIC_CONFIG_PACKAGES " " MUSIC_CONFIG_PACKAGES)
# And the C++ runtime, which a C program's link (gcc) leaves out: a C++
# compiler's own libraries that a C compiler's link does not name.
set(MUSIC_CXX_RUNTIME_LIBRARIES "")
foreach(_music_runtime IN LISTS CMAKE_CXX_IMPLICIT_LINK_LIBRARIES)
    if(NOT _music_runtime IN_LIST CMAKE_C_IMPLICIT_LINK_LIBRARIES)
        list(APPEND MUSIC_CXX_RUNTIME_LIBRARIES ${_music_runtime})
        if(_music_runtime MATCHES "^(/|-)")
            list(APPEND MUSIC_PC_LIBS_PRIVATE ${_music_runtime})
        else()
            list(APPEND MUSIC_PC_LIBS_PRIVATE -l${_music_runtime})
        endif()
    endif()
endforeach()
list(REMOVE_DUPLICATES MUSIC_PC_LIBS_PRIVATE)
list(JOIN MUSIC_PC_LIBS_PRIVATE " " MUSIC_PC_LIBS_PRIVATE)
list(JOIN MUSIC_PC_REQUIRES_PRIVATE " " MUSIC_PC_REQUIRES_PRIVATE)
# The library's public definitions, which every file that includes it needs.
set(MUSIC_PC_DEFINITIONS "")
get_target_property(_music_definitions music INTERFACE_COMPILE_DEFINITIONS)
if(_music_definitions)
    foreach(_music_definition IN LISTS _music_definitions)
        string(APPEND MUSIC_PC_DEFINITIONS " -D${_music_definition}")
    endforeach()
endif()

configure_package_config_file(cmake/musicConfig.cmake.in ${CMAKE_CURRENT_BINARY_DIR}/musicConfig.cmake
    INSTALL_DESTINATION ${MUSIC_INSTALL_CMAKEDIR})
# Before 1.0 a minor version may change the interface.
write_basic_package_version_file(${CMAKE_CURRENT_BINARY_DIR}/musicConfigVersion.cmake
    COMPATIBILITY SameMinorVersion)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/musicConfig.cmake ${CMAKE_CURRENT_BINARY_DIR}/musicConfigVersion.cmake
    DESTINATION ${MUSIC_INSTALL_CMAKEDIR} COMPONENT development)

# The prefix as seen from the .pc file's folder, so that an unpacked or moved
# installation still finds its own headers and library.
file(RELATIVE_PATH MUSIC_PC_PREFIX_FROM_PC_DIR /prefix/${MUSIC_INSTALL_PKGCONFIGDIR} /prefix)
string(REGEX REPLACE "/$" "" MUSIC_PC_PREFIX_FROM_PC_DIR "${MUSIC_PC_PREFIX_FROM_PC_DIR}")
# music.pc links the shared library: its own libraries come with it, named in
# its DT_NEEDED, and `--static` adds them for a link that takes none. Where the
# static library is the only form, the plain link needs them all. music-static.pc
# names the static library itself: in one folder with the shared one, -lmusic
# would take the shared one.
if(MUSIC_BUILD_SHARED)
    set(MUSIC_PC_LIBS "")
    set(MUSIC_PC_LIBS_PRIVATE_OF_SHARED "${MUSIC_PC_LIBS_PRIVATE}")
    set(MUSIC_PC_REQUIRES "")
    set(MUSIC_PC_REQUIRES_PRIVATE_OF_SHARED "${MUSIC_PC_REQUIRES_PRIVATE}")
else()
    set(MUSIC_PC_LIBS " ${MUSIC_PC_LIBS_PRIVATE}")
    set(MUSIC_PC_LIBS_PRIVATE_OF_SHARED "")
    set(MUSIC_PC_REQUIRES "${MUSIC_PC_REQUIRES_PRIVATE}")
    set(MUSIC_PC_REQUIRES_PRIVATE_OF_SHARED "")
endif()
set(MUSIC_STATIC_LIBRARY_FILE ${CMAKE_STATIC_LIBRARY_PREFIX}music${CMAKE_STATIC_LIBRARY_SUFFIX})
configure_file(cmake/music.pc.in ${CMAKE_CURRENT_BINARY_DIR}/music.pc @ONLY)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/music.pc DESTINATION ${MUSIC_INSTALL_PKGCONFIGDIR} COMPONENT development)
if(MUSIC_INSTALL_STATIC_BESIDE OR NOT MUSIC_BUILD_SHARED)
    configure_file(cmake/music-static.pc.in ${CMAKE_CURRENT_BINARY_DIR}/music-static.pc @ONLY)
    install(FILES ${CMAKE_CURRENT_BINARY_DIR}/music-static.pc DESTINATION ${MUSIC_INSTALL_PKGCONFIGDIR}
            COMPONENT development)
endif()
