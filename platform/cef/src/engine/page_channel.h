// A socket pair between a view (the runtime's UI thread) and its page (the
// web process's main thread) that carries the layer's own messages: a name
// and GVariant parameters, in send order. WebKit's user messages take two
// extra thread hops in each process; a socket crossing costs about a tenth.
//
// Order against WebKit's own connection is the users' business, with one
// tool for it: a pause. The sender writes a pause numbered k into the
// socket and then tells the peer "resume k" through WebKit; the receiver
// delivers nothing past that pause until it has heard the resume, so all
// that WebKit carried before the resume is handled first.
//
// Threads: delivery, Drain, Resume and Close on the thread that opened the
// channel, whose GLib default main context delivers it (the UI thread, or
// the web process's main thread); Send, SendPause and open() on any thread,
// in the order the calls take. Owned through a shared pointer: an owner closes the channel
// before it goes (also from inside a delivery, which then ends there); a
// delivery in progress keeps the object alive until it returns.
#ifndef CEF_LAYER_SRC_ENGINE_PAGE_CHANNEL_H_
#define CEF_LAYER_SRC_ENGINE_PAGE_CHANNEL_H_

#include <glib.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace cef_layer {
namespace engine {

class PageChannel : public std::enable_shared_from_this<PageChannel> {
 public:
  // One message as it arrived; |parameters| may be null and lives only
  // during the call.
  typedef std::function<void(const char* name, GVariant* parameters)> Receiver;

  // A frame larger than this is taken as a broken peer: the channel closes.
  static const size_t kMaxFrameBytes = 512u << 20;

  // A connected pair for a view and its page, both ends non-blocking and
  // close-on-exec. False (errno kept) on failure.
  static bool MakePair(int* ours, int* theirs);

  // Takes |fd| and starts delivering what arrives to |receive|.
  static std::shared_ptr<PageChannel> Open(int fd, Receiver receive);

  ~PageChannel();
  PageChannel(const PageChannel&) = delete;
  PageChannel& operator=(const PageChannel&) = delete;

  // Queues |name| with |parameters| (a floating reference is sunk; may be
  // null) behind everything sent before. False once the channel is closed.
  bool Send(const char* name, GVariant* parameters);
  // Sends the next pause and returns its number (from 1).
  uint32_t SendPause();
  // The peer's resume |number| arrived: deliveries held at pauses up to it
  // go on, now.
  void Resume(uint32_t number);
  // Delivers what has arrived, up to a pause not yet resumed. Inside a
  // delivery it returns at once.
  void Drain();
  // Stops delivering and sending; the socket closes. Also when the peer
  // hangs up or breaks the format.
  void Close();

  bool open() const;

 private:
  PageChannel(int fd, Receiver receive);

  // Reads what the socket holds, up to a bound per call; false at its end.
  bool ReadSome();
  // Delivers complete frames until one is missing, held or the channel
  // closes.
  void DeliverFrames();
  // Under |send_mutex_|.
  void AppendLocked(const char* name, GVariant* parameters, bool* appended);
  void FlushLocked();
  void WatchInput(bool watch);
  void WatchOutput(bool watch);
  static gboolean OnReadable(gint fd, GIOCondition condition, gpointer data);
  static gboolean OnWritable(gint fd, GIOCondition condition, gpointer data);

  // Written on the owner's thread under |send_mutex_|.
  int fd_;
  const Receiver receive_;
  guint read_source_ = 0;  // owner's thread

  mutable std::mutex send_mutex_;
  guint write_source_ = 0;
  // A send failed: the peer is gone; the owner's thread closes the socket
  // when it reads the end.
  bool broken_ = false;
  // Bytes the socket has not taken yet, from |out_start_| on.
  std::string out_;
  size_t out_start_ = 0;
  uint32_t pauses_sent_ = 0;
  // Bytes read and not delivered yet: [in_start_, in_end_) of |in_|, which
  // only grows.
  std::vector<char> in_;
  size_t in_start_ = 0;
  size_t in_end_ = 0;
  // Owner's thread.
  uint32_t resumed_up_to_ = 0;
  // The pause that holds the delivery, or 0.
  uint32_t held_at_ = 0;
  bool draining_ = false;
};

}  // namespace engine
}  // namespace cef_layer

#endif  // CEF_LAYER_SRC_ENGINE_PAGE_CHANNEL_H_
