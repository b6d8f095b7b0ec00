/*
 * Lets page script call a native V8 handler and report what the renderer saw to the browser
 * process. On the browser side the application adds a switch to the child's command line and fills
 * a list for the renderer. On the renderer side it keeps a copy of that list and registers the
 * script extension, whose wrappers reach one handler that picks its action by function name. A
 * send call carries the switch, the list and details of the calling context back in a process
 * message, beside the converted page values.
 */
#include "support/engine_app.h"

#include <atomic>
#include <cstdio>
#include <string>
#include <thread>

#include "include/cef_command_line.h"
#include "include/cef_v8.h"

namespace engine_test {

namespace {

// Raised by OnWebKitInitialized and reported by each send, so a test can see that the callback ran
// before page script, and how often.
std::atomic<int> g_webkit_initialized{0};
// Null until OnRenderThreadCreated fills it; send reports an empty list in that case.
CefRefPtr<CefListValue> g_extra_info;

// The native name, not the wrapper's, is what Execute receives: receiverIsGlobal arrives as
// "receiver", makeFunction as "make_function". The two send wrappers use apply to pass on the
// receiver and any number of arguments, while the others pass a fixed set.
const char kExtensionCode[] = R"JS(
var enginetest;
if (!enginetest) enginetest = {};
(function() {
  enginetest.send = function() {
    native function send();
    return send.apply(this, arguments);
  };
  enginetest.send_from_thread = function() {
    native function send_from_thread();
    return send_from_thread.apply(this, arguments);
  };
  enginetest.echo = function(value) {
    native function echo();
    return echo(value);
  };
  enginetest.fail = function(message) {
    native function fail();
    return fail(message);
  };
  enginetest.call = function(fn) {
    native function call();
    return call(fn);
  };
  enginetest.declined = function() {
    native function declined();
    return declined();
  };
  enginetest.describe = function(indices, value) {
    native function describe();
    return describe(indices, value);
  };
  enginetest.elements = function(value, from) {
    native function elements();
    return elements(value, from);
  };
  enginetest.receiverIsGlobal = function() {
    native function receiver();
    return receiver();
  };
  enginetest.makeFunction = function() {
    native function make_function();
    return make_function();
  };
})();
)JS";

// A page value as a list entry; arrays nest, objects become dictionaries.
CefRefPtr<CefValue> ToValue(CefRefPtr<CefV8Value> value, int depth) {
  // The depth limit ends the recursion for an object that contains itself. The outermost value has
  // depth 0, so anything 65 levels down becomes null.
  CefRefPtr<CefValue> result = CefValue::Create();
  if (!value || depth > 64 || value->IsUndefined() || value->IsNull()) {
    result->SetNull();
  } else if (value->IsBool()) {
    // Asking ValueKind rather than IsInt keeps large unsigned values out of SetInt: 3000000000 is
    // "uint" there and goes on to the double branch, which holds it exactly.
    result->SetBool(value->GetBoolValue());
  } else if (std::string(ValueKind(value)) == "int") {
    result->SetInt(value->GetIntValue());
  } else if (value->IsDouble()) {
    result->SetDouble(value->GetDoubleValue());
  } else if (value->IsString()) {
    result->SetString(value->GetStringValue());
  } else if (value->IsArray()) {
    CefRefPtr<CefListValue> list = CefListValue::Create();
    // A hole in the array becomes a null entry, so later elements keep their index.
    for (int i = 0; i < value->GetArrayLength(); ++i)
      list->SetValue(i, ToValue(value->GetValue(i), depth + 1));
    result->SetList(list);
  } else if (value->IsObject() && !value->IsFunction()) {
    CefRefPtr<CefDictionaryValue> dictionary = CefDictionaryValue::Create();
    std::vector<CefString> keys;
    value->GetKeys(keys);
    for (const auto& key : keys)
      dictionary->SetValue(key, ToValue(value->GetValue(key), depth + 1));
    result->SetDictionary(dictionary);
  } else {
    // Functions end up here and are sent as the plain string "function"; the types list in send
    // tells them from a real string.
    result->SetString(ValueKind(value));
  }
  return result;
}

// Serves every native function of the extension and also the function it creates itself. Returning
// true means the call was handled, and setting the exception text as well makes it throw in the
// page.
class Handler : public CefV8Handler {
 public:
  bool Execute(const CefString& name,
               CefRefPtr<CefV8Value> object,
               const CefV8ValueList& arguments,
               CefRefPtr<CefV8Value>& retval,
               CefString& exception) override {
    CefRefPtr<CefV8Context> context = CefV8Context::GetCurrentContext();
    // send_from_thread: the same message, sent from a thread of its own
    // (joined before returning) rather than the renderer's main thread.
    if (name == "send" || name == "send_from_thread") {
      if (arguments.empty() || !arguments[0]->IsString()) {
        exception = "send needs a message name";
        return true;
      }
      CefRefPtr<CefProcessMessage> message =
          CefProcessMessage::Create(arguments[0]->GetStringValue());
      CefRefPtr<CefListValue> list = message->GetArgumentList();
      CefRefPtr<CefDictionaryValue> meta = CefDictionaryValue::Create();
      CefRefPtr<CefFrame> frame = context ? context->GetFrame() : nullptr;
      CefRefPtr<CefBrowser> browser = context ? context->GetBrowser() : nullptr;
      // Without a frame or browser the fields still exist, with an empty URL and the identifier
      // -1, so the browser side can read them unconditionally.
      meta->SetString("frame_url", frame ? frame->GetURL() : CefString());
      meta->SetBool("is_main", frame && frame->IsMain());
      meta->SetInt("browser_id", browser ? browser->GetIdentifier() : -1);
      CefRefPtr<CefCommandLine> command_line =
          CefCommandLine::GetGlobalCommandLine();
      meta->SetString("process_type", command_line->GetSwitchValue("type"));
      meta->SetString("switch_value",
                      command_line->GetSwitchValue(kRendererSwitch));
      // The copy keeps the global list intact for later sends, since adding a list to a dictionary
      // hands it over.
      meta->SetList("extra_info", g_extra_info ? g_extra_info->Copy()
                                               : CefListValue::Create());
      meta->SetInt("webkit_initialized", g_webkit_initialized.load());
      meta->SetBool("receiver_global",
                    context && object && object->IsSame(context->GetGlobal()));
      CefRefPtr<CefV8Context> entered = CefV8Context::GetEnteredContext();
      meta->SetBool("context_same", context && entered && context->IsSame(entered));
      // Children move into their parent when added: fill them first.
      CefRefPtr<CefListValue> types = CefListValue::Create();
      // Starting at 1 skips the message name and leaves slot 0 for the meta dictionary. For
      // send("m", 5, "a") the message holds [meta, 5, "a"] and types holds ["int", "string"].
      for (size_t i = 1; i < arguments.size(); ++i) {
        types->SetString(i - 1, ValueKind(arguments[i]));
        list->SetValue(i, ToValue(arguments[i], 0));
      }
      meta->SetList("types", types);
      list->SetDictionary(0, meta);
      bool sent = false;
      if (browser && name == "send") {
        sent = browser->SendProcessMessage(PID_BROWSER, message);
      } else if (browser) {
        // The join keeps the captured locals alive for as long as the thread uses them, and makes
        // its write to the result visible before it is read below.
        std::thread([&]() {
          sent = browser->SendProcessMessage(PID_BROWSER, message);
        }).join();
      }
      retval = CefV8Value::CreateBool(sent);
      return true;
    }
    if (name == "echo") {
      retval = arguments.empty() ? CefV8Value::CreateUndefined() : arguments[0];
      return true;
    }
    if (name == "fail") {
      exception = arguments.empty() ? CefString("failed")
                                    : arguments[0]->GetStringValue();
      return true;
    }
    if (name == "call") {
      if (arguments.empty() || !arguments[0]->IsFunction()) {
        exception = "call needs a function";
        return true;
      }
      CefV8ValueList call_arguments;
      call_arguments.push_back(CefV8Value::CreateString("from native"));
      // No receiver is named for the call, and whatever the function returns goes back to the page
      // as it is.
      retval = arguments[0]->ExecuteFunction(nullptr, call_arguments);
      return true;
    }
    if (name == "describe") {
      // "<length>|<index>:<kind or ->,..." for the indices asked about,
      // without walking the array.
      if (arguments.size() < 2 || !arguments[0]->IsArray() ||
          !arguments[1]->IsArray()) {
        exception = "describe needs a list of indices and an array";
        return true;
      }
      CefRefPtr<CefV8Value> array = arguments[1];
      std::string text = std::to_string(array->GetArrayLength()) + "|";
      for (int i = 0; i < arguments[0]->GetArrayLength(); ++i) {
        const int index = arguments[0]->GetValue(i)->GetIntValue();
        // Asking HasValue first separates a hole from a stored undefined, which would read
        // "undefined". For indices [0, 1] and the array [7, , "x"] the text is "3|0:int,1:-".
        text += (i ? "," : "") + std::to_string(index) + ":" +
                (array->HasValue(index) ? ValueKind(array->GetValue(index))
                                        : "-");
      }
      retval = CefV8Value::CreateString(text);
      return true;
    }
    if (name == "elements") {
      // "<length - from>|<element>,..." from index |from| on: "-" for a
      // hole, else the kind, and for numbers the value as well.
      if (arguments.size() < 2 || !arguments[0]->IsArray()) {
        exception = "elements needs an array and a start";
        return true;
      }
      CefRefPtr<CefV8Value> array = arguments[0];
      const int from = arguments[1]->GetIntValue();
      // The first number counts the elements from the start index on, holes included: for [4, ,
      // 2.5] from 1 the text is "2|-,double(2.5)".
      std::string text = std::to_string(array->GetArrayLength() - from) + "|";
      for (int i = from; i < array->GetArrayLength(); ++i) {
        text += i > from ? "," : "";
        if (!array->HasValue(i)) {
          text += "-";
          continue;
        }
        CefRefPtr<CefV8Value> element = array->GetValue(i);
        text += ValueKind(element);
        if (element->IsDouble()) {
          // Seventeen significant digits identify a double exactly. The longest such number takes
          // 24 characters, so with the parentheses and the terminator it fits in the buffer.
          char number[40];
          std::snprintf(number, sizeof(number), "(%.17g)",
                        element->GetDoubleValue());
          text += number;
        }
      }
      retval = CefV8Value::CreateString(text);
      return true;
    }
    // Passing this handler along means that calls to the new function come back to Execute under
    // the name "made".
    if (name == "make_function") {
      // A function of the handler's own, made with CreateFunction.
      retval = CefV8Value::CreateFunction("made", this);
      return true;
    }
    if (name == "made") {
      // "<argument count>:<first argument>:<whether the function's context
      // is the entered one>", or the first argument "throw" thrown back.
      const std::string first = !arguments.empty() && arguments[0]->IsString()
                                    ? arguments[0]->GetStringValue().ToString()
                                    : std::string();
      if (first == "throw") {
        exception = "made threw";
        return true;
      }
      CefRefPtr<CefV8Context> entered = CefV8Context::GetEnteredContext();
      // Called as made("a", "b") in its own context this gives "2:a:same"; a first argument that
      // is not a string leaves the middle part empty.
      retval = CefV8Value::CreateString(
          std::to_string(arguments.size()) + ":" + first + ":" +
          (context && entered && context->IsSame(entered) ? "same" : "other"));
      return true;
    }
    if (name == "receiver") {
      retval = CefV8Value::CreateBool(context &&
                                      object->IsSame(context->GetGlobal()));
      return true;
    }
    return false;  // "declined"
  }

