# Target build: Windows 64-bit, Visual Studio 2015, Maya 2018, CEF 3163,
# Python 2.7 with its Boost.Python. Configure with, for example:
#   cmake -G "Visual Studio 14 2015 Win64" -DZARVEL_CEF_ROOT=C:/cef_3163
#         -DZARVEL_MAYA_DEVKIT=C:/devkit -DZARVEL_PYTHON27_ROOT=C:/Python27
#         -DBOOST_ROOT=C:/boost_1_61_0 ..
set(ZARVEL_REAL_DEPENDENCIES ON)
foreach(var ZARVEL_CEF_ROOT ZARVEL_MAYA_DEVKIT ZARVEL_PYTHON27_ROOT)
  if(NOT ${var})
    message(FATAL_ERROR "${var} must be set for the target build")
  endif()
endforeach()

# CEF: libcef plus the wrapper library built from the distribution's own
# libcef_dll sources (its CMake project builds libcef_dll_wrapper).
add_subdirectory("${ZARVEL_CEF_ROOT}/libcef_dll" libcef_dll_wrapper)
add_library(zarvel_cef INTERFACE)
target_include_directories(zarvel_cef INTERFACE "${ZARVEL_CEF_ROOT}")
target_link_libraries(zarvel_cef INTERFACE
  libcef_dll_wrapper "${ZARVEL_CEF_ROOT}/Release/libcef.lib")
target_compile_definitions(zarvel_cef INTERFACE NOMINMAX WIN32_LEAN_AND_MEAN)
add_library(zarvel::cef ALIAS zarvel_cef)

add_library(zarvel_maya INTERFACE)
target_include_directories(zarvel_maya INTERFACE "${ZARVEL_MAYA_DEVKIT}/include")
target_link_libraries(zarvel_maya INTERFACE
  "${ZARVEL_MAYA_DEVKIT}/lib/OpenMaya.lib" "${ZARVEL_MAYA_DEVKIT}/lib/Foundation.lib")
target_compile_definitions(zarvel_maya INTERFACE NT_PLUGIN REQUIRE_IOSTREAM)
add_library(zarvel::maya ALIAS zarvel_maya)

add_library(zarvel_win32 INTERFACE)
target_link_libraries(zarvel_win32 INTERFACE user32)
add_library(zarvel::win32 ALIAS zarvel_win32)

set(Boost_USE_STATIC_LIBS OFF)
find_package(Boost 1.61 REQUIRED COMPONENTS python)
add_library(zarvel_python INTERFACE)
target_include_directories(zarvel_python INTERFACE "${ZARVEL_PYTHON27_ROOT}/include")
target_link_libraries(zarvel_python INTERFACE
  Boost::python "${ZARVEL_PYTHON27_ROOT}/libs/python27.lib")
add_library(zarvel::python ALIAS zarvel_python)

# Maya 2018 ships Qt 5.6; point Qt5_DIR at the devkit's Qt cmake folder.
find_package(Qt5 REQUIRED COMPONENTS Core)
