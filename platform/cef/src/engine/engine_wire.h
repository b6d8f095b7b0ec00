// What the browser process and WebKit's web processes say to each other:
// the names of the WebKit user messages, their GVariant parameter types, and
// the initialisation data handed to the web-process extension. Plain GLib,
// usable on both sides.
#ifndef CEF_LAYER_SRC_ENGINE_ENGINE_WIRE_H_
#define CEF_LAYER_SRC_ENGINE_ENGINE_WIRE_H_

#include <glib.h>

#include <functional>
#include <memory>
#include <string>

#include "include/cef_process_message.h"

namespace cef_layer {
namespace engine {
namespace wire {

// Extension initialisation data: (helper path, helper argv after argv[0],
// serialised OnRenderThreadCreated extra information).
constexpr const char kInitDataType[] = "(sasay)";

// Web page -> view. The page announces itself; the reply carries "(i)", the
// identifier of the browser the page belongs to, and the page's end of a
// channel (src/engine/page_channel.h) as its one descriptor. From then on
// the other messages travel through the channel, except the page's
// kFrameCommitted and kChannelResume, which must stay in order with
// WebKit's own.
constexpr const char kPageHello[] = "cef-layer.page-hello";
constexpr const char kBrowserIdType[] = "(i)";
// Both directions: a batch of CefProcessMessages, "ay": for each message in
// send order, u32 (little-endian) byte count, then its byte form.
constexpr const char kProcessMessages[] = "cef-layer.process-messages";
// Bounds of one batch; a message that alone exceeds the byte bound
// travels as a batch of its own.
constexpr size_t kMaxBatchBytes = 256 * 1024;
constexpr size_t kMaxBatchMessages = 1024;
// Web page -> view, through WebKit: the page's channel may deliver past its
// pause of this number ("(u)"; src/engine/page_channel.h).
constexpr const char kChannelResume[] = "cef-layer.channel-resume";
constexpr const char kChannelResumeType[] = "(u)";
// Web page -> view: a frame committed a document.
// (frame id, parent frame id or 0, is main, URL).
constexpr const char kFrameCommitted[] = "cef-layer.frame-committed";
constexpr const char kFrameCommittedType[] = "(ttbs)";
// View -> web page: run script in a frame (frame id, code, script URL, line).
constexpr const char kExecuteJavaScript[] = "cef-layer.execute-javascript";
constexpr const char kExecuteJavaScriptType[] = "(tssi)";
// Web page -> view: a console message of the page's main frame or one of
// its sub-frames (level as ConsoleLevelName gives it, text, source URL,
// line).
constexpr const char kConsoleMessage[] = "cef-layer.console-message";
constexpr const char kConsoleMessageType[] = "(sssu)";

// Keys of the a{sv} the web process attaches to a context menu.
constexpr const char kMenuFrameId[] = "frame-id";           // t
constexpr const char kMenuFrameUrl[] = "frame-url";         // s
constexpr const char kMenuIsMainFrame[] = "is-main-frame";  // b
constexpr const char kMenuSelection[] = "selection";        // s
constexpr const char kMenuEditable[] = "editable";          // b

// Messages collected for one kProcessMessages user message.
class MessageBatch {
 public:
  MessageBatch();
  ~MessageBatch();
  MessageBatch(MessageBatch&&) noexcept;
  MessageBatch& operator=(MessageBatch&&) noexcept;

  // Appends |message| in its byte form (taken now, so later changes by the
  // sender do not travel). False, and nothing appended, when it cannot be
  // serialised.
  bool Append(CefRefPtr<CefProcessMessage> message);
  // Appends the messages of |other|, already in byte form; |other| is
  // empty afterwards.
  void Join(MessageBatch&& other);

  size_t count() const { return count_; }
  size_t size() const { return bytes_ ? bytes_->size() : 0; }
  bool empty() const { return count_ == 0; }
  // Nothing more should join: flush now.
  bool Full() const {
    return count_ >= kMaxBatchMessages || size() >= kMaxBatchBytes;
  }
  // The last message made the batch pass the byte bound although others
  // came before it: it has to start a batch of its own.
  bool Overflows() const { return count_ > 1 && size() > kMaxBatchBytes; }
  // Moves the last message into a new batch.
  MessageBatch TakeLast();

  // The batch as a floating "ay" variant that owns the bytes (no copy);
  // the batch is empty afterwards.
  GVariant* Release();

 private:
  std::unique_ptr<std::string> bytes_;
  size_t count_ = 0;
  size_t last_start_ = 0;
};

// Calls |deliver| with each message of the kProcessMessages parameters
// |batch|, read-only and in order, until it returns false. False when
// |batch| is malformed: the messages before the damage are delivered, the
// rest are dropped.
bool ForEachMessage(
    GVariant* batch,
    const std::function<bool(CefRefPtr<CefProcessMessage>)>& deliver);

// Raw bytes to / from an "ay" variant.
GVariant* BytesToVariant(const std::string& bytes);
std::string BytesFromVariant(GVariant* bytes);

}  // namespace wire
}  // namespace engine
}  // namespace cef_layer

#endif  // CEF_LAYER_SRC_ENGINE_ENGINE_WIRE_H_
