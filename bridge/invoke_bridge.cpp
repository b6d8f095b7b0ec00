// Python first (through the compat header): Python.h must precede the
// standard headers.
#include "bridge/python_compat.h"

#include "bridge/invoke_bridge.h"

#include <memory>

#include "app/common/bridge_protocol.h"
#include "bridge/frame_documents.h"
#include "bridge/exposed_functions.h"
#include "bridge/maya_bridge.h"
#include "bridge/python_callbacks.h"
#include "common/function_task.h"
#include "include/cef_process_message.h"
#include "include/wrapper/cef_helpers.h"
#include "schemes/client_routes.h"

namespace zarvel {

namespace {

// A new reference to json.<function>, or null with an exception set.
PyObject* JsonFunction(const char* function) {
  PyObject* module = PyImport_ImportModule("json");
  if (!module)
    return nullptr;
  PyObject* found = PyObject_GetAttrString(module, function);
  Py_DECREF(module);
  return found;
}

// A new reference to the encode method of one encoder made once (json.dumps
// with options would make a new encoder per call): ASCII output, no NaN or
// infinities, no blanks. Null with an exception set when json fails.
PyObject* JsonEncode() {
  // Made under the interpreter lock, kept for the life of the process.
  static PyObject* encode = nullptr;
  if (!encode) {
    PyObject* encoder_type = JsonFunction("JSONEncoder");
    if (!encoder_type)
      return nullptr;
    PyObject* arguments = PyTuple_New(0);
    PyObject* options = Py_BuildValue("{s:O,s:(ss)}", "allow_nan", Py_False,
                                      "separators", ",", ":");
    PyObject* encoder = arguments && options
                            ? PyObject_Call(encoder_type, arguments, options)
                            : nullptr;
    Py_XDECREF(arguments);
    Py_XDECREF(options);
    Py_DECREF(encoder_type);
    if (!encoder)
      return nullptr;
    encode = PyObject_GetAttrString(encoder, "encode");
    Py_DECREF(encoder);
    if (!encode)
      return nullptr;
  }
  Py_INCREF(encode);
  return encode;
}

// The text of a str, unicode or bytes object as UTF-8; false otherwise.
bool Utf8FromPython(PyObject* text, std::string* utf8) {
  if (PyUnicode_Check(text)) {
    PyObject* bytes = PyUnicode_AsUTF8String(text);
    if (!bytes) {
      PyErr_Clear();
      return false;
    }
    const bool ok = Utf8FromPython(bytes, utf8);
    Py_DECREF(bytes);
    return ok;
  }
  if (PyBytes_Check(text)) {
    utf8->assign(PyBytes_AS_STRING(text),
                 static_cast<size_t>(PyBytes_GET_SIZE(text)));
    return true;
  }
  return false;
}

}  // namespace

void TakeExceptionText(std::string* name, std::string* message) {
  PyObject* type = nullptr;
  PyObject* value = nullptr;
  PyObject* traceback = nullptr;
  PyErr_Fetch(&type, &value, &traceback);
  PyErr_NormalizeException(&type, &value, &traceback);
  *name = "Error";
  message->clear();
  if (type) {
    if (PyObject* type_name = PyObject_GetAttrString(type, "__name__")) {
      Utf8FromPython(type_name, name);
      Py_DECREF(type_name);
    }
  }
  if (value) {
    PyObject* text = PyObject_Str(value);
    if (text) {
      Utf8FromPython(text, message);
      Py_DECREF(text);
    }
  }
  PyErr_Clear();
  Py_XDECREF(type);
  Py_XDECREF(value);
  Py_XDECREF(traceback);
}

bool JsonFromPython(PyObject* value, std::string* json) {
  PyObject* encode = JsonEncode();
  if (!encode)
    return false;
  PyObject* text = PyObject_CallFunctionObjArgs(encode, value, nullptr);
  Py_DECREF(encode);
  if (!text)
    return false;
  const bool ok = Utf8FromPython(text, json);
  Py_DECREF(text);
  if (!ok) {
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

PyObject* PythonFromJson(const std::string& json) {
  // Looked up once (an import per call costs more than a small call's
  // decoding), under the interpreter lock, kept for the life of the process.
  static PyObject* cached_loads = nullptr;
  if (!cached_loads) {
    cached_loads = JsonFunction("loads");
    if (!cached_loads)
      return nullptr;
  }
  PyObject* loads = cached_loads;
  Py_INCREF(loads);
  PyObject* text = py::TextFromUtf8(json);
  PyObject* result =
      text ? PyObject_CallFunctionObjArgs(loads, text, nullptr) : nullptr;
  Py_XDECREF(text);
  Py_DECREF(loads);
  return result;
}

void SendInvokeAnswer(CefRefPtr<CefBrowser> browser,
                      int64 frame_id,
                      int request_id,
                      bool ok,
                      const std::string& text,
                      const std::string& error_name) {
  if (!browser)
    return;
  CefRefPtr<CefProcessMessage> message =
      CefProcessMessage::Create(kInvokeResultMessage);
  CefRefPtr<CefListValue> list = message->GetArgumentList();
  list->SetInt(0, request_id);
  list->SetDouble(1, static_cast<double>(frame_id));
  list->SetBool(2, ok);
  list->SetString(3, text);
  list->SetString(4, error_name);
  // The runtime takes it from any thread (it goes on from its UI thread).
  browser->SendProcessMessage(PID_RENDERER, message);
}

void SendEvent(CefRefPtr<CefBrowser> browser,
               const std::string& event,
               const std::string& json) {
  if (!browser)
    return;
  CefRefPtr<CefProcessMessage> message =
      CefProcessMessage::Create(kEmitMessage);
  CefRefPtr<CefListValue> list = message->GetArgumentList();
  list->SetString(0, event);
  list->SetString(1, json);
  browser->SendProcessMessage(PID_RENDERER, message);
}

bool EmitInvoke(MayaBridgeSignals* sender,
                CefRefPtr<CefBrowser> browser,
                CefRefPtr<CefListValue> arguments) {
  if (!sender || !browser || !arguments || arguments->GetSize() < 4 ||
      arguments->GetType(0) != VTYPE_INT ||
      arguments->GetType(1) != VTYPE_STRING ||
      arguments->GetType(2) != VTYPE_STRING ||
      arguments->GetType(3) != VTYPE_DOUBLE) {
    return false;
  }
  std::shared_ptr<InvokeRequest> request(new InvokeRequest());
  request->browser = browser;
  request->frame_id = static_cast<int64>(arguments->GetDouble(3));
  request->request_id = arguments->GetInt(0);
  // Second check after the renderer's: the asking frame and the top page
  // are client pages.
  CefRefPtr<CefFrame> frame = browser->GetFrame(request->frame_id);
  CefRefPtr<CefFrame> main_frame = browser->GetMainFrame();
  if (!frame || !main_frame || !IsPrivilegedPage(frame->GetURL().ToString()) ||
      !IsPrivilegedPage(main_frame->GetURL().ToString())) {
    SendInvokeAnswer(browser, request->frame_id, request->request_id, false,
                     "maya.invoke is only available to client pages", "Error");
    return true;
  }
  request->document = FrameDocuments::Get().Current(
      browser->GetIdentifier(), request->frame_id);
  request->name = arguments->GetString(1).ToString();
  request->json = arguments->GetString(2).ToString();
  if (request->json.size() > kMaxJsonPayloadBytes) {
    SendInvokeAnswer(browser, request->frame_id, request->request_id, false,
                     "maya.invoke: the arguments' JSON text is larger than "
                     "64 MiB",
                     "RangeError");
    return true;
  }
  Q_EMIT sender->execute_maya_invoke(InvokeRequestWrapper(request));
  return true;
}

}  // namespace zarvel

void MayaBridgeSingleton::expose(const std::string& name, PyObject* callable) {
  GilGuard gil;
  namespace bp = boost::python;
  exposed->Expose(name, bp::object(bp::handle<>(bp::borrowed(callable))));
}

void MayaBridgeSingleton::unexpose(const std::string& name) {
  GilGuard gil;
  exposed->Unexpose(name);
}

void MayaBridgeSingleton::execute_maya_invoke(InvokeRequestWrapper request) {
  if (!request.request)
    return;
  const InvokeRequest& call = *request.request;
  // Nobody waits for the answer of a document that is gone: drop the call
  // before it costs the host anything.
  if (call.browser &&
      !zarvel::FrameDocuments::Get().IsCurrent(call.browser->GetIdentifier(),
                                               call.frame_id, call.document))
    return;
  bool ok = false;
  std::string text;
  std::string error_name;
  {
    GilGuard gil;
    if (!gil.locked()) {
      zarvel::SendInvokeAnswer(call.browser, call.frame_id, call.request_id,
                               false, "the host's Python is not running",
                               "Error");
      return;
    }
    // The copy is our own reference: the function may unexpose itself as it
    // runs.
    boost::python::object function;
    if (!exposed->Find(call.name, &function)) {
      error_name = "ReferenceError";
      text = "maya.invoke: no host function is exposed as '" + call.name + "'";
    } else {
      namespace bp = boost::python;
      // A null handle where Python failed: its exception stays set for
      // TakeExceptionText.
      bp::handle<> arguments(bp::allow_null(zarvel::PythonFromJson(call.json)));
      bp::handle<> tuple;
      if (arguments && PyList_Check(arguments.get()))
        tuple = bp::handle<>(bp::allow_null(PyList_AsTuple(arguments.get())));
      else if (arguments)
        PyErr_SetString(PyExc_TypeError,
                        "maya.invoke: the arguments are not a JSON array");
      bp::handle<> result;
      if (tuple) {
        result = bp::handle<>(bp::allow_null(
            PyObject_Call(function.ptr(), tuple.get(), nullptr)));
      }
      if (result) {
        if (zarvel::JsonFromPython(result.get(), &text)) {
          ok = true;
        } else {
          zarvel::TakeExceptionText(&error_name, &text);
          text = "maya.invoke: the result of '" + call.name +
                 "' cannot be sent as JSON: " + text;
        }
      } else {
        zarvel::TakeExceptionText(&error_name, &text);
      }
    }
  }
  zarvel::SendInvokeAnswer(call.browser, call.frame_id, call.request_id, ok,
                           text, error_name);
}
