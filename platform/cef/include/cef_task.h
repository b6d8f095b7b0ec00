// Work items and the runtime's named threads that run them.
#ifndef CEF_INCLUDE_CEF_TASK_H_
#define CEF_INCLUDE_CEF_TASK_H_
#pragma once

#include "include/cef_base.h"

typedef cef_thread_id_t CefThreadId;

class CefTask : public virtual CefBaseRefCounted {
 public:
  virtual void Execute() = 0;
};

// Posts tasks to one runtime thread.
class CefTaskRunner : public virtual CefBaseRefCounted {
 public:
  // Null when the calling thread is not a runtime thread.
  static CefRefPtr<CefTaskRunner> GetForCurrentThread();
  // Null for thread ids this runtime does not run.
  static CefRefPtr<CefTaskRunner> GetForThread(CefThreadId threadId);

  // True when both post to the same thread.
  virtual bool IsSame(CefRefPtr<CefTaskRunner> that) = 0;
  virtual bool BelongsToCurrentThread() = 0;
  virtual bool BelongsToThread(CefThreadId threadId) = 0;
  virtual bool PostTask(CefRefPtr<CefTask> task) = 0;
  virtual bool PostDelayedTask(CefRefPtr<CefTask> task, int64 delay_ms) = 0;
};

// True only when called on the runtime thread |threadId|.
bool CefCurrentlyOn(CefThreadId threadId);

// Queues |task| on runtime thread |threadId|; tasks posted to one thread run
// in posting order. False when that thread is not running.
bool CefPostTask(CefThreadId threadId, CefRefPtr<CefTask> task);

bool CefPostDelayedTask(CefThreadId threadId,
                        CefRefPtr<CefTask> task,
                        int64 delay_ms);

#endif  // CEF_INCLUDE_CEF_TASK_H_
