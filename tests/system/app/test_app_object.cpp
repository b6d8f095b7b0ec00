// The application object as a counted runtime object: its handlers, its
// reference count, the extension registration in a renderer, and the
// native-function handler that keeps it alive.
#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/cef_zarvel_app.h"
#include "app/common/invoke_extension.h"
#include "app/common/maya_extension.h"
#include "app/renderer/v8_function_handler.h"
#include "include/testing/cef_v8_testing.h"

namespace {

// Counts its own destruction; otherwise the real application object.
class ObservedApp : public CefZarvelApp {
 public:
  explicit ObservedApp(int* destroyed) : destroyed_(destroyed) {}

 protected:
  ~ObservedApp() override { ++*destroyed_; }

 private:
  int* destroyed_;
};

class ObservedHandler : public V8FunctionHandler {
 public:
  ObservedHandler(CefRefPtr<CefZarvelApp> app, int* destroyed)
      : V8FunctionHandler(app), destroyed_(destroyed) {}

 protected:
  ~ObservedHandler() override { ++*destroyed_; }

 private:
  int* destroyed_;
};

// Clears the extension registry around each test that registers.
class ExtensionRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { cef_layer::testing::ClearRegisteredExtensions(); }
  void TearDown() override { cef_layer::testing::ClearRegisteredExtensions(); }
};

TEST(AppObjectTest, RenderProcessHandlerIsTheObjectItselfWithOneNewReference) {
  int destroyed = 0;
  CefRefPtr<CefZarvelApp> app = new ObservedApp(&destroyed);
  CefRenderProcessHandler* as_handler = app.get();
  ASSERT_TRUE(app->HasOneRef());

  CefRefPtr<CefRenderProcessHandler> first = app->GetRenderProcessHandler();
  EXPECT_EQ(first.get(), as_handler);
  EXPECT_FALSE(app->HasOneRef());
  CefRefPtr<CefRenderProcessHandler> second = app->GetRenderProcessHandler();
  EXPECT_EQ(second.get(), as_handler);

  // Each call added exactly one reference: dropping them one by one brings
  // the count back to the caller's own.
  first = nullptr;
  EXPECT_FALSE(app->HasOneRef());
  second = nullptr;
  EXPECT_TRUE(app->HasOneRef());

  // Through the CefApp base as the runtime sees it.
  CefRefPtr<CefApp> as_app = app.get();
  EXPECT_EQ(as_app->GetRenderProcessHandler().get(), as_handler);
  as_app = nullptr;
  EXPECT_TRUE(app->HasOneRef());
  app = nullptr;
  EXPECT_EQ(destroyed, 1);
}

TEST(AppObjectTest, OtherHandlersAndHooksKeepTheirDefaults) {
  for (bool opt_in : {false, true}) {
    CefRefPtr<CefZarvelApp> app = new CefZarvelApp(opt_in);
    EXPECT_EQ(app->disable_web_security(), opt_in);
    CefRefPtr<CefApp> as_app = app.get();
    // Its own browser-process handler: it hands the opt-in to children.
    EXPECT_EQ(as_app->GetBrowserProcessHandler().get(),
              static_cast<CefBrowserProcessHandler*>(app.get()));
    EXPECT_EQ(as_app->GetResourceBundleHandler().get(), nullptr);
    CefRefPtr<CefRenderProcessHandler> handler = app->GetRenderProcessHandler();
    EXPECT_EQ(handler->GetLoadHandler().get(), nullptr);
    EXPECT_FALSE(handler->OnBeforeNavigation(nullptr, nullptr, nullptr,
                                             NAVIGATION_LINK_CLICKED, false));
    EXPECT_FALSE(handler->OnProcessMessageReceived(
        nullptr, PID_BROWSER, CefProcessMessage::Create("ExecuteMayaMel")));
  }
  EXPECT_FALSE(CefRefPtr<CefZarvelApp>(new CefZarvelApp())->disable_web_security());
}

TEST(AppObjectTest, CountStartsAtZeroAndTheLastReleaseDestroys) {
  int destroyed = 0;
  CefZarvelApp* app = new ObservedApp(&destroyed);
  EXPECT_FALSE(app->HasOneRef());  // count 0
  app->AddRef();
  EXPECT_TRUE(app->HasOneRef());
  app->AddRef();
  EXPECT_FALSE(app->HasOneRef());
  EXPECT_FALSE(app->Release());
  EXPECT_TRUE(app->HasOneRef());
  EXPECT_EQ(destroyed, 0);
  EXPECT_TRUE(app->Release());
  EXPECT_EQ(destroyed, 1);
}

