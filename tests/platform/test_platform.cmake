# music_test_platform: what the tests and the benchmarks need of the system,
# tests/test_platform.h, from this platform's folder.
if(TARGET music_test_platform)
    return()
endif()
if(WIN32)
    set(MUSIC_TEST_PLATFORM_DIR ${CMAKE_CURRENT_LIST_DIR}/windows)
else()
    set(MUSIC_TEST_PLATFORM_DIR ${CMAKE_CURRENT_LIST_DIR}/posix)
endif()
add_library(music_test_platform STATIC ${MUSIC_TEST_PLATFORM_DIR}/test_platform.cpp)
target_compile_features(music_test_platform PUBLIC cxx_std_20)
target_include_directories(music_test_platform PUBLIC ${CMAKE_CURRENT_LIST_DIR}/..)
