// Python first (through the compat header): Python.h must precede the
// standard headers.
#include "bridge/python_compat.h"

#include "bridge/invoke_bridge.h"

#include "bridge/awaitable_answer.h"
#include "bridge/deferred_answer.h"
#include "bridge/exposed_functions.h"
#include "bridge/maya_bridge.h"
#include "bridge/python_callbacks.h"
#include "bridge/view_functions.h"
#include "common/function_task.h"
#include "include/cef_process_message.h"
#include "include/wrapper/cef_helpers.h"
#include "schemes/client_routes.h"

namespace zarvel {

namespace bp = boost::python;

namespace {

// json.<function>; null with an exception set.
bp::handle<> JsonFunction(const char* function) {
  bp::handle<> module = py::Owned(PyImport_ImportModule("json"));
  return module ? py::Owned(PyObject_GetAttrString(module.get(), function))
                : bp::handle<>();
}

// The encode method of one encoder made once (json.dumps with options
// makes a new encoder per call): ASCII output, no NaN or infinities, no
// blanks. Borrowed; null with an exception set when json fails.
PyObject* JsonEncode() {
  // Never released, by hand: a static handle would release it after the
  // interpreter has gone. Made and read under the interpreter lock.
  static PyObject* encode = nullptr;
  if (!encode) {
    bp::handle<> encoder_type = JsonFunction("JSONEncoder");
    bp::handle<> arguments = py::Owned(PyTuple_New(0));
    bp::handle<> options =
        py::Owned(Py_BuildValue("{s:O,s:(ss)}", "allow_nan", Py_False,
                              "separators", ",", ":"));
    bp::handle<> encoder =
        encoder_type && arguments && options
            ? py::Owned(PyObject_Call(encoder_type.get(), arguments.get(),
                                    options.get()))
            : bp::handle<>();
    if (!encoder)
      return nullptr;
    encode = PyObject_GetAttrString(encoder.get(), "encode");
  }
  return encode;
}

// json.loads, looked up once (an import per call costs more than a small
// call's decoding). Borrowed and never released, like JsonEncode's.
PyObject* JsonLoads() {
  static PyObject* loads = nullptr;
  if (!loads)
    loads = JsonFunction("loads").release();
  return loads;
}

// json.loads(|json|); null with an exception set.
bp::handle<> PythonFromJson(const std::string& json) {
  PyObject* loads = JsonLoads();
  bp::handle<> text = loads ? py::Owned(py::TextFromUtf8(json)) : bp::handle<>();
  return text ? py::Owned(PyObject_CallFunctionObjArgs(loads, text.get(),
                                                     nullptr))
              : bp::handle<>();
}

// The text of a str, unicode or bytes object as UTF-8; false otherwise.
bool Utf8FromPython(PyObject* text, std::string* utf8) {
  if (PyUnicode_Check(text)) {
    bp::handle<> bytes = py::Owned(PyUnicode_AsUTF8String(text));
    if (!bytes) {
      PyErr_Clear();
      return false;
    }
    return Utf8FromPython(bytes.get(), utf8);
  }
  if (PyBytes_Check(text)) {
    utf8->assign(PyBytes_AS_STRING(text),
                 static_cast<size_t>(PyBytes_GET_SIZE(text)));
    return true;
  }
  return false;
}

// What the page gets for the call: the result's JSON, or an error.
// Calls |function| and gives the answer in |answer|; false when the
// function returned a Deferred (or, on Python 3, an awaitable) that now
// holds the call, to answer later.
bool Run(const PageCall<InvokeCall>& page_call,
         const bp::object& function,
         InvokeAnswer* result_answer) {
  const InvokeCall& call = page_call.arguments;
  InvokeAnswer& answer = *result_answer;
  answer.request_id = call.request_id;
  answer.frame_id = call.frame_id;
  bp::handle<> arguments = PythonFromJson(call.json);
  bp::handle<> tuple;
  if (arguments && PyList_Check(arguments.get())) {
    tuple = py::Owned(PyList_AsTuple(arguments.get()));
  } else if (arguments) {
    PyErr_SetString(PyExc_TypeError,
                    "maya.invoke: the arguments are not a JSON array");
  }
  bp::handle<> result =
      tuple ? py::Owned(PyObject_Call(function.ptr(), tuple.get(), nullptr))
            : bp::handle<>();
  // Python 3: an awaitable answers through a Deferred of its own.
  if (result && IsAwaitable(result.get()))
    result = DeferredFromAwaitable(call.name, result.get());
  if (result) {
    bp::object returned(result);
    bp::extract<DeferredAnswer&> deferred(returned);
    if (deferred.check()) {
      if (deferred().Attach(page_call))
        return false;
      answer.error_name = "Error";
      answer.text = "maya.invoke: '" + call.name +
                    "' returned a Deferred that answers another call";
      return true;
    }
  }
  if (!result) {
    TakeExceptionText(&answer.error_name, &answer.text);
  } else if (JsonFromPython(result.get(), &answer.text)) {
    answer.ok = true;
  } else {
    TakeExceptionText(&answer.error_name, &answer.text);
    answer.text = "maya.invoke: the result of '" + call.name +
                  "' cannot be sent as JSON: " + answer.text;
  }
  return true;
}

InvokeAnswer Refusal(const InvokeCall& call,
                     const std::string& name,
                     const std::string& message) {
  InvokeAnswer answer;
  answer.request_id = call.request_id;
  answer.frame_id = call.frame_id;
  answer.error_name = name;
  answer.text = message;
  return answer;
}

}  // namespace

void TakeExceptionText(std::string* name, std::string* message) {
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* traceback = nullptr;
  PyErr_Fetch(&type, &value, &traceback);
  PyErr_NormalizeException(&type, &value, &traceback);
  // Owned from here on; a null part is allowed.
  const bp::handle<> owned_type(bp::allow_null(type));
  const bp::handle<> owned_value(bp::allow_null(value));
  const bp::handle<> owned_traceback(bp::allow_null(traceback));
  *name = "Error";
  message->clear();
  if (type) {
    if (bp::handle<> type_name = py::Owned(PyObject_GetAttrString(type, "__name__")))
      Utf8FromPython(type_name.get(), name);
  }
  if (value) {
    if (bp::handle<> text = py::Owned(PyObject_Str(value)))
      Utf8FromPython(text.get(), message);
  }
  PyErr_Clear();
}

bool JsonFromPython(PyObject* value, std::string* json) {
  PyObject* encode = JsonEncode();
  if (!encode)
    return false;
  bp::handle<> text =
      py::Owned(PyObject_CallFunctionObjArgs(encode, value, nullptr));
  if (!text)
    return false;
  if (!Utf8FromPython(text.get(), json)) {
    PyErr_SetString(PyExc_TypeError, "json.dumps did not give text");
    return false;
  }
  if (json->size() > kMaxJsonPayloadBytes) {
    json->clear();
    PyErr_SetString(PyExc_ValueError,
                    "the JSON text is larger than 64 MiB (67108864 bytes)");
    return false;
  }
  return true;
}

void SendInvokeAnswer(CefRefPtr<CefBrowser> browser,
                      const InvokeAnswer& answer) {
  // The runtime takes it from any thread (it goes on from its UI thread).
  if (browser) {
    browser->SendProcessMessage(PID_RENDERER,
                                MakeMessage(kInvokeAnswerMessage, answer));
  }
}

void SendEvent(CefRefPtr<CefBrowser> browser,
               const std::string& event,
               const std::string& json) {
  HostEvent message;
  message.name = event;
  message.json = json;
  if (browser) {
    browser->SendProcessMessage(PID_RENDERER,
                                MakeMessage(kHostEventMessage, message));
  }
}

bool Admit(const PageCall<InvokeCall>& call) {
  CEF_REQUIRE_UI_THREAD();
  // Second check after the renderer's: the asking frame and the top page
  // are client pages.
  CefRefPtr<CefFrame> frame = call.browser->GetFrame(call.frame_id);
  CefRefPtr<CefFrame> main_frame = call.browser->GetMainFrame();
  if (!frame || !main_frame || !IsPrivilegedPage(frame->GetURL().ToString()) ||
      !IsPrivilegedPage(main_frame->GetURL().ToString())) {
    SendInvokeAnswer(call.browser,
                     Refusal(call.arguments, "Error",
                             "maya.invoke is only available to client pages"));
    return false;
  }
  if (call.arguments.json.size() > kMaxJsonPayloadBytes) {
    SendInvokeAnswer(call.browser,
                     Refusal(call.arguments, "RangeError",
                             "maya.invoke: the arguments' JSON text is larger "
                             "than 64 MiB"));
    return false;
  }
  return true;
}

bool AnswerInvoke(const PageCall<InvokeCall>& page_call,
                  const ViewFunctions* view,
                  InvokeAnswer* answer) {
  const InvokeCall& call = page_call.arguments;
  // Held already when the bridge's queue runs this; taken for other callers.
  GilGuard gil;
  if (!gil.locked()) {
    *answer = Refusal(call, "Error", "the host's Python is not running");
    return true;
  }
  // Our own reference: the function may unexpose itself as it runs.
  bp::object function;
  const bool found =
      (view && view->Find(call.name, &function)) ||
      MayaBridgeSingleton::instance()->exposed_functions().Find(call.name,
                                                                &function);
  if (!found) {
    *answer = Refusal(call, "ReferenceError",
                      "maya.invoke: no host function is exposed as '" +
                          call.name + "'");
    return true;
  }
  return Run(page_call, function, answer);
}

}  // namespace zarvel
