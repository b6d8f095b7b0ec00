// Python 3: an exposed function may be a coroutine function (async def) or
// return any other awaitable; the call is answered with what it gives, through
// a cef_zarvel.Deferred (deferred_answer.h), so the rules of its resolve and
// reject hold. The adapting is a small Python helper kept in
// awaitable_answer.cpp: a task of the asyncio loop running on the host's main
// thread; without one, a single step by hand, which answers only what
// finishes without suspending.
// Python 2.7 has no awaitables: nothing changes there.
#ifndef CEF_ZARVEL_BRIDGE_AWAITABLE_ANSWER_H_
#define CEF_ZARVEL_BRIDGE_AWAITABLE_ANSWER_H_

// Python first (through the compat header): Python.h must precede the
// standard headers.
#include "bridge/python_compat.h"

#include <string>

namespace zarvel {

// Whether |result| is awaitable (a coroutine, an asyncio future, an object
// with __await__); always false on Python 2.7.
bool IsAwaitable(PyObject* result);

// Host's main thread, interpreter lock held. A cef_zarvel.Deferred that
// answers the call of the function exposed as |name| with what |awaitable|
// gives: settled already when no loop is running (finished, raised, or
// suspended with nothing to resume it). Null, with a Python exception set,
// when the helper itself fails.
boost::python::handle<> DeferredFromAwaitable(const std::string& name,
                                              PyObject* awaitable);

}  // namespace zarvel

#endif  // CEF_ZARVEL_BRIDGE_AWAITABLE_ANSWER_H_
