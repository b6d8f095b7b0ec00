# libFuzzer targets: clang only, never part of the test run.
option(ZARVEL_BUILD_FUZZERS "Build the libFuzzer targets (clang, run by hand)" OFF)
if(ZARVEL_BUILD_FUZZERS AND NOT ZARVEL_REAL_DEPENDENCIES)
  add_subdirectory("${CMAKE_CURRENT_LIST_DIR}" "${CMAKE_BINARY_DIR}/tests/fuzz")
endif()
