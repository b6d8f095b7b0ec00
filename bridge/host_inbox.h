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
// item leaves the queue before it runs. The drain takes what is queued in
// one go rather than item by item, so that a flood's posting thread and
// the host's thread do not contend for the queue's lock at every item.
#ifndef CEF_ZARVEL_BRIDGE_HOST_INBOX_H_
#define CEF_ZARVEL_BRIDGE_HOST_INBOX_H_

#include <QObject>

#include <atomic>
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
  // Under mutex_: true when no wake-up event is on its way yet, and one is
  // now owed; the caller then posts it with PostWake() once it has let go
  // of the lock (posting takes Qt's own lock and writes to the loop's
  // wake-up descriptor: not while the other thread may wait for mutex_).
  bool ClaimWakeLocked();
  void PostWake();

  // Before running an item with others still to come: makes sure that a
  // wake-up is on its way, so that a nested loop inside the item goes on
  // with them. Inbox thread.
  void EnsureWake();

  const std::chrono::microseconds slice_;
  mutable std::mutex mutex_;
  std::deque<Item> items_;    // guarded by mutex_
  bool wake_posted_;          // guarded by mutex_
  // Inbox thread only: items taken out of |items_| in one go and not run
  // yet, older than everything in |items_| (their count is readable from
  // any thread); how many drains have started, a nested one included; and
  // the count at which this thread last saw to a wake-up.
  std::deque<Item> taken_;
  std::atomic<size_t> taken_count_;
  unsigned drains_;
  unsigned woken_at_drain_;

  Q_DISABLE_COPY(HostInbox)
};

}  // namespace zarvel

#endif  // CEF_ZARVEL_BRIDGE_HOST_INBOX_H_
