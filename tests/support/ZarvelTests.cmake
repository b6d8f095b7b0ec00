# What every test folder shares: GoogleTest, the test environment, the
# private-display launcher and zarvel_add_gtest(). Included by the top-level
# CMakeLists.txt before tests/ and the layers' own tests/ folders.
find_package(GTest REQUIRED)
include(GoogleTest)

set(ZARVEL_TEST_ENV "QT_NO_GLIB=1" "PYTHONDONTWRITEBYTECODE=1")
# Tests that map, click or measure X windows run each on an X display of
# their own, so CTest can run them in parallel (`ctest -j`). The others get
# no display at all: one that needs it fails instead of sharing one.
set(ZARVEL_PRIVATE_DISPLAY "${CMAKE_CURRENT_LIST_DIR}/private_display.sh")
if(TARGET cef_zarvel_subprocess)
  set(ZARVEL_SUBPROCESS_ENV
    "ZARVEL_SUBPROCESS_PATH=$<TARGET_FILE:cef_zarvel_subprocess>")
endif()

# zarvel_add_gtest(<name> LABEL <label> [DISPLAY] [SOURCES <files>...])
# One GoogleTest binary from <name>.cpp (or SOURCES) of the calling folder,
# linked with the shared test support, each test one CTest entry. One label
# per binary (gtest_discover_tests passes list values on as separate words):
# "engine" for the binaries that show real pages in WebKit views (and
# pytest, which drives the module with them); "unit-threads" for the
# runtime and bridge binaries that ThreadSanitizer runs; "unit" for the
# rest. The sanitizer presets (CMakePresets.json) select by label. DISPLAY
# runs the binary on a private X display.
function(zarvel_add_gtest name)
  cmake_parse_arguments(ARG "DISPLAY" "LABEL" "SOURCES" ${ARGN})
  if(NOT ARG_LABEL MATCHES "^(unit|unit-threads|engine)$")
    message(FATAL_ERROR "zarvel_add_gtest(${name}): LABEL must be unit, "
      "unit-threads or engine")
  endif()
  if(NOT ARG_SOURCES)
    set(ARG_SOURCES "${name}.cpp")
  endif()
  add_executable(${name} ${ARG_SOURCES})
  set_target_properties(${name} PROPERTIES CXX_STANDARD 17 AUTOMOC ON)
  if(ARG_DISPLAY)
    set_target_properties(${name} PROPERTIES
      CROSSCOMPILING_EMULATOR "${ZARVEL_PRIVATE_DISPLAY}")
  endif()
  target_link_libraries(${name} PRIVATE zarvel_test_support GTest::gtest_main)
  # Listing may start Xvfb on a loaded machine: allow it time.
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST DISCOVERY_TIMEOUT 120
    PROPERTIES LABELS ${ARG_LABEL} ENVIRONMENT "${ZARVEL_TEST_ENV}")
endfunction()
