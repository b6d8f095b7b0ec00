// Operations on value and process-message objects that only the layer's own
// runtime uses: read-only marking, withdrawal of a received message after
// its callback, and a byte form for carrying messages between processes.
// Not part of the CEF interface.
#ifndef CEF_LAYER_SRC_VALUES_VALUES_INTERNAL_H_
#define CEF_LAYER_SRC_VALUES_VALUES_INTERNAL_H_

#include <string>

#include "include/cef_process_message.h"
#include "include/cef_values.h"

namespace cef_layer {

// Marks a container read-only: its setters then return false. The mark is
// shared by the root container and every handle obtained through it (its
// children, their children, values from GetValue), so mark a root. Copies
// made afterwards are writable. False for NULL or a foreign object.
bool SetListReadOnly(CefRefPtr<CefListValue> list);
bool SetDictionaryReadOnly(CefRefPtr<CefDictionaryValue> dictionary);

// Withdraws a container and every handle obtained through it: IsValid()
// becomes false, reads give empty results and writes fail. Copies made
// before stay valid. False for NULL or a foreign object.
bool InvalidateList(CefRefPtr<CefListValue> list);

// Marks a message (and its argument list) read-only.
bool SetProcessMessageReadOnly(CefRefPtr<CefProcessMessage> message);

// Withdraws a message once the receiving callback has returned: IsValid()
// is false, GetName() is empty, GetArgumentList() returns the withdrawn
// (non-NULL, invalid, empty) list, Copy() returns NULL.
bool InvalidateProcessMessage(CefRefPtr<CefProcessMessage> message);

// The message as a receiver in the same process sees it: a read-only deep
// copy of |sent|, independent of the sender's object. NULL for NULL or an
// invalid message.
CefRefPtr<CefProcessMessage> CreateReceivedProcessMessage(
    CefRefPtr<CefProcessMessage> sent);

// Byte form of a message (name and argument list, every value type kept).
// Nesting deeper than kMaxSerializedDepth is refused.
const int kMaxSerializedDepth = 1000;
bool SerializeProcessMessage(CefRefPtr<CefProcessMessage> message,
                             std::string* out);
// The same byte form appended to |out|; |out| unchanged on failure.
bool AppendSerializedProcessMessage(CefRefPtr<CefProcessMessage> message,
                                    std::string* out);
// A read-only message rebuilt from SerializeProcessMessage's output; NULL
// when |bytes| is malformed or truncated.
CefRefPtr<CefProcessMessage> DeserializeProcessMessage(
    const std::string& bytes);
CefRefPtr<CefProcessMessage> DeserializeProcessMessage(const char* data,
                                                       size_t size);

}  // namespace cef_layer

#endif  // CEF_LAYER_SRC_VALUES_VALUES_INTERNAL_H_
