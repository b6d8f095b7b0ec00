// The one queue through which the page bridge's work reaches the host's main
// thread: calls of every view, their answers' requests and page events, in
// the order they were posted.
//
// Why not one queued Qt call each: Qt runs every event posted before a pass
// of its loop in that one pass, so a page that floods the host kept the
// host's timers, input and painting waiting behind the whole backlog. Here
// a run of posts costs one wake-up event, and the main thread works through
// the queue in time slices: when a slice is used up, the drain posts its
// wake-up again and returns, and the host's event loop turns before the
// next slice. Work that needs Python runs with the interpreter lock taken
// once for a run of such work, not once per item.
//
// Threads: Post() from any thread; the work runs on the thread the inbox
// belongs to (the host's GUI thread), in posting order. A nested event loop
// inside one piece of work (a modal dialog opened by a Python callback)
// goes on with the queue, as queued Qt calls did: order is kept because an
// item leaves the queue before it runs.
#ifndef CEF_ZARVEL_BRIDGE_HOST_INBOX_H_
#define CEF_ZARVEL_BRIDGE_HOST_INBOX_H_

#include <QObject>

#include <chrono>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>

class QEvent;

namespace zarvel {

class HostInbox : public QObject {
 public:
  // Whether a piece of work calls into Python (and wants the lock held).
  enum class Needs { kNothing, kPython };

  // The host's event loop turns at least this often while work is queued.
  static const std::chrono::microseconds kDefaultSlice;

  explicit HostInbox(QObject* parent = nullptr,
                     std::chrono::microseconds slice = kDefaultSlice);
  ~HostInbox() override;

  // Any thread, its own included: queues the work behind everything posted
  // before.
  void Post(std::function<void()> work, Needs needs);

  // Items waiting; any thread.
  size_t PendingForTesting() const;

 protected:
  bool event(QEvent* event) override;

 private:
  struct Item {
    std::function<void()> work;
    Needs needs;
  };

  void Drain();
  // Posts the wake-up event unless one is already on its way; under mutex_.
  void WakeLocked();

  const std::chrono::microseconds slice_;
  mutable std::mutex mutex_;
  std::deque<Item> items_;    // guarded by mutex_
  bool wake_posted_;          // guarded by mutex_

  Q_DISABLE_COPY(HostInbox)
};

}  // namespace zarvel

#endif  // CEF_ZARVEL_BRIDGE_HOST_INBOX_H_
