// Byte form of process messages. Every integer is little-endian; strings
// are UTF-16 code units, dictionary keys UTF-8 bytes.
//   message := u32 name_units, name, node(list)
//   node    := u8 type, payload
// A list of integers only (other than the empty list) travels in the form
// it keeps in memory: u8 kIntList, u32 count, count x i32.
#include <string.h>

#include <utility>

#include "include/base/cef_string16.h"

#include "src/values/value_impl.h"
#include "src/values/values_internal.h"

namespace cef_layer {
namespace values {
namespace {

const unsigned char kIntList = 0x80 | VTYPE_LIST;

// Bytes the node takes in the byte form, so that the output grows once;
// deeper nesting than the writer takes counts nothing more.
size_t SizeOf(const values::Node& node, int depth) {
  if (depth > kMaxSerializedDepth)
    return 0;
  switch (node.type) {
    case VTYPE_BOOL:
      return 2;
    case VTYPE_INT:
      return 5;
    case VTYPE_DOUBLE:
      return 9;
    case VTYPE_STRING:
      return 5 + 2 * node.string_value().size();
    case VTYPE_BINARY:
      return 5 + node.binary()->bytes.size();
    case VTYPE_LIST: {
      const ListData& list = *node.list();
      if (const std::vector<int32_t>* ints = list.ints())
        return 5 + 4 * ints->size();
      size_t bytes = 5;
      for (const values::Node& item : list.nodes())
        bytes += SizeOf(item, depth + 1);
      return bytes;
    }
    case VTYPE_DICTIONARY: {
      size_t bytes = 5;
      for (const auto& entry : node.dict()->items)
        bytes += 4 + entry.first.size() + SizeOf(entry.second, depth + 1);
      return bytes;
    }
    default:
      return 1;
  }
}

class Writer {
 public:
  explicit Writer(std::string* out) : out_(out) {}

  void U8(unsigned char v) { out_->push_back(static_cast<char>(v)); }

  // Lowest byte first whatever the host's byte order: 0x01020304 goes out as 04 03 02 01.
  void U32(uint32_t v) {
    char bytes[4];
    for (int i = 0; i < 4; ++i)
      bytes[i] = static_cast<char>(v >> (8 * i));
    out_->append(bytes, 4);
  }

  void U64(uint64_t v) {
    char bytes[8];
    for (int i = 0; i < 8; ++i)
      bytes[i] = static_cast<char>(v >> (8 * i));
    out_->append(bytes, 8);
  }

  // Lengths and counts are 32 bits on the wire, so a larger size is refused before any of it is
  // written rather than truncated.
  bool Size(size_t n) {
    if (n > 0xffffffffu)
      return false;
    U32(static_cast<uint32_t>(n));
    return true;
  }

  bool String16(const base::string16& s) {
    return String16(s.data(), s.size());
  }

  bool String16(const char16* s, size_t n) {
    if (!Size(n))
      return false;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    // Code units are already in wire order: one copy.
    if (n)
      out_->append(reinterpret_cast<const char*>(s), n * 2);
#else
    for (size_t i = 0; i < n; ++i) {
      U8(static_cast<unsigned char>(s[i] & 0xff));
      U8(static_cast<unsigned char>((s[i] >> 8) & 0xff));
    }
#endif
    return true;
  }

  bool Bytes8(const void* data, size_t n) {
    if (!Size(n))
      return false;
    out_->append(static_cast<const char*>(data), n);
    return true;
  }

  // In place of the list's type byte.
  bool IntList(const std::vector<int32_t>& ints) {
    out_->back() = static_cast<char>(kIntList);
    if (!Size(ints.size()))
      return false;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    out_->append(reinterpret_cast<const char*>(ints.data()), ints.size() * 4);
#else
    for (int32_t value : ints)
      U32(static_cast<uint32_t>(value));
#endif
    return true;
  }

