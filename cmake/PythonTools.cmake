# The pure-Python package cef_zarvel_tools and the module's stub
# cef_zarvel.pyi, copied beside the built module so that one folder on
# PYTHONPATH (build/python) holds everything a host imports.
file(GLOB ZARVEL_TOOLS_SOURCES CONFIGURE_DEPENDS
  "${CMAKE_SOURCE_DIR}/python/cef_zarvel_tools/*.py"
  "${CMAKE_SOURCE_DIR}/python/cef_zarvel_tools/py.typed")
set(ZARVEL_PYTHON_DIR "${CMAKE_BINARY_DIR}/python")
set(ZARVEL_TOOLS_COPIES)
foreach(source ${ZARVEL_TOOLS_SOURCES} "${CMAKE_SOURCE_DIR}/python/cef_zarvel.pyi")
  file(RELATIVE_PATH relative "${CMAKE_SOURCE_DIR}/python" "${source}")
  set(copy "${ZARVEL_PYTHON_DIR}/${relative}")
  add_custom_command(OUTPUT "${copy}"
    COMMAND ${CMAKE_COMMAND} -E copy_if_different "${source}" "${copy}"
    DEPENDS "${source}" VERBATIM)
  list(APPEND ZARVEL_TOOLS_COPIES "${copy}")
endforeach()
add_custom_target(cef_zarvel_tools ALL DEPENDS ${ZARVEL_TOOLS_COPIES})

# Everything the demo host needs at run time, and nothing else: the module,
# the helper, the stand-in Maya's journal module and the Python package
# (the page engine's web extension comes with the layer the module links).
set(ZARVEL_DEMO_TARGETS cef_zarvel cef_zarvel_subprocess cef_zarvel_tools)
if(TARGET openmaya_journal)
  list(APPEND ZARVEL_DEMO_TARGETS openmaya_journal)
endif()
if(TARGET cef_layer_webext)
  list(APPEND ZARVEL_DEMO_TARGETS cef_layer_webext)
endif()
add_custom_target(zarvel_demo DEPENDS ${ZARVEL_DEMO_TARGETS})
