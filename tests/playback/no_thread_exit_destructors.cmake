# cmake -DNM=nm -DLIBRARY=libmusic.a -P no_thread_exit_destructors.cmake
#
# Fails when an object of the library calls __cxa_thread_atexit, which the
# compiler calls to register the destructor of a thread_local object.
# MinGW-w64's GCC emulates thread_local storage and frees a thread's storage
# before the destructors registered so run: they run on freed memory, and now
# and then that crashed a Windows program as a thread ended. The library
# keeps only trivially destructible thread_locals (a pointer, a count); a
# thread's resource that must be let go of at its end is a Windows fiber-
# local slot's, whose callback is handed the value itself.
execute_process(COMMAND ${NM} -A ${LIBRARY} OUTPUT_VARIABLE symbols ERROR_VARIABLE errors RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "${NM} cannot read ${LIBRARY}: ${errors}")
endif()
string(REGEX MATCHALL "[^\n]*[ \t]U[ \t]+_*__cxa_thread_atexit[^\n]*" registering "${symbols}")
if(registering)
    list(JOIN registering "\n" registering)
    message(FATAL_ERROR "objects of the library register thread-exit destructors (a thread_local with a destructor):\n"
                        "${registering}")
endif()
# And that nm's listing was read at all: a function the library defines.
if(NOT symbols MATCHES "[ \t]T[ \t]+[^\n]*setMessageHandler")
    message(FATAL_ERROR "${NM} lists no symbols of ${LIBRARY} that this check can read:\n${symbols}")
endif()
message(STATUS "no object of ${LIBRARY} registers a thread-exit destructor")
