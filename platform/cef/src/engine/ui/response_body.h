// A response body on its way from the resource loader (IO thread) to WebKit
// (UI thread), streamed: WebKit reads through a GInputStream of ours while
// the handler still produces, and the loader is paused while a window of
// bytes waits unread, so memory per response does not grow with the body.
// The window bounds what the layer holds; WebKit passes what it reads on to
// the web process with no back-pressure of its own, and the WebKitGTK API
// does not say how far the page has got.
#ifndef CEF_LAYER_SRC_ENGINE_UI_RESPONSE_BODY_H_
#define CEF_LAYER_SRC_ENGINE_UI_RESPONSE_BODY_H_

#include <gio/gio.h>

#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "include/base/cef_ref_counted.h"
#include "src/scheme/resource_loader.h"

namespace cef_layer {
namespace engine {

class ResponseBody : public std::enable_shared_from_this<ResponseBody> {
 public:
  // Unread bytes at which the loader is paused; it reads on at half.
  static const int64_t kWindow = 1024 * 1024;

  ResponseBody();
  ~ResponseBody();
  ResponseBody(const ResponseBody&) = delete;
  ResponseBody& operator=(const ResponseBody&) = delete;

  // Any thread. The load that fills the body; cancelled at once if the
  // reader is already gone.
  void SetLoad(scoped_refptr<scheme::LoadHandle> load);

  // IO thread, from the loader's callbacks. |declared| is the handler's
  // claim (only compared against, never allocated from).
  void SetDeclaredLength(int64_t declared);
  // Whether the loader may read on.
  bool Append(const char* data, int size);
  // The body ended: cleanly when |failure| is empty (a body shorter than a
  // positive declared length still fails), otherwise with that message.
  void End(const std::string& failure);

  // A new stream reading this body (UI thread; the caller owns it).
  GInputStream* NewStream();
  // Nobody will read the body: drops what it holds and cancels the load.
  // Any thread.
  void Abandon();

 private:
  struct Read;
  struct Outcome;
  friend struct BodyStreamAccess;

  // Reader side (UI thread), called by the stream.
  void StartRead(GTask* task, void* buffer, gsize count);
  void OnCancelled(GTask* task);
  static gboolean OnWake(gpointer data);
  static gboolean OnCancelledSource(GCancellable* cancellable, gpointer task);

  // With |mutex_| held: completes the pending read if it can.
  bool TakeLocked(void* buffer, gsize count, Outcome* outcome);
  void ApplyOutcome(Outcome* outcome);
  void ReleaseLocked();
  // With |mutex_| held: a wake-up for a waiting read, if one is needed;
  // the caller attaches it after unlocking.
  GMainContext* WakeLocked();
  void PostWake(GMainContext* context);

  std::mutex mutex_;
  std::deque<std::string> chunks_;
  size_t front_offset_ = 0;  // bytes of chunks_.front() already read
  int64_t held_ = 0;         // unread bytes in chunks_
  int64_t received_ = 0;     // bytes appended in all
  int64_t declared_ = -1;
  bool loader_paused_ = false;
  bool ended_ = false;
  std::string failure_;     // why the body failed, once ended
  GIOErrorEnum failure_code_ = G_IO_ERROR_FAILED;
  bool reader_gone_ = false;  // cancelled or closed: nothing is kept
  scoped_refptr<scheme::LoadHandle> load_;
  std::unique_ptr<Read> read_;  // the read WebKit waits on
  bool wake_posted_ = false;    // a wake-up is on its way to the reader
};

}  // namespace engine
}  // namespace cef_layer

#endif  // CEF_LAYER_SRC_ENGINE_UI_RESPONSE_BODY_H_
