#include "src/engine/engine_wire.h"

#include "src/values/values_internal.h"

namespace cef_layer {
namespace engine {
namespace wire {

GVariant* BytesToVariant(const std::string& bytes) {
  return g_variant_new_fixed_array(G_VARIANT_TYPE_BYTE, bytes.data(),
                                   bytes.size(), 1);
}

std::string BytesFromVariant(GVariant* bytes) {
  if (!bytes || !g_variant_is_of_type(bytes, G_VARIANT_TYPE_BYTESTRING))
    return std::string();
  gsize size = 0;
  const void* data = g_variant_get_fixed_array(bytes, &size, 1);
  return std::string(static_cast<const char*>(data), size);
}

GVariant* MessageToVariant(CefRefPtr<CefProcessMessage> message) {
  std::string bytes;
  if (!message || !SerializeProcessMessage(message, &bytes))
    return nullptr;
  return BytesToVariant(bytes);
}

CefRefPtr<CefProcessMessage> MessageFromVariant(GVariant* bytes) {
  if (!bytes || !g_variant_is_of_type(bytes, G_VARIANT_TYPE_BYTESTRING))
    return nullptr;
  return DeserializeProcessMessage(BytesFromVariant(bytes));
}

}  // namespace wire
}  // namespace engine
}  // namespace cef_layer