TEST(AppObjectTest, CountIsSharedByBothBasesAndSafeAcrossThreads) {
  int destroyed = 0;
  CefRefPtr<CefZarvelApp> app = new ObservedApp(&destroyed);
  CefApp* as_app = app.get();
  CefRenderProcessHandler* as_handler = app.get();
  std::atomic<bool> go(false);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      while (!go)
        std::this_thread::yield();
      for (int i = 0; i < 20000; ++i) {
        if (t % 2) {
          as_app->AddRef();
          as_handler->Release();
        } else {
          as_handler->AddRef();
          as_app->Release();
        }
      }
    });
  }
  go = true;
  for (std::thread& thread : threads)
    thread.join();
  EXPECT_EQ(destroyed, 0);
  EXPECT_TRUE(app->HasOneRef());
  app = nullptr;
  EXPECT_EQ(destroyed, 1);
}

TEST(AppObjectTest, HandlerKeepsTheApplicationAlive) {
  int app_destroyed = 0;
  int handler_destroyed = 0;
  CefRefPtr<CefZarvelApp> app = new ObservedApp(&app_destroyed);
  V8FunctionHandler* raw = new ObservedHandler(app, &handler_destroyed);
  EXPECT_FALSE(raw->HasOneRef());  // count 0 until the first reference
  CefRefPtr<CefV8Handler> handler = raw;
  EXPECT_TRUE(handler->HasOneRef());
  EXPECT_FALSE(app->HasOneRef());

  app = nullptr;
  EXPECT_EQ(app_destroyed, 0);
  handler->AddRef();
  EXPECT_FALSE(handler->Release());
  EXPECT_EQ(handler_destroyed, 0);
  handler = nullptr;
  EXPECT_EQ(handler_destroyed, 1);
  EXPECT_EQ(app_destroyed, 1);
}

TEST_F(ExtensionRegistryTest, WebKitInitializedRegistersTheMayaExtension) {
  int app_destroyed = 0;
  CefRefPtr<CefZarvelApp> app = new ObservedApp(&app_destroyed);
  app->GetRenderProcessHandler()->OnWebKitInitialized();

  std::vector<cef_layer::testing::RegisteredExtension> extensions =
      cef_layer::testing::GetRegisteredExtensions();
  ASSERT_EQ(extensions.size(), 2u);
  EXPECT_EQ(extensions[0].name.ToString(), "v8/maya");
  EXPECT_EQ(extensions[0].javascript_code.ToString(),
            std::string(zarvel::kMayaExtensionCode));
  ASSERT_TRUE(extensions[0].handler);
  EXPECT_NE(dynamic_cast<V8FunctionHandler*>(extensions[0].handler.get()),
            nullptr);
  // Second, so that it finds the object the first one makes.
  EXPECT_EQ(extensions[1].name.ToString(), "v8/maya_invoke");
  EXPECT_EQ(extensions[1].javascript_code.ToString(),
            std::string(zarvel::kInvokeExtensionCode));
  ASSERT_TRUE(extensions[1].handler);
  EXPECT_EQ(extensions[1].handler.get(),
            static_cast<CefV8Handler*>(app->invoke_handler().get()));

  // The registry's handler holds the application: it outlives the
  // creator's reference and goes with the handler.
  app = nullptr;
  EXPECT_EQ(app_destroyed, 0);
  cef_layer::testing::ClearRegisteredExtensions();
  EXPECT_EQ(app_destroyed, 0);  // |extensions| still holds the handler
  extensions.clear();
  EXPECT_EQ(app_destroyed, 1);
}

TEST_F(ExtensionRegistryTest, ContextCreatedDoesNothing) {
  CefRefPtr<CefZarvelApp> app = new CefZarvelApp();
  CefRefPtr<CefV8Context> context =
      cef_layer::testing::CreateContext(nullptr, nullptr);
  app->OnContextCreated(nullptr, nullptr, context);
  app->OnContextCreated(nullptr, nullptr, nullptr);
  EXPECT_TRUE(app->HasOneRef());
  EXPECT_TRUE(cef_layer::testing::GetRegisteredExtensions().empty());
  std::vector<CefString> keys;
  ASSERT_TRUE(context->GetGlobal()->GetKeys(keys));
  EXPECT_TRUE(keys.empty());
  cef_layer::testing::ReleaseContext(context);
}

}  // namespace
