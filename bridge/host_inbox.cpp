// Python first (through the GIL guard's header): Python.h must precede the
// standard headers.
#include "bridge/python_callbacks.h"

#include "bridge/host_inbox.h"

#include "common/host_thread.h"

#include <QCoreApplication>
#include <QEvent>
#include <QThread>

#include <memory>
#include <utility>

namespace zarvel {

namespace {

QEvent::Type WakeEventType() {
  static const QEvent::Type type =
      static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

}  // namespace

// A slice well under one frame at 60 Hz.
const std::chrono::microseconds HostInbox::kDefaultSlice(8000);

HostInbox::HostInbox(QObject* parent, std::chrono::microseconds slice)
    : QObject(parent),
      slice_(slice),
      wake_posted_(false),
      taken_count_(0),
      drains_(0),
      woken_at_drain_(0) {}

// Never reached while work is queued in a running host: the bridge's inbox
// lives as long as the process. Whatever is still queued is dropped unrun.
HostInbox::~HostInbox() {}

void HostInbox::Post(std::function<void()> work, Needs needs) {
  bool wake;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    items_.push_back(Item{std::move(work), needs});
    wake = ClaimWakeLocked();
  }
  if (wake)
    PostWake();
}

size_t HostInbox::PendingForTesting() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return items_.size() + taken_count_.load();
}

bool HostInbox::ClaimWakeLocked() {
  if (wake_posted_)
    return false;
  wake_posted_ = true;
  return true;
}

void HostInbox::PostWake() {
  // Qt takes ownership of the event; posting is safe from any thread. A
  // drain that starts before the event arrives may serve its items first;
  // the event then finds nothing to do.
  QCoreApplication::postEvent(this, new QEvent(WakeEventType()));
}

bool HostInbox::event(QEvent* event) {
  if (event->type() != WakeEventType())
    return QObject::event(event);
  Drain();
  return true;
}

void HostInbox::EnsureWake() {
  // A wake-up this thread saw to is still on its way until the next drain
  // starts (that drain serves it).
  if (woken_at_drain_ == drains_)
    return;
  bool wake;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    wake = ClaimWakeLocked();
  }
  if (wake)
    PostWake();
  woken_at_drain_ = drains_;
}

void HostInbox::Drain() {
  ZARVEL_DCHECK(thread() == QThread::currentThread());
  {
    std::lock_guard<std::mutex> lock(mutex_);
    wake_posted_ = false;  // this wake-up is being served
  }
  ++drains_;
  const std::chrono::steady_clock::time_point end =
      std::chrono::steady_clock::now() + slice_;
  // Held across a run of Python work; dropped before other work and on
  // return. A guard taken while an outer drain (further up this stack)
  // holds one only counts up.
  std::unique_ptr<GilGuard> gil;
  bool ran_one = false;
  for (;;) {
    // At least one item per wake-up, so that a slow item cannot stall the
    // queue; then only while the slice lasts.
    const bool slice_over = ran_one && std::chrono::steady_clock::now() >= end;
    if (taken_.empty()) {
      bool wake = false;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (items_.empty())
          return;
        if (slice_over) {
          wake = ClaimWakeLocked();
        } else {
          taken_.swap(items_);
          taken_count_.store(taken_.size());
        }
      }
      if (slice_over) {
        if (wake)
          PostWake();
        return;
      }
    } else if (slice_over) {
      EnsureWake();
      return;
    }
    // Out of the queue before it runs: a nested loop inside it goes on
    // with the next item, not this one again. For that loop to go on at
    // all, a wake-up must be on its way while this item runs.
    Item item = std::move(taken_.front());
    taken_.pop_front();
    taken_count_.store(taken_.size());
    if (!taken_.empty())
      EnsureWake();
    if (item.needs == Needs::kPython) {
      if (!gil)
        gil.reset(new GilGuard());
    } else {
      gil.reset();
    }
    item.work();
    ran_one = true;
  }
}

}  // namespace zarvel
