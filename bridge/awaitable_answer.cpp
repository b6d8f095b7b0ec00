// Python first (through the compat header): Python.h must precede the
// standard headers.
#include "bridge/python_compat.h"

#include "bridge/awaitable_answer.h"

#include "common/host_thread.h"

namespace zarvel {

namespace bp = boost::python;

#if PY_MAJOR_VERSION >= 3

namespace {

// The helper is Python: what it does is said best in asyncio's terms. Compiled
// on first use, as the module _cef_zarvel_awaitables.
const char kHelperSource[] = R"py(
"""maya.invoke answers from awaitables (bridge/awaitable_answer.cpp)."""
import asyncio
import collections.abc

import cef_zarvel

# How often a call still running looks whether the page that asked is gone
# (nothing tells the host's main thread when a page goes).
WATCH_SECONDS = 0.1

NO_LOOP = ("maya.invoke: '%s' suspended to wait for something, and no "
           "asyncio event loop is running on the host's main thread: return "
           "a cef_zarvel.Deferred and settle it later, or run an asyncio "
           "event loop on the main thread (qasync runs one with Qt's)")


def answer_later(name, awaitable):
    """A Deferred answering the call of |name| with what |awaitable| gives:
    a task of the running loop, else settled after one step by hand."""
    deferred = cef_zarvel.Deferred()
    try:
        loop = asyncio.get_running_loop()
    except RuntimeError:
        _answer_without_loop(name, deferred, awaitable)
        return deferred
    task = asyncio.ensure_future(awaitable)

    def done(task):
        if task.cancelled():
            deferred.reject(asyncio.CancelledError(
                "maya.invoke: '%s' was cancelled" % name))
        elif task.exception() is not None:
            deferred.reject(task.exception())
        else:
            _resolve(name, deferred, task.result())

    def watch():
        if task.done():
            return
        if deferred.cancelled:
            task.cancel()
        else:
            loop.call_later(WATCH_SECONDS, watch)

    task.add_done_callback(done)
    loop.call_later(WATCH_SECONDS, watch)
    return deferred


def _answer_without_loop(name, deferred, awaitable):
    """One step: what finishes in it answers; what suspends cannot go on
    (nothing would resume it), so it is closed and the call rejected."""
    if isinstance(awaitable, collections.abc.Coroutine):
        coroutine = awaitable
    else:
        coroutine = _awaiting(awaitable)
    try:
        coroutine.send(None)
    except StopIteration as stop:
        _resolve(name, deferred, stop.value)
    except BaseException as error:
        deferred.reject(error)
    else:
        coroutine.close()
        deferred.reject(RuntimeError(NO_LOOP % name))


def _resolve(name, deferred, value):
    """Resolves with |value|; what json refuses rejects, as a plain
    function's result does."""
    try:
        deferred.resolve(value)
    except Exception as error:
        text = "maya.invoke: the result of '%s' cannot be sent as JSON: %s" % (
            name, error)
        try:
            refusal = type(error)(text)
        except Exception:
            refusal = TypeError(text)
        deferred.reject(refusal)


async def _awaiting(awaitable):
    return await awaitable
)py";

// _cef_zarvel_awaitables.answer_later. Borrowed and never released, by hand
// (a static handle would release it after the interpreter has gone); made
// and read under the interpreter lock. Null with an exception set.
PyObject* AnswerLater() {
  static PyObject* answer_later = nullptr;
  if (!answer_later) {
    bp::handle<> code = py::Owned(Py_CompileString(
        kHelperSource, "<cef_zarvel awaitable answers>", Py_file_input));
    bp::handle<> module = code ? py::Owned(PyImport_ExecCodeModule(
                                     "_cef_zarvel_awaitables", code.get()))
                               : bp::handle<>();
    if (!module)
      return nullptr;
    answer_later = PyObject_GetAttrString(module.get(), "answer_later");
  }
  return answer_later;
}

}  // namespace

bool IsAwaitable(PyObject* result) {
  const PyAsyncMethods* methods = Py_TYPE(result)->tp_as_async;
  return methods && methods->am_await;
}

bp::handle<> DeferredFromAwaitable(const std::string& name,
                                   PyObject* awaitable) {
  ZARVEL_DCHECK_HOST_THREAD();
  PyObject* answer_later = AnswerLater();
  bp::handle<> text =
      answer_later ? py::Owned(py::TextFromUtf8(name)) : bp::handle<>();
  return text ? py::Owned(PyObject_CallFunctionObjArgs(answer_later, text.get(),
                                                       awaitable, nullptr))
              : bp::handle<>();
}

#else  // Python 2.7: no awaitables.

bool IsAwaitable(PyObject*) {
  return false;
}

bp::handle<> DeferredFromAwaitable(const std::string&, PyObject*) {
  PyErr_SetString(PyExc_TypeError, "awaitables need Python 3");
  return bp::handle<>();
}

#endif

}  // namespace zarvel
