# Target build: Windows 64-bit, Visual Studio 2015, Maya 2018, CEF 3163,
# Python 2.7 with its Boost.Python. Configure with, for example:
#   cmake -G "Visual Studio 14 2015 Win64" -DZARVEL_CEF_ROOT=C:/cef_3163
#         -DZARVEL_MAYA_DEVKIT=C:/devkit -DZARVEL_PYTHON27_ROOT=C:/Python27
#         -DBOOST_ROOT=C:/boost_1_61_0 ..
#
# Off Windows only ZARVEL_CEF_ROOT is needed: the real CEF headers and wrapper
# are built with our own Maya and Win32 layers and Debian's Python 3, which
# checks that the system compiles against a real CEF distribution.
set(ZARVEL_REAL_DEPENDENCIES ON)
if(NOT ZARVEL_CEF_ROOT)
  message(FATAL_ERROR "ZARVEL_CEF_ROOT must be set for the target build")
endif()
if(WIN32)
  foreach(var ZARVEL_MAYA_DEVKIT ZARVEL_PYTHON27_ROOT)
    if(NOT ${var})
      message(FATAL_ERROR "${var} must be set for the target build")
    endif()
  endforeach()
endif()

# Everything in one process (Maya, Python 2.7, Boost.Python, Qt) uses the DLL
# runtime, so the module, the helper and the CEF wrapper linked into them do
# too: one heap, one CRT state across the module boundary.
set(CMAKE_MSVC_RUNTIME_LIBRARY "MultiThreaded$<$<CONFIG:Debug>:Debug>DLL")

# CEF: the distribution's own CMake support first. FindCEF.cmake in its
# cmake/ folder loads cef_variables.cmake (CEF_* flags, library paths) and
# cef_macros.cmake (SET_LIBRARY_TARGET_PROPERTIES, used by the wrapper's
# CMakeLists, and ADD_LOGICAL_TARGET).
if(NOT EXISTS "${ZARVEL_CEF_ROOT}/cmake/FindCEF.cmake")
  message(FATAL_ERROR
    "ZARVEL_CEF_ROOT (${ZARVEL_CEF_ROOT}) is not a CEF binary distribution: "
    "no cmake/FindCEF.cmake")
endif()
set(CEF_ROOT "${ZARVEL_CEF_ROOT}")
list(APPEND CMAKE_MODULE_PATH "${CEF_ROOT}/cmake")
# cef_sandbox.lib is built with /MT and cannot be linked with /MD code;
# the system does not use the sandbox.
set(USE_SANDBOX OFF)
find_package(CEF REQUIRED)

# CEF 3163 writes the static runtime (/MT, /MTd) into its per-configuration
# flags; drop them so the wrapper takes CMAKE_MSVC_RUNTIME_LIBRARY above.
if(MSVC)
  list(REMOVE_ITEM CEF_COMPILER_FLAGS_DEBUG /MTd)
  list(REMOVE_ITEM CEF_COMPILER_FLAGS_RELEASE /MT)
endif()

add_subdirectory("${CEF_LIBCEF_DLL_WRAPPER_PATH}" libcef_dll_wrapper)
ADD_LOGICAL_TARGET(libcef_lib "${CEF_LIB_DEBUG}" "${CEF_LIB_RELEASE}")

add_library(zarvel_cef INTERFACE)
target_include_directories(zarvel_cef INTERFACE "${CEF_INCLUDE_PATH}")
target_link_libraries(zarvel_cef INTERFACE
  libcef_dll_wrapper libcef_lib ${CEF_STANDARD_LIBS})
if(WIN32)
  target_compile_definitions(zarvel_cef INTERFACE NOMINMAX WIN32_LEAN_AND_MEAN)
endif()
set(ZARVEL_CEF_TARGET zarvel_cef)

if(WIN32)
  add_library(zarvel_maya INTERFACE)
  target_include_directories(zarvel_maya INTERFACE "${ZARVEL_MAYA_DEVKIT}/include")
  target_link_libraries(zarvel_maya INTERFACE
    "${ZARVEL_MAYA_DEVKIT}/lib/OpenMaya.lib" "${ZARVEL_MAYA_DEVKIT}/lib/Foundation.lib")
  target_compile_definitions(zarvel_maya INTERFACE NT_PLUGIN REQUIRE_IOSTREAM)

  add_library(zarvel_win32 INTERFACE)
  target_link_libraries(zarvel_win32 INTERFACE user32)

  set(Boost_USE_STATIC_LIBS OFF)
  find_package(Boost 1.61 REQUIRED COMPONENTS python)
  add_library(zarvel_python INTERFACE)
  target_include_directories(zarvel_python INTERFACE "${ZARVEL_PYTHON27_ROOT}/include")
  target_link_libraries(zarvel_python INTERFACE
    Boost::python "${ZARVEL_PYTHON27_ROOT}/libs/python27.lib")
  set(ZARVEL_MAYA_TARGET zarvel_maya)
  set(ZARVEL_WIN32_TARGET zarvel_win32)
  set(ZARVEL_PYTHON_TARGET zarvel_python)
else()
  # Off Windows: our OpenMaya and Win32 layers, Debian's Python 3.
  include(cmake/LinuxPython.cmake)
  find_package(Threads REQUIRED)
  find_package(X11 REQUIRED)
  set(ZARVEL_PLATFORM_LAYERS maya win32)
  add_subdirectory(platform)
  set(ZARVEL_MAYA_TARGET OpenMaya)
  set(ZARVEL_WIN32_TARGET win32_layer)
  set(ZARVEL_PYTHON_TARGET zarvel_python)
endif()

# Maya 2018 ships Qt 5.6; point Qt5_DIR at the devkit's Qt cmake folder.
find_package(Qt5 REQUIRED COMPONENTS Core)
