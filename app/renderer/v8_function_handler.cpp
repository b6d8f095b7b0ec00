#include "app/renderer/v8_function_handler.h"

#include <limits>
#include <string>
#include <vector>

#include "app/common/bridge_protocol.h"
#include "include/wrapper/cef_helpers.h"
#include "schemes/client_routes.h"

namespace zarvel {

bool IsInt32Number(const CefRefPtr<CefV8Value>& value) {
  if (!value || !value->IsInt())
    return false;
  const double number = value->GetDoubleValue();
  // NaN fails both comparisons.
  if (!(number >= -2147483648.0 && number <= 2147483647.0))
    return false;
  return static_cast<double>(static_cast<int>(number)) == number;
}

}  // namespace zarvel

namespace {

// What one conversion has seen so far.
struct Conversion {
  // The array being converted and the arrays that contain it, outermost
  // first.
  std::vector<CefRefPtr<CefV8Value>> path;
  // Elements that may still be read.
  int remaining_elements;
  // The message's size so far (kMaxPageMessageBytes), and its bound.
  size_t bytes;
  size_t max_bytes;
  bool too_large;
};

// Adds |bytes| to the conversion's size; false once it is over the bound.
bool Count(Conversion* conversion, size_t bytes) {
  if (bytes > conversion->max_bytes - conversion->bytes) {
    conversion->too_large = true;
    return false;
  }
  conversion->bytes += bytes;
  return true;
}

// What an element other than a string counts towards the size.
const size_t kElementBytes = 8;

// True when the context runs in a frame showing a page of a privileged
// route (schemes/client_routes.h). |known| is the URL last found
// privileged: a page calls again and again from the same URL, and
// comparing it costs less than converting and parsing it each time.
bool IsClientContext(CefRefPtr<CefV8Context> context, CefString* known) {
  if (!context || !context->IsValid())
    return false;
  CefRefPtr<CefFrame> frame = context->GetFrame();
  if (!frame)
    return false;
  const CefString url = frame->GetURL();
  if (!known->empty() && url == *known)
    return true;
  if (!zarvel::IsPrivilegedPage(url.ToString()))
    return false;
  *known = url;
  return true;
}

bool OnPath(CefRefPtr<CefV8Value> array,
            const std::vector<CefRefPtr<CefV8Value>>& path) {
  for (size_t i = 0; i < path.size(); ++i) {
    if (path[i]->IsSame(array))
      return true;
  }
  return false;
}

void ConvertArray(CefRefPtr<CefV8Value> source,
                  CefRefPtr<CefListValue> target,
                  Conversion* conversion) {
  conversion->path.push_back(source);
  // The length is read again before each element.
  for (int i = 0; i < source->GetArrayLength(); ++i) {
    if (conversion->remaining_elements <= 0)
      break;
    --conversion->remaining_elements;
    CefRefPtr<CefV8Value> element = source->GetValue(i);
    if (!element)
      continue;
    const size_t index = static_cast<size_t>(i);
    const bool is_string = element->IsString();
    if (!is_string && !Count(conversion, kElementBytes))
      break;
    if (is_string) {
      const CefString text = element->GetStringValue();
      if (!Count(conversion, zarvel::Utf8Length(text)))
        break;
      target->SetString(index, text);
    } else if (zarvel::IsInt32Number(element)) {
      target->SetInt(index, element->GetIntValue());
    } else if (element->IsBool()) {
      target->SetBool(index, element->GetBoolValue());
    } else if (element->IsArray()) {
      if (static_cast<int>(conversion->path.size()) >=
              zarvel::kMaxArrayNesting ||
          OnPath(element, conversion->path)) {
        continue;
      }
      // Filled before SetList hands the list over to |target|.
      CefRefPtr<CefListValue> inner = CefListValue::Create();
      ConvertArray(element, inner, conversion);
      if (conversion->too_large)
        break;
      target->SetList(index, inner);
    }
  }
  conversion->path.pop_back();
}

// Reads a generated wrapper's arguments into its shape; false when they do
// not have it or the call is larger than kMaxPageMessageBytes.
bool FromV8(const CefV8ValueList& arguments, zarvel::TextCall* call) {
  if (arguments.size() != 1 || !arguments[0] || !arguments[0]->IsString())
    return false;
  call->text = arguments[0]->GetStringValue();
  return zarvel::Utf8Length(call->text) <= zarvel::kMaxPageMessageBytes;
}

bool FromV8(const CefV8ValueList& arguments, zarvel::CallbackCall* call) {
  if (arguments.size() != 2 || !zarvel::IsInt32Number(arguments[0]) ||
      !arguments[1] || !arguments[1]->IsArray()) {
    return false;
  }
  call->callback_id = arguments[0]->GetIntValue();
  call->arguments = CefListValue::Create();
  return zarvel::ConvertV8ArrayToListWithin(arguments[1], call->arguments,
                                            zarvel::kMaxPageMessageBytes);
}

template <typename Shape>
CefRefPtr<CefProcessMessage> MessageFrom(const char* message_name,
                                         const CefV8ValueList& arguments) {
  Shape call;
  if (!FromV8(arguments, &call))
    return nullptr;
  return zarvel::MakeMessage(message_name, call);
}

// The message for the call named |js_name| of a generated wrapper when
// |arguments| have its shape; null otherwise. Rows of the invoke extension
// are InvokeHandler's.
#define ZARVEL_V8_ROW_kMaya(js_name, message_name, Shape) \
  if (zarvel::NameIs(name, #js_name))                     \
    return MessageFrom<zarvel::Shape>(message_name, arguments);
#define ZARVEL_V8_ROW_kCalls(js_name, message_name, Shape) \
  ZARVEL_V8_ROW_kMaya(js_name, message_name, Shape)
#define ZARVEL_V8_ROW_kInvoke(js_name, message_name, Shape)
#define ZARVEL_V8_ROW(js_name, message_name, Shape, extension, interpreter, \
                      host_action)                                          \
  ZARVEL_V8_ROW_##extension(js_name, message_name, Shape)

CefRefPtr<CefProcessMessage> MessageFor(const CefString& name,
                                        const CefV8ValueList& arguments) {
  ZARVEL_BRIDGE_CALLS(ZARVEL_V8_ROW)
  return nullptr;
}

#undef ZARVEL_V8_ROW
#undef ZARVEL_V8_ROW_kInvoke
#undef ZARVEL_V8_ROW_kCalls
#undef ZARVEL_V8_ROW_kMaya

}  // namespace

V8FunctionHandler::V8FunctionHandler(CefRefPtr<CefZarvelApp> app) : app_(app) {}

V8FunctionHandler::~V8FunctionHandler() {}

bool V8FunctionHandler::Execute(const CefString& name,
                                CefRefPtr<CefV8Value> object,
                                const CefV8ValueList& arguments,
                                CefRefPtr<CefV8Value>& retval,
                                CefString& exception) {
  CEF_REQUIRE_RENDERER_THREAD();
  // The function runs in its own frame's context (current); the script that
  // started the call runs in the entered one. Both must be tool pages.
  CefRefPtr<CefV8Context> current = CefV8Context::GetCurrentContext();
  if (!IsClientContext(current, &client_url_))
    return false;
  // Script of the function's own context: the first check covers both.
  CefRefPtr<CefV8Context> entered = CefV8Context::GetEnteredContext();
  if (!(entered && entered->IsSame(current)) &&
      !IsClientContext(entered, &client_url_)) {
    return false;
  }
  CefRefPtr<CefBrowser> browser = current->GetBrowser();
  if (!browser)
    return false;

  CefRefPtr<CefProcessMessage> message = MessageFor(name, arguments);
  if (!message)
    return false;

  // A refused send has nowhere to go.
  browser->SendProcessMessage(PID_BROWSER, message);
  return true;
}

void ConvertV8ArrayToList(CefRefPtr<CefV8Value> source,
                          CefRefPtr<CefListValue>& target) {
  zarvel::ConvertV8ArrayToListWithin(source, target,
                                     std::numeric_limits<size_t>::max());
}

namespace zarvel {

size_t Utf8Length(const CefString& text) {
  const CefString::char_type* units = text.c_str();
  const size_t length = text.length();
  size_t bytes = 0;
  for (size_t i = 0; i < length; ++i) {
    const unsigned unit = static_cast<unsigned>(units[i]);
    if (unit < 0x80) {
      bytes += 1;
    } else if (unit < 0x800) {
      bytes += 2;
    } else if (unit >= 0xD800 && unit <= 0xDBFF && i + 1 < length &&
               units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      bytes += 4;  // a surrogate pair: one character beyond the BMP
      ++i;
    } else {
      bytes += 3;
    }
  }
  return bytes;
}

bool ConvertV8ArrayToListWithin(CefRefPtr<CefV8Value> source,
                                CefRefPtr<CefListValue>& target,
                                size_t max_bytes) {
  if (!source || !target || !source->IsArray())
    return true;
  Conversion conversion;
  conversion.remaining_elements = kMaxConvertedElements;
  conversion.bytes = 0;
  conversion.max_bytes = max_bytes;
  conversion.too_large = false;
  ConvertArray(source, target, &conversion);
  return !conversion.too_large;
}

}  // namespace zarvel
