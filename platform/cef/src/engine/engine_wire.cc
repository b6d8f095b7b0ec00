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

MessageBatch::MessageBatch() = default;
MessageBatch::~MessageBatch() = default;
// A batch moved from is empty.
MessageBatch::MessageBatch(MessageBatch&& other) noexcept {
  *this = std::move(other);
}
MessageBatch& MessageBatch::operator=(MessageBatch&& other) noexcept {
  if (this != &other) {
    bytes_ = std::move(other.bytes_);
    count_ = other.count_;
    last_start_ = other.last_start_;
    other.count_ = 0;
    other.last_start_ = 0;
  }
  return *this;
}

namespace {

void PutU32(std::string* bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i)
    (*bytes)[at + i] = static_cast<char>(value >> (8 * i));
}

}  // namespace

bool MessageBatch::Append(CefRefPtr<CefProcessMessage> message) {
  if (!bytes_)
    bytes_.reset(new std::string());
  const size_t start = bytes_->size();
  bytes_->append(4, '\0');
  if (!AppendSerializedProcessMessage(message, bytes_.get()) ||
      bytes_->size() - start - 4 > 0xffffffffu) {
    bytes_->resize(start);
    return false;
  }
  PutU32(bytes_.get(), start,
         static_cast<uint32_t>(bytes_->size() - start - 4));
  last_start_ = start;
  ++count_;
  return true;
}

void MessageBatch::Join(MessageBatch&& other) {
  if (other.empty())
    return;
  if (empty()) {
    *this = std::move(other);
    return;
  }
  last_start_ = bytes_->size() + other.last_start_;
  bytes_->append(*other.bytes_);
  count_ += other.count_;
  other = MessageBatch();
}

MessageBatch MessageBatch::TakeLast() {
  MessageBatch last;
  if (count_ == 0)
    return last;
  last.bytes_.reset(new std::string(*bytes_, last_start_));
  last.count_ = 1;
  bytes_->resize(last_start_);
  --count_;
  last_start_ = 0;  // not needed again before the next Append
  return last;
}

GVariant* MessageBatch::Release() {
  std::string* bytes = bytes_ ? bytes_.release() : new std::string();
  count_ = 0;
  last_start_ = 0;
  return g_variant_new_from_data(
      G_VARIANT_TYPE_BYTESTRING, bytes->data(), bytes->size(), TRUE,
      [](gpointer data) { delete static_cast<std::string*>(data); }, bytes);
}

bool ForEachMessage(
    GVariant* batch,
    const std::function<bool(CefRefPtr<CefProcessMessage>)>& deliver) {
  if (!batch || !g_variant_is_of_type(batch, G_VARIANT_TYPE_BYTESTRING))
    return false;
  gsize size = 0;
  const char* data =
      static_cast<const char*>(g_variant_get_fixed_array(batch, &size, 1));
  size_t pos = 0;
  while (pos < size) {
    if (size - pos < 4)
      return false;
    uint32_t length = 0;
    for (int i = 0; i < 4; ++i)
      length |= static_cast<uint32_t>(static_cast<unsigned char>(data[pos + i]))
                << (8 * i);
    pos += 4;
    if (length > size - pos)
      return false;
    CefRefPtr<CefProcessMessage> message =
        DeserializeProcessMessage(data + pos, length);
    pos += length;
    if (!message)
      return false;
    if (!deliver(message))
      return true;
  }
  return true;
}

}  // namespace wire
}  // namespace engine
}  // namespace cef_layer
