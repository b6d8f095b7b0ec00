# Linux build: real Qt 5 Core, Python 3 and Boost.Python from Debian; our own
# layers for CEF, OpenMaya and Win32. Every dependency is reached through the
# zarvel:: targets, which cmake/RealDependencies.cmake defines for the target.
set(ZARVEL_REAL_DEPENDENCIES OFF)

# Debian's interpreter, never the one first on PATH.
set(Python3_EXECUTABLE /usr/bin/python3 CACHE FILEPATH "Python interpreter")
find_package(Python3 REQUIRED COMPONENTS Interpreter Development)
find_package(Boost REQUIRED COMPONENTS
  python${Python3_VERSION_MAJOR}${Python3_VERSION_MINOR})
find_package(Qt5 REQUIRED COMPONENTS Core)
find_package(Threads REQUIRED)
find_package(PkgConfig REQUIRED)
pkg_check_modules(MINIZIP REQUIRED IMPORTED_TARGET minizip)
pkg_check_modules(GLIB REQUIRED IMPORTED_TARGET glib-2.0)
find_package(X11 REQUIRED)

add_subdirectory(platform)

add_library(zarvel_python INTERFACE)
target_link_libraries(zarvel_python INTERFACE
  Boost::python${Python3_VERSION_MAJOR}${Python3_VERSION_MINOR} Python3::Python)
add_library(zarvel::python ALIAS zarvel_python)
add_library(zarvel::cef ALIAS cef_layer)
add_library(zarvel::maya ALIAS OpenMaya)
add_library(zarvel::win32 ALIAS win32_layer)
