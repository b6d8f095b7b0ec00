# The page engine behind the CEF layer's browsers: WebKitGTK 4.1 on GTK 3,
# driven from the runtime's UI thread, plus the web-process extension module
# through which WebKit's web processes run the helper executable's own
# start-up path in the renderer role.
pkg_check_modules(CEF_ENGINE REQUIRED IMPORTED_TARGET webkit2gtk-4.1 gtk+-3.0)
# GLOBAL: the benchmarks build a bare extension of their own against it.
pkg_check_modules(CEF_ENGINE_WEBEXT REQUIRED IMPORTED_TARGET GLOBAL
  webkit2gtk-web-extension-4.1)

target_link_libraries(cef_layer PUBLIC PkgConfig::CEF_ENGINE X11::X11
  ${CMAKE_DL_LIBS})

# WebKit loads every module of one folder into each web process, so the
# extension lives alone in its own folder next to the helper executable.
set(CEF_LAYER_WEBEXT_DIR "${CMAKE_BINARY_DIR}/cef_layer_webext")
add_library(cef_layer_webext MODULE
  "${CMAKE_CURRENT_SOURCE_DIR}/webext/cef_layer_webext.c")
set_target_properties(cef_layer_webext PROPERTIES
  PREFIX "lib" C_VISIBILITY_PRESET hidden
  LIBRARY_OUTPUT_DIRECTORY "${CEF_LAYER_WEBEXT_DIR}")
target_link_libraries(cef_layer_webext PRIVATE
  PkgConfig::CEF_ENGINE_WEBEXT ${CMAKE_DL_LIBS})
# Fallback folder for the extension when none sits beside the helper.
target_compile_definitions(cef_layer PRIVATE
  CEF_LAYER_BUILD_WEBEXT_DIR="${CEF_LAYER_WEBEXT_DIR}")
# Whatever links the layer gets the extension built too.
add_dependencies(cef_layer cef_layer_webext)

# The helper executable must also be loadable into a web process, so that
# the extension can run its main() there (see webext/cef_layer_webext.c).
# glibc refuses to dlopen position-independent executables (their TLS and
# their calls are bound as an executable's), so the helper is linked as a
# shared object that the kernel can still start: the C start files give it
# its entry point and a .interp section names the dynamic loader.
execute_process(COMMAND "${CMAKE_C_COMPILER}" -print-file-name=Scrt1.o
  OUTPUT_VARIABLE CEF_LAYER_SCRT1 OUTPUT_STRIP_TRAILING_WHITESPACE)
set(CEF_LAYER_ELF_INTERP "")
find_program(CEF_LAYER_READELF NAMES readelf)
if(CEF_LAYER_READELF)
  execute_process(COMMAND "${CEF_LAYER_READELF}" --string-dump=.interp
      "${CMAKE_COMMAND}"
    OUTPUT_VARIABLE interp_dump ERROR_QUIET)
  string(REGEX MATCH "(/[^ \t\r\n]+)" interp_match "${interp_dump}")
  set(CEF_LAYER_ELF_INTERP "${CMAKE_MATCH_1}")
endif()
if(NOT CEF_LAYER_ELF_INTERP)
  set(CEF_LAYER_ELF_INTERP "/lib64/ld-linux-x86-64.so.2")
endif()
# The function below runs from other folders: keep what it needs global.
set(CEF_LAYER_ENGINE_SOURCE_DIR "${CMAKE_CURRENT_SOURCE_DIR}" CACHE INTERNAL "")
set(CEF_LAYER_SCRT1 "${CEF_LAYER_SCRT1}" CACHE INTERNAL "")
set(CEF_LAYER_ELF_INTERP "${CEF_LAYER_ELF_INTERP}" CACHE INTERNAL "")

function(cef_layer_loadable_helper target)
  if(NOT EXISTS "${CEF_LAYER_SCRT1}")
    message(WARNING "cef_layer: no Scrt1.o; ${target} stays a plain executable "
      "and web processes run without the helper")
    return()
  endif()
  target_sources(${target} PRIVATE
    "${CEF_LAYER_ENGINE_SOURCE_DIR}/webext/loadable_helper_interp.c")
  set_source_files_properties(
    "${CEF_LAYER_ENGINE_SOURCE_DIR}/webext/loadable_helper_interp.c"
    TARGET_DIRECTORY ${target}
    PROPERTIES COMPILE_DEFINITIONS "CEF_LAYER_ELF_INTERP=\"${CEF_LAYER_ELF_INTERP}\"")
  # -fPIC after CMake's -fPIE; calls inside the helper stay bound to its own
  # definitions when it is loaded next to other copies of common names.
  target_compile_options(${target} PRIVATE -fPIC)
  target_link_options(${target} PRIVATE -shared "${CEF_LAYER_SCRT1}"
    "LINKER:-e,_start" "LINKER:-Bsymbolic-functions")
endfunction()
