file(REMOVE_RECURSE ${BINARY})
# OPTIONS: a cross build's toolchain settings; BACKENDS: the library's
# choice of synthesizer and ports; RUN: what runs its programs.
execute_process(COMMAND ${CMAKE_COMMAND} -S ${SOURCE} -B ${BINARY} -DMUSIC_SOURCE_DIR=${MUSIC} ${OPTIONS} ${BACKENDS}
                RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "configuring the consumer failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} --build ${BINARY} -j2 RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "building the consumer failed")
endif()
execute_process(COMMAND ${CMAKE_COMMAND} -E env BGM_OUTPUT=none ${RUN} ${BINARY}/app${SUFFIX} RESULT_VARIABLE failed)
if(failed)
    message(FATAL_ERROR "the consumer program failed")
endif()
