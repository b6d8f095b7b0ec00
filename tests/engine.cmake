# Page-engine tests: their own helper executable (a tiny application's
# start-up path, loaded into WebKit's web processes like the project's
# helper) and XTest for simulated input.
add_executable(engine_test_helper
  "${CMAKE_CURRENT_SOURCE_DIR}/cpp/support/engine_helper_main.cc"
  "${CMAKE_CURRENT_SOURCE_DIR}/cpp/support/engine_app.cpp")
set_target_properties(engine_test_helper PROPERTIES CXX_STANDARD 17)
target_include_directories(engine_test_helper PRIVATE "${CMAKE_CURRENT_SOURCE_DIR}/cpp")
target_link_libraries(engine_test_helper PRIVATE cef_layer)
cef_layer_loadable_helper(engine_test_helper)

add_dependencies(zarvel_test_support engine_test_helper)
target_link_libraries(zarvel_test_support PUBLIC X11::Xtst)
target_compile_definitions(zarvel_test_support PUBLIC
  ZARVEL_ENGINE_TEST_HELPER="$<TARGET_FILE:engine_test_helper>")
