# The system's own code: five folders, two deliverables.
function(zarvel_sources out dir)
  file(GLOB found CONFIGURE_DEPENDS
    "${CMAKE_SOURCE_DIR}/${dir}/*.cpp" "${CMAKE_SOURCE_DIR}/${dir}/*.h")
  set(${out} ${found} PARENT_SCOPE)
endfunction()

function(zarvel_system_target target)
  set_target_properties(${target} PROPERTIES
    CXX_STANDARD ${ZARVEL_SYSTEM_CXX_STANDARD} CXX_STANDARD_REQUIRED ON)
  target_include_directories(${target} PUBLIC "${CMAKE_SOURCE_DIR}")
endfunction()

# app/ (by process role: the application object itself, common/, renderer/)
# and schemes/: one source set compiled into both deliverables.
zarvel_sources(APP_SOURCES app)
zarvel_sources(APP_COMMON_SOURCES app/common)
zarvel_sources(APP_RENDERER_SOURCES app/renderer)
list(APPEND APP_SOURCES ${APP_COMMON_SOURCES} ${APP_RENDERER_SOURCES})
zarvel_sources(SCHEME_SOURCES schemes)
zarvel_sources(COMMON_SOURCES common)
add_library(zarvel_shared STATIC ${APP_SOURCES} ${SCHEME_SOURCES} ${COMMON_SOURCES})
zarvel_system_target(zarvel_shared)
target_link_libraries(zarvel_shared PUBLIC zarvel::cef zarvel::win32)

# bridge/: the browser-process end of the page bridge (Qt meta-object code).
zarvel_sources(BRIDGE_SOURCES bridge)
add_library(zarvel_bridge STATIC ${BRIDGE_SOURCES})
zarvel_system_target(zarvel_bridge)
set_target_properties(zarvel_bridge PROPERTIES AUTOMOC ON)
target_link_libraries(zarvel_bridge PUBLIC
  zarvel_shared zarvel::cef zarvel::maya zarvel::python Qt5::Core)
# The host's Qt event-loop check for CefInitialize (Linux layer build only).
if(TARGET cef_layer_qt)
  target_link_libraries(zarvel_bridge PUBLIC cef_layer_qt)
endif()

# host/: the Python extension module.
zarvel_sources(HOST_SOURCES host)
add_library(cef_zarvel MODULE ${HOST_SOURCES})
zarvel_system_target(cef_zarvel)
target_link_libraries(cef_zarvel PRIVATE zarvel_bridge zarvel_shared zarvel::win32)
set_target_properties(cef_zarvel PROPERTIES PREFIX "")
if(WIN32)
  set_target_properties(cef_zarvel PROPERTIES SUFFIX ".pyd")
else()
  set_target_properties(cef_zarvel PROPERTIES
    SUFFIX ".so" CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON
    LIBRARY_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/python")
endif()

# subprocess/: the helper executable for renderer, GPU and utility processes.
zarvel_sources(SUBPROCESS_SOURCES subprocess)
if(WIN32)
  list(APPEND SUBPROCESS_SOURCES "${CMAKE_SOURCE_DIR}/subprocess/cef_zarvel_subprocess.manifest")
  add_executable(cef_zarvel_subprocess WIN32 ${SUBPROCESS_SOURCES})
else()
  add_executable(cef_zarvel_subprocess ${SUBPROCESS_SOURCES})
endif()
zarvel_system_target(cef_zarvel_subprocess)
target_link_libraries(cef_zarvel_subprocess PRIVATE zarvel_shared zarvel::cef)
# Layer build: WebKit's web processes load the helper (platform/cef/engine.cmake).
if(COMMAND cef_layer_loadable_helper)
  cef_layer_loadable_helper(cef_zarvel_subprocess)
endif()
