// The client handler tests' fixture: one handler whose emitter records
// what it emits, and one browser showing a tool page.
#ifndef ZARVEL_TESTS_SYSTEM_BRIDGE_CLIENT_HANDLER_FIXTURE_H_
#define ZARVEL_TESTS_SYSTEM_BRIDGE_CLIENT_HANDLER_FIXTURE_H_

#include "bridge/python_compat.h"

#include <gtest/gtest.h>

#include <QObject>
#include <QString>

#include <string>
#include <vector>

#include "bridge/client_handler.h"
#include "bridge/maya_bridge.h"
#include "include/cef_process_message.h"
#include "include/cef_v8.h"
#include "include/cef_values.h"
#include "support/fake_browser.h"

namespace client_handler_test {

// Sets up a client handler test around one handler, a frame at a fixed tool address and a browser
// that holds that frame. Record hooks lambdas onto three signals of the handler's emitter, so what
// the handler emits lands in one Emissions value for the test to inspect. TextMessage builds the
// single-string process messages a test can feed to the handler.
const char kToolPage[] = "client://zarvel/C:/tools/panel.zarvel/index.html";

using zarvel_test::FakeBrowser;
using zarvel_test::FakeFrame;

// Everything the handler's emitter sent, recorded on the emitting thread.
struct Emissions {
  std::vector<std::string> mel;
  std::vector<std::string> python;
  std::vector<int> callback_ids;
  std::vector<CefRefPtr<CefListValue>> callback_lists;
  std::vector<bool> mel_null;

  // mel_null is left out because it runs parallel to mel: one MEL emission adds an entry to both
  // but counts once.
  size_t Total() const {
    return mel.size() + python.size() + callback_ids.size();
  }
};

// The connections name no receiver object, so Qt runs the lambdas directly inside the emit. They
// write through `out` without a lock, and `out` must outlive the emissions.
inline void Record(MayaBridgeSignals* sender, Emissions* out) {
  QObject::connect(sender, &MayaBridgeSignals::execute_maya_mel,
                   [out](QString text) {
                     out->mel.push_back(text.toStdString());
                     // toStdString gives "" for a null QString as well as for an empty one, so the
                     // difference is kept here.
                     out->mel_null.push_back(text.isNull());
                   });
  QObject::connect(sender, &MayaBridgeSignals::execute_maya_python,
                   [out](QString text) {
                     out->python.push_back(text.toStdString());
                   });
  QObject::connect(sender, &MayaBridgeSignals::execute_python_callback,
                   [out](int id, CefListValueWrapper wrapper) {
                     out->callback_ids.push_back(id);
                     out->callback_lists.push_back(wrapper.list);
                   });
}

inline CefRefPtr<CefProcessMessage> TextMessage(const std::string& name,
                                         const CefString& text) {
  CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create(name);
  message->GetArgumentList()->SetString(0, text);
  return message;
}

class ClientHandlerTest : public ::testing::Test {
 protected:
  ClientHandlerTest()
      : handler(new CefZarvelClientHandler()),
        frame(new FakeFrame(kToolPage)),
        browser(new FakeBrowser(7, frame)) {
    // The constructor body runs after all members are initialised, so `emitted` already exists
    // when its address is handed out.
    Record(handler->bridge_signals, &emitted);
  }

  CefRefPtr<CefZarvelClientHandler> handler;
  CefRefPtr<FakeFrame> frame;
  CefRefPtr<FakeBrowser> browser;
  Emissions emitted;
};

}  // namespace client_handler_test

#endif  // ZARVEL_TESTS_SYSTEM_BRIDGE_CLIENT_HANDLER_FIXTURE_H_
