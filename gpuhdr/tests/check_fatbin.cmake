# Without the toolkit's object dump: the HDR library must still carry a device-code section
# built for compute capability 7.5.
find_program(OBJDUMP objdump REQUIRED)
execute_process(COMMAND ${OBJDUMP} -h ${LIBRARY} OUTPUT_VARIABLE sections RESULT_VARIABLE rc)
if(NOT rc EQUAL 0 OR NOT sections MATCHES "\\.nv_fatbin")
  message(FATAL_ERROR "no device code section in ${LIBRARY}")
endif()
file(STRINGS ${LIBRARY} arch REGEX "-arch sm_75")
if(NOT arch)
  message(FATAL_ERROR "device code in ${LIBRARY} is not built for sm_75")
endif()
message(STATUS "device code for sm_75 present")
