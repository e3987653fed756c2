# For a library that `music` loads while it runs instead of linking it (as
# the synthesizer loads FluidSynth): its headers for the sources that call it,
# and the name the system's loader is to be asked for.

# music_use_headers_of(<consumer> <PRIVATE|INTERFACE> <imported target>)
# The include folders, definitions and options of <imported target>, without
# its libraries: <consumer> compiles against it and links nothing of it.
function(music_use_headers_of consumer scope target)
    get_target_property(_folders ${target} INTERFACE_INCLUDE_DIRECTORIES)
    get_target_property(_definitions ${target} INTERFACE_COMPILE_DEFINITIONS)
    get_target_property(_options ${target} INTERFACE_COMPILE_OPTIONS)
    if(_folders)
        # As a linked imported target's are: its headers' warnings are not ours.
        target_include_directories(${consumer} SYSTEM ${scope} ${_folders})
    endif()
    if(_definitions)
        target_compile_definitions(${consumer} ${scope} ${_definitions})
    endif()
    if(_options)
        target_compile_options(${consumer} ${scope} ${_options})
    endif()
endfunction()

# music_runtime_library(<imported target> <name variable> <file variable>)
# The name a program's loader knows the library of <imported target> by, and
# the file of that name. Where libraries are ELF files, the SONAME written in
# the one the target links (libfluidsynth.so.3 for the libfluidsynth.so of the
# development files, which only they hold); elsewhere the library's own file
# (a DLL, from its CMake package).
function(music_runtime_library target name_variable file_variable)
    set(_library "")
    get_target_property(_type ${target} TYPE)
    if(NOT _type STREQUAL "INTERFACE_LIBRARY")
        get_target_property(_configurations ${target} IMPORTED_CONFIGURATIONS)
        foreach(_suffix IN ITEMS "" ${_configurations})
            if(_suffix)
                string(TOUPPER "_${_suffix}" _suffix)
            endif()
            get_target_property(_location ${target} IMPORTED_LOCATION${_suffix})
            if(_location)
                set(_library ${_location})
                break()
            endif()
        endforeach()
    else()
        # pkg-config's: the libraries it links, found as files.
        get_target_property(_linked ${target} INTERFACE_LINK_LIBRARIES)
        foreach(_item IN LISTS _linked)
            if(IS_ABSOLUTE "${_item}")
                set(_library ${_item})
                break()
            endif()
        endforeach()
    endif()
    if(NOT _library)
        message(FATAL_ERROR "music: cannot tell which file is the library of ${target}")
    endif()

    get_filename_component(_folder ${_library} DIRECTORY)
    get_filename_component(_name ${_library} NAME)
    if(NOT WIN32 AND NOT APPLE)
        set(_soname "")
        if(CMAKE_READELF)
            execute_process(COMMAND ${CMAKE_READELF} -d ${_library} OUTPUT_VARIABLE _dynamic ERROR_QUIET)
            if(_dynamic MATCHES "\\(SONAME\\)[^\n]*\\[([^]\n]+)\\]")
                set(_soname ${CMAKE_MATCH_1})
            endif()
        endif()
        if(NOT _soname AND CMAKE_OBJDUMP)
            execute_process(COMMAND ${CMAKE_OBJDUMP} -p ${_library} OUTPUT_VARIABLE _dynamic ERROR_QUIET)
            if(_dynamic MATCHES "SONAME +([^ \n]+)")
                set(_soname ${CMAKE_MATCH_1})
            endif()
        endif()
        if(NOT _soname)
            message(FATAL_ERROR "music: cannot read the SONAME of ${_library} (neither readelf nor objdump "
                                "found it; binutils has both)")
        endif()
        set(_name ${_soname})
    endif()
    set(${name_variable} ${_name} PARENT_SCOPE)
    set(${file_variable} ${_folder}/${_name} PARENT_SCOPE)
endfunction()
