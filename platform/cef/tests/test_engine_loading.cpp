// How WebKit's web processes get the renderer role: the helper executables
// can be loaded into another process and expose their own main() and the
// layer's attachment point; extension code gets its native declarations
// bound to the dispatcher. No display needed.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "src/engine/renderer/js_bridge.h"

namespace {

struct HelperCase {
  const char* name;
  const char* path;
};

class LoadableHelperTest : public ::testing::TestWithParam<HelperCase> {};

TEST_P(LoadableHelperTest, HelperLoadsAndExposesItsEntryPoints) {
  const HelperCase& helper = GetParam();
  // What the extension module does in a web process.
  void* handle = dlopen(helper.path, RTLD_NOW | RTLD_LOCAL);
  ASSERT_NE(handle, nullptr) << helper.name << ": " << dlerror();
  EXPECT_NE(dlsym(handle, "main"), nullptr);
  EXPECT_NE(dlsym(handle, "cef_layer_attach_web_process"), nullptr);
}

std::vector<HelperCase> Helpers() {
  std::vector<HelperCase> helpers = {{"tests", ZARVEL_ENGINE_TEST_HELPER}};
#ifdef ZARVEL_SUBPROCESS_PATH
  helpers.push_back({"project", ZARVEL_SUBPROCESS_PATH});
#endif
  return helpers;
}

INSTANTIATE_TEST_SUITE_P(Helpers, LoadableHelperTest,
                         ::testing::ValuesIn(Helpers()),
                         [](const ::testing::TestParamInfo<HelperCase>& info) {
                           return std::string(info.param.name);
                         });

TEST(LoadableHelperTest, AProgramThatIsNotLoadableIsRefused) {
  // Position-independent executables (like the tests themselves) are
  // refused by the loader; the extension reports this and pages still load.
  EXPECT_EQ(dlopen("/proc/self/exe", RTLD_NOW | RTLD_LOCAL), nullptr);
}

struct RewriteCase {
  const char* code;
  const char* expected;
  std::vector<std::string> names;  // as the dispatcher's table has them
};

class NativeDeclarationTest : public ::testing::TestWithParam<RewriteCase> {};

TEST_P(NativeDeclarationTest, DeclarationsBecomeDispatcherCalls) {
  std::vector<std::string> names;
  EXPECT_EQ(
      cef_layer::engine::RewriteNativeDeclarations(GetParam().code, 3, &names),
      GetParam().expected);
  EXPECT_EQ(names, GetParam().names);
  EXPECT_EQ(cef_layer::engine::RewriteNativeDeclarations(GetParam().code, 3),
            GetParam().expected);
}

// A declaration calls the dispatcher with the extension's index and its own
// position among the extension's declarations.
#define CALL(name, position)                                    \
  "function " name "(){return __cef_layer_native__(3," position \
  ",this,arguments,this===globalThis);}"

INSTANTIATE_TEST_SUITE_P(
    Cases,
    NativeDeclarationTest,
    ::testing::Values(
        RewriteCase{"native function f();", CALL("f", "0"), {"f"}},
        RewriteCase{"x.g = function() { native function g(); return g(); };",
                    "x.g = function() { " CALL("g", "0") " return g(); };",
                    {"g"}},
        RewriteCase{"native  function\n$a_1 ( ) ;native function b();",
                    CALL("$a_1", "0") CALL("b", "1"),
                    {"$a_1", "b"}},
        RewriteCase{"native function a(); native function b(); "
                    "native function a();",
                    CALL("a", "0") " " CALL("b", "1") " " CALL("a", "2"),
                    {"a", "b", "a"}},
        RewriteCase{"var native = 1; function f() {}",
                    "var native = 1; function f() {}",
                    {}}));

}  // namespace
