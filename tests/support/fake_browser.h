// Fake browser and frame for tests that need a CefBrowser or CefFrame
// without a running browser. Header-only.
#ifndef ZARVEL_TESTS_SUPPORT_FAKE_BROWSER_H_
#define ZARVEL_TESTS_SUPPORT_FAKE_BROWSER_H_

#include <string>
#include <vector>

#include "include/cef_browser.h"
#include "include/cef_frame.h"
#include "include/cef_process_message.h"

namespace zarvel_test {

// One ExecuteJavaScript call on a FakeFrame.
struct ScriptRun {
  std::string code;
  std::string url;
  int line;
};

// A frame at |url| that records the scripts run in it.
class FakeFrame : public CefFrame {
 public:
  explicit FakeFrame(const std::string& url,
                     CefRefPtr<CefBrowser> browser = nullptr,
                     bool main = true,
                     int64 id = 1)
      : url_(url), browser_(browser), main_(main), id_(id) {}
  bool IsValid() override { return true; }
  void Undo() override {}
  void Redo() override {}
  void Cut() override {}
  void Copy() override {}
  void Paste() override {}
  void Delete() override {}
  void SelectAll() override {}
  void ViewSource() override {}
  void GetSource(CefRefPtr<CefStringVisitor>) override {}
  void GetText(CefRefPtr<CefStringVisitor>) override {}
  void LoadRequest(CefRefPtr<CefRequest>) override {}
  void LoadURL(const CefString&) override {}
  void LoadString(const CefString&, const CefString&) override {}
  void ExecuteJavaScript(const CefString& code,
                         const CefString& script_url,
                         int start_line) override {
    runs.push_back({code.ToString(), script_url.ToString(), start_line});
  }
  bool IsMain() override { return main_; }
  bool IsFocused() override { return false; }
  CefString GetName() override { return CefString(); }
  int64 GetIdentifier() override { return id_; }
  CefRefPtr<CefFrame> GetParent() override { return nullptr; }
  CefString GetURL() override { return CefString(url_); }
  // The frame navigated (same frame, same script context in these tests).
  void SetURL(const std::string& url) { url_ = url; }
  CefRefPtr<CefBrowser> GetBrowser() override { return browser_; }
  CefRefPtr<CefV8Context> GetV8Context() override { return nullptr; }
  void VisitDOM(CefRefPtr<CefDOMVisitor>) override {}

  std::vector<ScriptRun> runs;

 private:
  std::string url_;
  CefRefPtr<CefBrowser> browser_;
  bool main_;
  int64 id_;
  IMPLEMENT_REFCOUNTING(FakeFrame);
};

// A browser with an optional host and main frame that counts reloads and
// sends no process messages.
class FakeBrowser : public CefBrowser {
 public:
  explicit FakeBrowser(int id, CefRefPtr<CefFrame> main_frame = nullptr)
      : id_(id), main_frame_(main_frame) {}
  FakeBrowser(int id,
              CefRefPtr<CefBrowserHost> host,
              CefRefPtr<CefFrame> main_frame)
      : id_(id), host_(host), main_frame_(main_frame) {}
  CefRefPtr<CefBrowserHost> GetHost() override { return host_; }
  bool CanGoBack() override { return false; }
  void GoBack() override {}
  bool CanGoForward() override { return false; }
  void GoForward() override {}
  bool IsLoading() override { return false; }
  void Reload() override { ++reloads; }
  void ReloadIgnoreCache() override {}
  void StopLoad() override {}
  int GetIdentifier() override { return id_; }
  bool IsSame(CefRefPtr<CefBrowser> that) override {
    return that.get() == this;
  }
  bool IsPopup() override { return false; }
  bool HasDocument() override { return true; }
  CefRefPtr<CefFrame> GetMainFrame() override { return main_frame_; }
  CefRefPtr<CefFrame> GetFocusedFrame() override { return nullptr; }
  CefRefPtr<CefFrame> GetFrame(int64) override { return nullptr; }
  CefRefPtr<CefFrame> GetFrame(const CefString&) override { return nullptr; }
  size_t GetFrameCount() override { return main_frame_ ? 1 : 0; }
  void GetFrameIdentifiers(std::vector<int64>&) override {}
  void GetFrameNames(std::vector<CefString>&) override {}
  bool SendProcessMessage(CefProcessId, CefRefPtr<CefProcessMessage>) override {
    return false;
  }

  int reloads = 0;

 private:
  int id_;
  CefRefPtr<CefBrowserHost> host_;
  CefRefPtr<CefFrame> main_frame_;
  IMPLEMENT_REFCOUNTING(FakeBrowser);
};

}  // namespace zarvel_test

#endif  // ZARVEL_TESTS_SUPPORT_FAKE_BROWSER_H_
