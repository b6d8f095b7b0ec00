/*
 * Tells documents apart by counting load starts per browser and per frame under one mutex.
 * LoadStarted() raises the counts, Current() copies them into a mark, and a later comparison with
 * fresh counts shows whether the document has changed.
 */
#include "bridge/frame_documents.h"

namespace zarvel {

FrameDocuments& FrameDocuments::Get() {
  // Never destroyed: queued calls may ask while the process exits.
  static FrameDocuments* documents = new FrameDocuments();
  return *documents;
}

FrameDocuments::Mark FrameDocuments::Current(int browser_id,
                                             int64_t frame_id) const {
  std::lock_guard<std::mutex> lock(mutex_);
  Mark mark;
  auto browser = browsers_.find(browser_id);
  if (browser == browsers_.end())
    return mark;
  mark.main_loads = browser->second.main_loads;
  auto frame = browser->second.frame_loads.find(frame_id);
  if (frame != browser->second.frame_loads.end())
    mark.frame_loads = frame->second;
  return mark;
}

void FrameDocuments::LoadStarted(int browser_id,
                                 int64_t frame_id,
                                 bool is_main) {
  std::lock_guard<std::mutex> lock(mutex_);
  Browser& browser = browsers_[browser_id];
  if (is_main) {
    ++browser.main_loads;
    // Frame counts may restart because main_loads has moved on: a mark of {1, 2} becomes {2, 0},
    // then {2, 1}.
    browser.frame_loads.clear();  // every frame's document went with it
  } else {
    ++browser.frame_loads[frame_id];
  }
}

void FrameDocuments::BrowserClosed(int browser_id) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Current() now gives {0, 0}, so a mark such as {3, 1} no longer matches.
  browsers_.erase(browser_id);
}

}  // namespace zarvel
