# Shared build settings and helpers for every deliverable.

# ccache keyed on paths relative to the checkout, so CI's clean clone in
# another folder reuses what the last build compiled.
find_program(QZ_CCACHE ccache)
if(QZ_CCACHE)
  set(_launcher ${CMAKE_COMMAND} -E env CCACHE_BASEDIR=${CMAKE_SOURCE_DIR} CCACHE_NOHASHDIR=1 ${QZ_CCACHE})
  set(CMAKE_C_COMPILER_LAUNCHER ${_launcher})
  set(CMAKE_CXX_COMPILER_LAUNCHER ${_launcher})
  set(CMAKE_CUDA_COMPILER_LAUNCHER ${_launcher})
endif()

set(QZ_SANITIZE "" CACHE STRING "Sanitizers: empty, 'address;undefined' or 'thread'")
if(QZ_SANITIZE)
  list(JOIN QZ_SANITIZE "," _san)
  # Host compilers only: device code (nvcc) builds without sanitizers.
  add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:-fsanitize=${_san};-fno-omit-frame-pointer>")
  if("undefined" IN_LIST QZ_SANITIZE)
    add_compile_options("$<$<COMPILE_LANGUAGE:C,CXX>:-fno-sanitize-recover=undefined>")
  endif()
  add_link_options(-fsanitize=${_san})
endif()

# Warnings stay at zero in our own code.
function(qz_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()

# One GoogleTest program per deliverable, registered with CTest.
#   qz_add_test(NAME <name> SOURCES ... LIBS ...)
function(qz_add_test)
  if(NOT QZ_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(A "" "NAME" "SOURCES;LIBS" ${ARGN})
  add_executable(${A_NAME} ${A_SOURCES})
  qz_warnings(${A_NAME})
  target_link_libraries(${A_NAME} PRIVATE GTest::gtest GTest::gmock GTest::gtest_main ${A_LIBS})
  gtest_discover_tests(${A_NAME}
    WORKING_DIRECTORY ${QZ_OUTPUT_DIR}
    DISCOVERY_TIMEOUT 120
    PROPERTIES TIMEOUT 300 ENVIRONMENT "QZ_OUTPUT_DIR=${QZ_OUTPUT_DIR}")
endfunction()

# A Google Benchmark program under bench/.
function(qz_add_bench)
  cmake_parse_arguments(A "" "NAME" "SOURCES;LIBS" ${ARGN})
  find_package(benchmark REQUIRED)
  add_executable(${A_NAME} ${A_SOURCES})
  qz_warnings(${A_NAME})
  target_link_libraries(${A_NAME} PRIVATE benchmark::benchmark benchmark::benchmark_main ${A_LIBS})
endfunction()

# Every shared library resolves its symbols at its own link, as the Windows
# modules must: a missing definition fails that library's link, not its load.
# clang's sanitizers link their runtime into programs only, so their shared
# libraries keep the sanitizer symbols open; g++ links the shared runtime.
if(NOT (QZ_SANITIZE AND CMAKE_CXX_COMPILER_ID STREQUAL "Clang"))
  string(APPEND CMAKE_SHARED_LINKER_FLAGS " -Wl,--no-undefined")
  string(APPEND CMAKE_MODULE_LINKER_FLAGS " -Wl,--no-undefined")
endif()
