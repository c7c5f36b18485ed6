# Writes the bash completion of the built program: cmake -DPELKO=<program>
# -DOUTPUT=<file> -P write_completion.cmake. A failed run leaves no file behind,
# so that the next build tries again.
execute_process(COMMAND ${PELKO} --help=bash
                OUTPUT_FILE ${OUTPUT}.part
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  file(REMOVE ${OUTPUT}.part)
  message(FATAL_ERROR "${PELKO} --help=bash failed: ${status}")
endif()
file(RENAME ${OUTPUT}.part ${OUTPUT})