  bool Node(const values::Node& node, int depth) {
    if (depth > kMaxSerializedDepth)
      return false;
    U8(static_cast<unsigned char>(node.type));
    switch (node.type) {
      case VTYPE_INVALID:
      case VTYPE_NULL:
        return true;
      case VTYPE_BOOL:
        U8(node.bool_value ? 1 : 0);
        return true;
      case VTYPE_INT:
        U32(static_cast<uint32_t>(node.int_value));
        return true;
      case VTYPE_DOUBLE: {
        uint64_t bits;
        memcpy(&bits, &node.double_value, sizeof(bits));
        U64(bits);
        return true;
      }
      case VTYPE_STRING:
        return String16(node.string_value());
      case VTYPE_BINARY:
        return Bytes8(node.binary()->bytes.data(),
                      node.binary()->bytes.size());
      case VTYPE_LIST: {
        const ListData& list = *node.list();
        const std::vector<int32_t>* ints = list.ints();
        if (ints && !ints->empty())
          return IntList(*ints);
        if (!Size(list.size()))
          return false;
        for (const values::Node& item : list.nodes()) {
          if (!Node(item, depth + 1))
            return false;
        }
        return true;
      }
      case VTYPE_DICTIONARY:
        if (!Size(node.dict()->items.size()))
          return false;
        for (const auto& entry : node.dict()->items) {
          if (!Bytes8(entry.first.data(), entry.first.size()) ||
              !Node(entry.second, depth + 1)) {
            return false;
          }
        }
        return true;
    }
    return false;
  }

 private:
  std::string* out_;
};

class Reader {
 public:
  Reader(const char* data, size_t size) : in_(data), size_(size) {}

  bool AtEnd() const { return pos_ == size_; }

  bool U8(unsigned char* v) {
    if (pos_ >= size_)
      return false;
    *v = static_cast<unsigned char>(in_[pos_++]);
    return true;
  }

  bool U32(uint32_t* v) {
    // Subtracting cannot wrap because pos_ never passes size_, whereas adding to pos_ first could
    // overflow near the top of the range.
    if (size_ - pos_ < 4)
      return false;
    uint32_t r = 0;
    for (int i = 0; i < 4; ++i)
      r |= static_cast<uint32_t>(static_cast<unsigned char>(in_[pos_ + i]))
           << (8 * i);
    pos_ += 4;
    *v = r;
    return true;
  }

  bool U64(uint64_t* v) {
    if (size_ - pos_ < 8)
      return false;
    uint64_t r = 0;
    for (int i = 0; i < 8; ++i)
      r |= static_cast<uint64_t>(static_cast<unsigned char>(in_[pos_ + i]))
           << (8 * i);
    pos_ += 8;
    *v = r;
    return true;
  }

  // A count whose items need at least |unit| bytes each must fit in what
  // is left, which bounds allocations by the input's size.
  bool Count(size_t unit, uint32_t* n) {
    // U32 runs first, so the remainder is measured after the count itself. The 64-bit product
    // keeps a huge count from wrapping on a 32-bit size_t: 0x80000000 units of 2 bytes would
    // otherwise come out as 0 and pass.
    return U32(n) && static_cast<uint64_t>(*n) * unit <= size_ - pos_;
  }

  bool String16(base::string16* s) {
    uint32_t n;
    if (!Count(2, &n))
      return false;
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    s->resize(n);
    // Copying with memcpy matters because the text may start at an odd offset, where reading
    // through a char16 pointer would be misaligned. With n at 0 there is no element to take the
    // address of.
    if (n)
      memcpy(&(*s)[0], in_ + pos_, static_cast<size_t>(n) * 2);
    pos_ += static_cast<size_t>(n) * 2;
#else
    s->resize(n);
    for (uint32_t i = 0; i < n; ++i) {
      unsigned char lo = 0, hi = 0;
      // The results can be ignored: Count has already established that 2 * n bytes remain.
      U8(&lo);
      U8(&hi);
      (*s)[i] = static_cast<char16>(lo | (hi << 8));
    }
#endif
    return true;
  }

  bool Bytes8(std::string* s) {
    uint32_t n;
    if (!Count(1, &n))
      return false;
    s->assign(in_ + pos_, n);
    pos_ += n;
    return true;
  }

