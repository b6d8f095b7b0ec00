// Which document each frame of each view shows, so that calls that answer
// can be dropped once the document that made them is gone: a page that
// queued thousands of maya.invoke calls and then navigated must not keep
// the host busy with them, nor make the next page's calls wait.
//
// A frame's document changes when the frame starts a load, and every
// frame's changes when the main frame starts one. A call remembers the
// document its frame showed when the call reached the browser process; a
// load starts only after the calls the old document sent, so a call is
// never taken for a newer document's.
#ifndef CEF_ZARVEL_BRIDGE_FRAME_DOCUMENTS_H_
#define CEF_ZARVEL_BRIDGE_FRAME_DOCUMENTS_H_

#include <cstdint>
#include <map>
#include <mutex>
#include <utility>

namespace zarvel {

class FrameDocuments {
 public:
  // What a call remembers; equal values mean the same document.
  struct Mark {
    uint64_t main_loads = 0;
    uint64_t frame_loads = 0;
    bool operator==(const Mark& other) const {
      return main_loads == other.main_loads &&
             frame_loads == other.frame_loads;
    }
  };

  static FrameDocuments& Get();

  // Any thread.
  Mark Current(int browser_id, int64_t frame_id) const;
  bool IsCurrent(int browser_id, int64_t frame_id, const Mark& mark) const {
    return Current(browser_id, frame_id) == mark;
  }

  // The runtime's UI thread: |frame_id| (the main frame when |is_main|)
  // started a load.
  void LoadStarted(int browser_id, int64_t frame_id, bool is_main);

  // The runtime's UI thread: the view closed. Its calls still queued
  // find their documents gone.
  void BrowserClosed(int browser_id);

 private:
  struct Browser {
    uint64_t main_loads = 0;
    std::map<int64_t, uint64_t> frame_loads;  // since the last main load
  };

  mutable std::mutex mutex_;
  std::map<int, Browser> browsers_;  // guarded by mutex_
};

}  // namespace zarvel

#endif  // CEF_ZARVEL_BRIDGE_FRAME_DOCUMENTS_H_
