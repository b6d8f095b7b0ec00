# The interpreter and Boost.Python of a Linux build. Debian's Python 3 and
# its Boost.Python by default; with ZARVEL_PY27_PREFIX, a Python 2.7 prefix
# (the host application's interpreter, built by scripts/python27.sh) and the
# Boost.Python built for it in ZARVEL_PY27_BOOST_PYTHON (include/, lib/).
#
# Defines, for the rest of the tree:
#   zarvel_python_embed       headers and libpython (embedding, the module)
#   zarvel_python_extension   headers only (extension modules loaded by it)
#   zarvel_boost_python       Boost.Python for that interpreter
#   zarvel_python             what the system uses (zarvel::python)
#   ZARVEL_PYTHON_EXECUTABLE  the interpreter, ZARVEL_PYTHON_MAJOR 2 or 3
set(ZARVEL_PY27_PREFIX "" CACHE PATH
  "Linux: build against this Python 2.7 prefix instead of Debian's Python 3")
set(ZARVEL_PY27_BOOST_PYTHON "" CACHE PATH
  "Linux: Boost.Python built for ZARVEL_PY27_PREFIX (include/, lib/)")

add_library(zarvel_python_embed INTERFACE)
add_library(zarvel_python_extension INTERFACE)
add_library(zarvel_boost_python INTERFACE)

if(ZARVEL_PY27_BOOST_PYTHON AND NOT ZARVEL_PY27_PREFIX)
  message(FATAL_ERROR "ZARVEL_PY27_BOOST_PYTHON is set but ZARVEL_PY27_PREFIX "
    "is not (the python27 preset reads it from the environment)")
endif()

if(ZARVEL_PY27_PREFIX)
  set(_py27_include "${ZARVEL_PY27_PREFIX}/include/python2.7")
  set(_py27_library "${ZARVEL_PY27_PREFIX}/lib/libpython2.7.so")
  set(_bp_library "${ZARVEL_PY27_BOOST_PYTHON}/lib/libboost_python27.so")
  foreach(path "${_py27_include}/Python.h" "${_py27_library}"
          "${ZARVEL_PY27_PREFIX}/bin/python2.7"
          "${ZARVEL_PY27_BOOST_PYTHON}/include/boost/python.hpp" "${_bp_library}")
    if(NOT EXISTS "${path}")
      message(FATAL_ERROR "Python 2.7 build: ${path} does not exist "
        "(scripts/python27.sh builds both prefixes)")
    endif()
  endforeach()
  set(ZARVEL_PYTHON_EXECUTABLE "${ZARVEL_PY27_PREFIX}/bin/python2.7")
  set(ZARVEL_PYTHON_MAJOR 2)
  find_package(Boost REQUIRED)
  # System headers, as the imported Python 3 targets give them: their own
  # warnings are not ours.
  target_include_directories(zarvel_python_extension SYSTEM INTERFACE
    "${_py27_include}")
  target_link_libraries(zarvel_python_embed INTERFACE
    zarvel_python_extension "${_py27_library}" ${CMAKE_DL_LIBS})
  # Boost.Python's own headers ahead of Debian's, which are a newer release.
  target_include_directories(zarvel_boost_python SYSTEM BEFORE INTERFACE
    "${ZARVEL_PY27_BOOST_PYTHON}/include")
  target_link_libraries(zarvel_boost_python INTERFACE
    "${_bp_library}" Boost::headers zarvel_python_embed)
  message(STATUS "Python 2.7 build: ${ZARVEL_PY27_PREFIX}")
else()
  # Debian's interpreter, never the one first on PATH.
  set(Python3_EXECUTABLE /usr/bin/python3 CACHE FILEPATH "Python interpreter")
  find_package(Python3 REQUIRED COMPONENTS Interpreter Development)
  find_package(Boost REQUIRED COMPONENTS
    python${Python3_VERSION_MAJOR}${Python3_VERSION_MINOR})
  set(ZARVEL_PYTHON_EXECUTABLE "${Python3_EXECUTABLE}")
  set(ZARVEL_PYTHON_MAJOR 3)
  target_link_libraries(zarvel_python_embed INTERFACE Python3::Python)
  target_link_libraries(zarvel_python_extension INTERFACE Python3::Module)
  target_link_libraries(zarvel_boost_python INTERFACE
    Boost::python${Python3_VERSION_MAJOR}${Python3_VERSION_MINOR} Python3::Python)
endif()

add_library(zarvel_python INTERFACE)
target_link_libraries(zarvel_python INTERFACE zarvel_boost_python)
