# Linux build: real Qt 5 Core, Python 3 and Boost.Python from Debian (or a
# Python 2.7 prefix, cmake/LinuxPython.cmake); our own layers for CEF,
# OpenMaya and Win32. Every dependency is reached through the zarvel::
# names (the top-level CMakeLists.txt); cmake/RealDependencies.cmake names
# the target machine's.
set(ZARVEL_REAL_DEPENDENCIES OFF)

include(cmake/LinuxPython.cmake)
find_package(Qt5 REQUIRED COMPONENTS Core)
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)
pkg_check_modules(GLIB REQUIRED IMPORTED_TARGET glib-2.0)
find_package(X11 REQUIRED)

add_subdirectory(platform)

set(ZARVEL_CEF_TARGET cef_layer)
set(ZARVEL_MAYA_TARGET OpenMaya)
set(ZARVEL_WIN32_TARGET win32_layer)
set(ZARVEL_PYTHON_TARGET zarvel_python)