 private:
  IMPLEMENT_REFCOUNTING(Handler);
};

// Acts as its own handler for both process roles, so the same class serves the browser process and
// the renderer; which callbacks run depends on the process.
class App : public CefApp,
            public CefBrowserProcessHandler,
            public CefRenderProcessHandler {
 public:
  void OnRegisterCustomSchemes(
      CefRawPtr<CefSchemeRegistrar> registrar) override {
    // The flags are, in order, standard, local, display isolated, secure, CORS enabled and CSP
    // bypassing.
    registrar->AddCustomScheme(kScheme, true, false, false, true, true, false);
  }
  CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler() override {
    return this;
  }
  CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() override {
    return this;
  }

  // Browser process.
  void OnBeforeChildProcessLaunch(
      CefRefPtr<CefCommandLine> command_line) override {
    command_line->AppendSwitchWithValue(kRendererSwitch, kRendererSwitchValue);
  }
  void OnRenderProcessThreadCreated(
      CefRefPtr<CefListValue> extra_info) override {
    // These two entries come back in the extra_info field of a send, which shows that the list
    // crossed the process boundary.
    extra_info->SetString(0, "extra");
    extra_info->SetInt(1, 7);
  }

  // Renderer.
  void OnRenderThreadCreated(CefRefPtr<CefListValue> extra_info) override {
    g_extra_info = extra_info->Copy();
  }
  void OnWebKitInitialized() override {
    ++g_webkit_initialized;
    // The one handler registered here backs all the native functions declared in the extension
    // code.
    CefRegisterExtension("v8/enginetest", kExtensionCode, new Handler());
  }
  bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser,
                                CefProcessId source_process,
                                CefRefPtr<CefProcessMessage> message) override {
    // Returning false marks other messages as not handled here.
    if (message->GetName() != "ping")
      return false;
    CefRefPtr<CefProcessMessage> reply = CefProcessMessage::Create("pong");
    CefRefPtr<CefListValue> in = message->GetArgumentList();
    CefRefPtr<CefListValue> out = reply->GetArgumentList();
    // Each value is copied because the originals belong to the incoming message; order and count
    // stay the same, and an empty ping gives an empty pong.
    for (size_t i = 0; i < in->GetSize(); ++i)
      out->SetValue(i, in->GetValue(i)->Copy());
    browser->SendProcessMessage(PID_BROWSER, reply);
    return true;
  }

 private:
  IMPLEMENT_REFCOUNTING(App);
};

}  // namespace

CefRefPtr<CefApp> CreateApp() {
  return new App();
}

// The order of the tests decides the answer, because several can hold for one value: integers are
// tried before doubles, arrays and functions before objects. So 5.0 is "int", 3000000000 is "uint"
// and 2.5 is "double". The results are string literals, which the caller must not free.
const char* ValueKind(CefRefPtr<CefV8Value> value) {
  if (!value)
    return "none";
  if (value->IsUndefined())
    return "undefined";
  if (value->IsNull())
    return "null";
  if (value->IsBool())
    return "bool";
  // IsInt and IsUInt hold for every 32-bit integer; above INT32_MAX only
  // the unsigned reading is exact.
  if (value->IsInt())
    return value->GetDoubleValue() > 2147483647.0 ? "uint" : "int";
  if (value->IsDouble())
    return "double";
  if (value->IsDate())
    return "date";
  if (value->IsString())
    return "string";
  if (value->IsArray())
    return "array";
  if (value->IsFunction())
    return "function";
  if (value->IsObject())
    return "object";
  return "unknown";
}

}  // namespace engine_test
