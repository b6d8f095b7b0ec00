// A stand-in for the host process around the bridge: an embedded Python
// interpreter, a "main" thread running a real Qt event loop that owns the
// bridge singleton, and helpers to reach both from the test thread.
#ifndef ZARVEL_TESTS_SUPPORT_BRIDGE_HOST_H_
#define ZARVEL_TESTS_SUPPORT_BRIDGE_HOST_H_

// Python before the standard and Qt headers.
#include "bridge/python_callbacks.h"
#include "support/python_test.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <future>
#include <string>
#include <thread>

#include "bridge/maya_bridge.h"

// Test access to the singleton's callback counter and registry size.
class MayaBridgeSingletonPeer {
 public:
  static uint32_t NextCallbackId();
  static void SetNextCallbackId(uint32_t id);
  static size_t CallbackCount();
};

namespace bridge_test {

class BridgeHost {
 public:
  // Starts everything on first use: Python on the calling thread (the lock
  // released afterwards), then the main thread, which creates the
  // QCoreApplication and the bridge singleton before its event loop runs.
  static BridgeHost& Get();
  // Quits the event loop and joins the main thread; for the end of the run.
  static void Stop();

  std::thread::id main_thread_id() const { return main_thread_id_; }
  // pthread_self() of the main thread, as Python's threading.get_ident()
  // and the MEL journal report it.
  unsigned long main_thread_ident() const { return main_thread_ident_; }

  // Runs `task` on the main thread and waits for it. It runs once the
  // bridge's inbox is empty, so every bridge call queued before this one
  // has run by then.
  void RunOnMain(const std::function<void()>& task);
  // Queues `task` to the main thread and returns at once.
  void PostToMain(const std::function<void()>& task);

 private:
  BridgeHost() {}
  void Start();

  std::thread thread_;
  std::thread::id main_thread_id_;
  unsigned long main_thread_ident_ = 0;
};

// Stops the host at the end of a test program that used it.
class BridgeHostEnvironment : public ::testing::Environment {
 public:
  void TearDown() override { BridgeHost::Stop(); }
};

// Connects the bridge's signals to the singleton as every view does
// (through its inbox). Returns whether all held.
bool ConnectToSingleton(MayaBridgeSignals* sender);

// Runs `send` on a new thread (standing in for the runtime's UI thread)
// with a connected MayaBridgeSignals that lives on that thread, and joins it.
void EmitFromOtherThread(const std::function<void(MayaBridgeSignals&)>& send);

// Python helpers; each takes the interpreter lock itself. Source runs in
// __main__; an exception fails the current test and is described.
void RunPython(const std::string& source);
std::string PythonRepr(const std::string& expression);
long long PythonInt(const std::string& expression);
// str() of the expression's value, as UTF-8.
std::string PythonText(const std::string& expression);

// Replaces sys.stderr with a StringIO for its lifetime.
class PythonStderrCapture {
 public:
  PythonStderrCapture();
  ~PythonStderrCapture();
  std::string Text() const;
};

// Holds the main thread inside a posted task until the returned promise is
// set, so that everything queued meanwhile waits behind it.
std::promise<void> HoldMainThread();

// Calls the singleton's callback slot on the main thread and waits.
void CallOnMain(int callback_id, CefRefPtr<CefListValue> list);

}  // namespace bridge_test

#endif  // ZARVEL_TESTS_SUPPORT_BRIDGE_HOST_H_
