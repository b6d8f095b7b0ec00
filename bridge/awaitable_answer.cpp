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
import contextlib
import sys

import cef_zarvel

# How often a call still running looks whether the page that asked is gone
# (nothing tells the host's main thread when a page goes).
WATCH_SECONDS = 0.1

NO_LOOP = ("maya.invoke: '%s' suspended to wait for something, and no "
           "asyncio event loop is set on the host's main thread: return a "
           "cef_zarvel.Deferred and settle it later, or run an asyncio event "
           "loop on the main thread (qasync runs one with Qt's)")


def answer_later(name, awaitable):
    """A Deferred answering the call of |name| with what |awaitable| gives.
    Runs it at once up to its first suspension; the rest runs on the loop."""
    deferred = cef_zarvel.Deferred()
    if isinstance(awaitable, collections.abc.Coroutine):
        coroutine = awaitable
    else:
        coroutine = _awaiting(awaitable)
    loop = _host_loop()
    with _running(loop):
        try:
            signal = coroutine.send(None)
        except StopIteration as stop:
            _resolve(name, deferred, stop.value)
            return deferred
        except BaseException as error:
            deferred.reject(error)
            return deferred
        if loop is None:
            coroutine.close()
            deferred.reject(RuntimeError(NO_LOOP % name))
            return deferred
    task = asyncio.ensure_future(_Started(coroutine, signal), loop=loop)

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


def _host_loop():
    """This thread's asyncio event loop: the running one (qasync runs its
    loop around Qt's), else the one set with asyncio.set_event_loop; None
    when there is none or it is closed."""
    loop = asyncio._get_running_loop()
    if loop is None and sys.version_info >= (3, 14):
        try:
            loop = asyncio.get_event_loop()
        except RuntimeError:
            pass
    elif loop is None:
        # get_event_loop() would make one on the main thread when none is
        # set: read what was set instead.
        policy = asyncio.get_event_loop_policy()
        loop = getattr(getattr(policy, "_local", None), "_loop", None)
    return None if loop is None or loop.is_closed() else loop


@contextlib.contextmanager
def _running(loop):
    """The first steps see |loop| running, as the rest will. Without a loop,
    a stand-in that never runs: awaiting what needs a loop then suspends
    rather than failing in asyncio."""
    if asyncio._get_running_loop() is not None:
        yield
        return
    stand_in = asyncio.SelectorEventLoop() if loop is None else None
    asyncio._set_running_loop(loop or stand_in)
    try:
        yield
    finally:
        asyncio._set_running_loop(None)
        if stand_in is not None:
            stand_in.close()


class _Started(object):
    """A coroutine started by hand that yielded |signal|: awaiting this goes
    on with it from there, as `await coroutine` would have (PEP 380)."""

    def __init__(self, coroutine, signal):
        self._coroutine = coroutine
        self._signal = signal

    def __await__(self):
        coroutine, signal = self._coroutine, self._signal
        while True:
            try:
                sent = yield signal
            except GeneratorExit:
                coroutine.close()
                raise
            except BaseException as error:
                step, argument = coroutine.throw, error
            else:
                step, argument = coroutine.send, sent
            try:
                signal = step(argument)
            except StopIteration as stop:
                return stop.value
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
