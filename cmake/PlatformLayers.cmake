# Linux build: real Qt 5 Core, Python 3 and Boost.Python from Debian (or a
# Python 2.7 prefix, cmake/LinuxPython.cmake); our own layers for CEF,
# OpenMaya and Win32. Every dependency is reached through the
# zarvel:: targets, which cmake/RealDependencies.cmake defines for the target.
set(ZARVEL_REAL_DEPENDENCIES OFF)

include(cmake/LinuxPython.cmake)
find_package(Qt5 REQUIRED COMPONENTS Core)
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)
pkg_check_modules(GLIB REQUIRED IMPORTED_TARGET glib-2.0)
find_package(X11 REQUIRED)

add_subdirectory(platform)

add_library(zarvel_python INTERFACE)
target_link_libraries(zarvel_python INTERFACE zarvel_boost_python)
add_library(zarvel::python ALIAS zarvel_python)
add_library(zarvel::cef ALIAS cef_layer)
add_library(zarvel::maya ALIAS OpenMaya)
add_library(zarvel::win32 ALIAS win32_layer)
