// bridge/'s thread rules as they hold on a running runtime: the view's
// emitter goes with the UI thread whoever drops the handler, and a first
// use of the singleton on a runtime thread creates nothing.
// Python's include order rule: the interpreter's headers before any other.
#include "bridge/python_compat.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QObject>

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <thread>

#include "bridge/client_handler.h"
#include "bridge/maya_bridge.h"
#include "include/cef_app.h"
#include "support/runtime_tasks.h"

namespace {

// Runs |work| on the UI thread and waits; everything posted before it has
// run when this returns.
void RunOnUi(std::function<void()> work) {
  test_support::RunOn(TID_UI, work);
}

class RuntimeEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    CefSettings settings;
    settings.no_sandbox = 1;
    settings.multi_threaded_message_loop = 1;
    ASSERT_TRUE(CefInitialize(CefMainArgs(0, nullptr), settings, nullptr,
                              nullptr));
  }
  void TearDown() override { CefShutdown(); }
};

::testing::Environment* const runtime_environment =
    ::testing::AddGlobalTestEnvironment(new RuntimeEnvironment());

TEST(ClientHandlerThreads, EmitterIsDeletedOnTheUiThreadWhoeverDropsTheHandler) {
  // The handler is made on the UI thread, as the creation task makes it; the
  // host (here the test's thread) drops the last reference.
  CefRefPtr<CefZarvelClientHandler> handler = test_support::RunOn(TID_UI, [] {
    return CefRefPtr<CefZarvelClientHandler>(new CefZarvelClientHandler());
  });
  ASSERT_TRUE(handler);
  auto deleted_on_ui = std::make_shared<std::promise<bool>>();
  std::future<bool> deleted = deleted_on_ui->get_future();
  // Direct: Qt calls this on the deleting thread.
  MayaBridgeSignals* emitter = handler->bridge_signals;
  QObject::connect(
      emitter, &QObject::destroyed, emitter,
      [deleted_on_ui]() {
        deleted_on_ui->set_value(CefCurrentlyOn(TID_UI));
      },
      Qt::DirectConnection);
  handler = nullptr;
  RunOnUi([] {});
  ASSERT_EQ(deleted.wait_for(std::chrono::seconds(30)),
            std::future_status::ready);
  EXPECT_TRUE(deleted.get());
}

// In a process where the singleton does not exist yet: 0 when a first use
// on the UI thread creates nothing and a first use from another thread gives
// the application's thread the object; otherwise a bit per fault.
int FirstUseOfTheSingleton() {
  int argc = 1;
  char name[] = "host";
  char* argv[] = {name, nullptr};
  QCoreApplication application(argc, argv);
  int failure = 0;
  if (test_support::RunOn(TID_UI, [] { return MayaBridgeSingleton::instance(); }))
    failure |= 1;  // created on (and belonging to) the UI thread
  MayaBridgeSingleton* created = nullptr;
  std::thread other([&created] { created = MayaBridgeSingleton::instance(); });
  other.join();
  if (!created)
    failure |= 2;
  else if (created->thread() != application.thread())
    failure |= 4;
  if (MayaBridgeSingleton::instance() != created)
    failure |= 8;
  return failure;
}

TEST(SingletonThreadDeathTest, FirstUseOnARuntimeThreadCreatesNothing) {
  // "threadsafe" runs the test in a freshly started copy of this program.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(_exit(FirstUseOfTheSingleton()), ::testing::ExitedWithCode(0),
              "");
}

}  // namespace