  bool Node(values::Node* node, int depth) {
    unsigned char type;
    if (depth > kMaxSerializedDepth || !U8(&type))
      return false;
    switch (type) {
      case VTYPE_NULL:
        *node = MakeNull();
        return true;
      case VTYPE_BOOL: {
        unsigned char b;
        if (!U8(&b) || b > 1)
          return false;
        *node = MakeBool(b != 0);
        return true;
      }
      case VTYPE_INT: {
        uint32_t v;
        if (!U32(&v))
          return false;
        *node = MakeInt(static_cast<int>(static_cast<int32_t>(v)));
        return true;
      }
      case VTYPE_DOUBLE: {
        uint64_t bits;
        if (!U64(&bits))
          return false;
        double d;
        memcpy(&d, &bits, sizeof(d));
        *node = MakeDouble(d);
        return true;
      }
      case VTYPE_STRING: {
        base::string16 text;
        if (!String16(&text))
          return false;
        *node = MakeString(std::move(text));
        return true;
      }
      case VTYPE_BINARY: {
        std::string bytes;
        if (!Bytes8(&bytes))
          return false;
        *node = MakeBinary(
            std::make_shared<BinaryData>(Bytes(bytes.begin(), bytes.end())));
        return true;
      }
      case VTYPE_LIST: {
        uint32_t n;
        if (!Count(1, &n))
          return false;
        std::vector<values::Node> items(n);
        for (uint32_t i = 0; i < n; ++i) {
          if (!Node(&items[i], depth + 1))
            return false;
        }
        *node = MakeList(std::make_shared<ListData>(std::move(items)));
        return true;
      }
      case kIntList: {
        uint32_t n;
        if (!Count(4, &n) || n == 0)
          return false;
        auto list = std::make_shared<ListData>();
        list->AppendInts(in_ + pos_, n);
        pos_ += static_cast<size_t>(n) * 4;
        *node = MakeList(std::move(list));
        return true;
      }
      case VTYPE_DICTIONARY: {
        uint32_t n;
        if (!Count(5, &n))
          return false;
        auto dict = std::make_shared<DictData>();
        for (uint32_t i = 0; i < n; ++i) {
          std::string key;
          values::Node child;
          if (!Bytes8(&key) || !Node(&child, depth + 1))
            return false;
          dict->items[key] = std::move(child);
        }
        *node = MakeDict(std::move(dict));
        return true;
      }
      default:
        return false;
    }
  }

 private:
  const char* in_;
  size_t size_;
  // Next byte to read; stays at or below size_, which the remaining-length checks rely on.
  size_t pos_ = 0;
};

}  // namespace
}  // namespace values

bool AppendSerializedProcessMessage(CefRefPtr<CefProcessMessage> message,
                                    std::string* out) {
  if (!message || !out || !message->IsValid())
    return false;
  CefRefPtr<CefListValue> args = message->GetArgumentList();
  auto* impl = args ? dynamic_cast<values::ListImpl*>(args.get()) : nullptr;
  std::shared_ptr<values::ListData> data = impl ? impl->data() : nullptr;
  if (!data)
    return false;
  const size_t start = out->size();
  const CefString name = message->GetName();
  const values::Node list = values::MakeList(data);
  out->reserve(start + 4 + 2 * name.length() + values::SizeOf(list, 0));
  values::Writer writer(out);
  if (!writer.String16(name.c_str(), name.length()) ||
      !writer.Node(list, 0)) {
    out->resize(start);
    return false;
  }
  return true;
}

bool SerializeProcessMessage(CefRefPtr<CefProcessMessage> message,
                             std::string* out) {
  // Built in a local string and swapped in at the end, so a failure leaves the caller's string
  // untouched and success replaces its content.
  std::string bytes;
  if (!out || !AppendSerializedProcessMessage(message, &bytes))
    return false;
  out->swap(bytes);
  return true;
}

CefRefPtr<CefProcessMessage> DeserializeProcessMessage(const char* data,
                                                       size_t size) {
  if (!data && size)
    return nullptr;
  values::Reader reader(data, size);
  // Read into storage that lasts, then copied once into the message: a
  // batch brings hundreds of messages, nearly all with the same name. The
  // storage does not keep what an unusually long name made it grow to.
  thread_local base::string16 name;
  struct Trim {
    ~Trim() {
      if (name.capacity() > 256)
        base::string16().swap(name);
    }
  } trim;
  values::Node args;
  if (!reader.String16(&name) || !reader.Node(&args, 0) ||
      args.type != VTYPE_LIST || !reader.AtEnd()) {
    return nullptr;
  }
  return values::NewProcessMessage(name.data(), name.size(),
                                   args.shared<values::ListData>(), true);
}

CefRefPtr<CefProcessMessage> DeserializeProcessMessage(
    const std::string& bytes) {
  return DeserializeProcessMessage(bytes.data(), bytes.size());
}

}  // namespace cef_layer
