// The runtime's C string functions. Conversions between UTF-8, UTF-16 and
// wide (UTF-32 on Linux) strings decode each code point strictly and replace
// anything malformed with U+FFFD, as Chromium does.
#include <stdlib.h>
#include <string.h>
#include <wctype.h>

#include <string>

#include "include/base/cef_string16.h"
#include "include/internal/cef_string_types.h"

namespace {

const uint32_t kReplacement = 0xFFFD;

bool IsValidCodePoint(uint32_t cp) {
  return cp < 0xD800 || (cp > 0xDFFF && cp <= 0x10FFFF);
}

template <typename CharT>
void StringDtor(CharT* str) {
  delete[] str;
}

template <typename CharT, typename StructT>
int SetString(const CharT* src, size_t src_len, StructT* output, int copy) {
  if (!output)
    return 0;
  if (output->dtor && output->str)
    output->dtor(output->str);
  output->str = NULL;
  output->length = 0;
  output->dtor = NULL;
  if (!src || src_len == 0)
    return 1;
  if (copy) {
    CharT* buffer = new CharT[src_len + 1];
    memcpy(buffer, src, src_len * sizeof(CharT));
    buffer[src_len] = 0;
    output->str = buffer;
    output->dtor = &StringDtor<CharT>;
  } else {
    output->str = const_cast<CharT*>(src);
  }
  output->length = src_len;
  return 1;
}

template <typename StructT>
void ClearString(StructT* str) {
  if (!str)
    return;
  if (str->dtor && str->str)
    str->dtor(str->str);
  str->str = NULL;
  str->length = 0;
  str->dtor = NULL;
}

template <typename StructT>
int CompareString(const StructT* a, const StructT* b) {
  size_t a_len = a ? a->length : 0;
  size_t b_len = b ? b->length : 0;
  size_t n = a_len < b_len ? a_len : b_len;
  for (size_t i = 0; i < n; ++i) {
    // Compare as unsigned code units so that the order is the same on
    // every platform.
    typedef typename std::make_unsigned<
        typename std::remove_pointer<decltype(a->str)>::type>::type Unit;
    Unit x = static_cast<Unit>(a->str[i]);
    Unit y = static_cast<Unit>(b->str[i]);
    if (x != y)
      return x < y ? -1 : 1;
  }
  if (a_len == b_len)
    return 0;
  return a_len < b_len ? -1 : 1;
}

// Decoders: read one code point at |*i|, advance, return false if the input
// was malformed (the code point is then U+FFFD).
bool DecodeUTF8(const char* src, size_t len, size_t* i, uint32_t* cp) {
  const unsigned char* s = reinterpret_cast<const unsigned char*>(src);
  unsigned char lead = s[*i];
  if (lead < 0x80) {
    *cp = lead;
    ++*i;
    return true;
  }
  size_t extra;
  uint32_t value;
  uint32_t min;
  if (lead >= 0xC2 && lead <= 0xDF) {
    extra = 1;
    value = lead & 0x1F;
    min = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    extra = 2;
    value = lead & 0x0F;
    min = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    extra = 3;
    value = lead & 0x07;
    min = 0x10000;
  } else {
    *cp = kReplacement;
    ++*i;
    return false;
  }
  size_t j = *i + 1;
  for (size_t k = 0; k < extra; ++k, ++j) {
    if (j >= len || (s[j] & 0xC0) != 0x80) {
      // A truncated sequence: replace what was read, resume at |j|.
      *cp = kReplacement;
      *i = j;
      return false;
    }
    value = (value << 6) | (s[j] & 0x3F);
  }
  *i = j;
  if (value < min || !IsValidCodePoint(value)) {
    *cp = kReplacement;
    return false;
  }
  *cp = value;
  return true;
}

bool DecodeUTF16(const char16* s, size_t len, size_t* i, uint32_t* cp) {
  uint32_t unit = static_cast<uint16_t>(s[*i]);
  ++*i;
  if (unit < 0xD800 || unit > 0xDFFF) {
    *cp = unit;
    return true;
  }
  if (unit <= 0xDBFF && *i < len) {
    uint32_t low = static_cast<uint16_t>(s[*i]);
    if (low >= 0xDC00 && low <= 0xDFFF) {
      ++*i;
      *cp = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
      return true;
    }
  }
  *cp = kReplacement;
  return false;
}

bool DecodeWide(const wchar_t* s, size_t len, size_t* i, uint32_t* cp) {
#if WCHAR_MAX > 0xFFFF
  uint32_t value = static_cast<uint32_t>(s[*i]);
  ++*i;
  if (!IsValidCodePoint(value)) {
    *cp = kReplacement;
    return false;
  }
  *cp = value;
  return true;
#else
  return DecodeUTF16(reinterpret_cast<const char16*>(s), len, i, cp);
#endif
}

// Where a conversion writes: counting only (kWrite false) or into a buffer
// sized by a counting pass, so each conversion allocates once.
template <typename DstT, bool kWrite>
struct Sink {
  DstT* out;
  size_t count;
  void Put(uint32_t unit) {
    if (kWrite)
      out[count] = static_cast<DstT>(unit);
    ++count;
  }
};

// Appends to a string16, for the case conversions.
struct StringSink {
  base::string16* out;
  void Put(uint32_t unit) { out->push_back(static_cast<char16>(unit)); }
};

// Encoders: a code point into the sink's units.
struct ToUTF8 {
  template <typename Sink>
  static void Put(uint32_t cp, Sink* sink) {
    if (cp < 0x80) {
      sink->Put(cp);
    } else if (cp < 0x800) {
      sink->Put(0xC0 | (cp >> 6));
      sink->Put(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      sink->Put(0xE0 | (cp >> 12));
      sink->Put(0x80 | ((cp >> 6) & 0x3F));
      sink->Put(0x80 | (cp & 0x3F));
    } else {
      sink->Put(0xF0 | (cp >> 18));
      sink->Put(0x80 | ((cp >> 12) & 0x3F));
      sink->Put(0x80 | ((cp >> 6) & 0x3F));
      sink->Put(0x80 | (cp & 0x3F));
    }
  }
};

struct ToUTF16 {
  template <typename Sink>
  static void Put(uint32_t cp, Sink* sink) {
    if (cp < 0x10000) {
      sink->Put(cp);
    } else {
      cp -= 0x10000;
      sink->Put(0xD800 + (cp >> 10));
      sink->Put(0xDC00 + (cp & 0x3FF));
    }
  }
};

struct ToWide {
  template <typename Sink>
  static void Put(uint32_t cp, Sink* sink) {
#if WCHAR_MAX > 0xFFFF
    sink->Put(cp);
#else
    ToUTF16::Put(cp, sink);
#endif
  }
};

inline uint32_t Unit(char c) {
  return static_cast<unsigned char>(c);
}
inline uint32_t Unit(char16 c) {
  return static_cast<uint16_t>(c);
}
inline uint32_t Unit(wchar_t c) {
  return static_cast<uint32_t>(c);
}

// One pass over |src|; false when something malformed was replaced.
template <typename Encoder, typename Sink, typename SrcT, typename Decode>
bool Transcode(const SrcT* src, size_t len, Decode decode, Sink* sink) {
  bool ok = true;
  size_t i = 0;
  while (i < len) {
    // Runs of ASCII are the common case and map unit for unit.
    while (i < len && Unit(src[i]) < 0x80)
      sink->Put(Unit(src[i++]));
    if (i >= len)
      break;
    uint32_t cp;
    if (!decode(src, len, &i, &cp))
      ok = false;
    Encoder::Put(cp, sink);
  }
  return ok;
}

// |src| converted into |output| (its old string released), in one buffer
// of the exact size.
template <typename DstT, typename Encoder, typename SrcT, typename StructT>
bool Convert(const SrcT* src,
             size_t len,
             bool (*decode)(const SrcT*, size_t, size_t*, uint32_t*),
             StructT* output) {
  ClearString(output);
  Sink<DstT, false> counter = {nullptr, 0};
  const bool ok = Transcode<Encoder>(src, len, decode, &counter);
  if (counter.count == 0)
    return ok;
  Sink<DstT, true> writer = {new DstT[counter.count + 1], 0};
  Transcode<Encoder>(src, len, decode, &writer);
  writer.out[counter.count] = 0;
  output->str = writer.out;
  output->length = counter.count;
  output->dtor = &StringDtor<DstT>;
  return ok;
}

}  // namespace

extern "C" {

int cef_string_wide_set(const wchar_t* src,
                        size_t src_len,
                        cef_string_wide_t* output,
                        int copy) {
  return SetString(src, src_len, output, copy);
}

int cef_string_utf8_set(const char* src,
                        size_t src_len,
                        cef_string_utf8_t* output,
                        int copy) {
  return SetString(src, src_len, output, copy);
}

int cef_string_utf16_set(const char16* src,
                         size_t src_len,
                         cef_string_utf16_t* output,
                         int copy) {
  return SetString(src, src_len, output, copy);
}

void cef_string_wide_clear(cef_string_wide_t* str) {
  ClearString(str);
}

void cef_string_utf8_clear(cef_string_utf8_t* str) {
  ClearString(str);
}

void cef_string_utf16_clear(cef_string_utf16_t* str) {
  ClearString(str);
}

int cef_string_wide_cmp(const cef_string_wide_t* str1,
                        const cef_string_wide_t* str2) {
  return CompareString(str1, str2);
}

int cef_string_utf8_cmp(const cef_string_utf8_t* str1,
                        const cef_string_utf8_t* str2) {
  return CompareString(str1, str2);
}

int cef_string_utf16_cmp(const cef_string_utf16_t* str1,
                         const cef_string_utf16_t* str2) {
  return CompareString(str1, str2);
}

int cef_string_wide_to_utf8(const wchar_t* src,
                            size_t src_len,
                            cef_string_utf8_t* output) {
  return Convert<char, ToUTF8>(src, src_len, DecodeWide, output);
}

int cef_string_utf8_to_wide(const char* src,
                            size_t src_len,
                            cef_string_wide_t* output) {
  return Convert<wchar_t, ToWide>(src, src_len, DecodeUTF8, output);
}

int cef_string_wide_to_utf16(const wchar_t* src,
                             size_t src_len,
                             cef_string_utf16_t* output) {
  return Convert<char16, ToUTF16>(src, src_len, DecodeWide, output);
}

int cef_string_utf16_to_wide(const char16* src,
                             size_t src_len,
                             cef_string_wide_t* output) {
  return Convert<wchar_t, ToWide>(src, src_len, DecodeUTF16, output);
}

int cef_string_utf8_to_utf16(const char* src,
                             size_t src_len,
                             cef_string_utf16_t* output) {
  return Convert<char16, ToUTF16>(src, src_len, DecodeUTF8, output);
}

int cef_string_utf16_to_utf8(const char16* src,
                             size_t src_len,
                             cef_string_utf8_t* output) {
  return Convert<char, ToUTF8>(src, src_len, DecodeUTF16, output);
}

int cef_string_ascii_to_wide(const char* src,
                             size_t src_len,
                             cef_string_wide_t* output) {
  std::wstring out;
  for (size_t i = 0; i < src_len; ++i)
    out.push_back(static_cast<wchar_t>(static_cast<unsigned char>(src[i])));
  return cef_string_wide_set(out.data(), out.size(), output, true);
}

int cef_string_ascii_to_utf16(const char* src,
                              size_t src_len,
                              cef_string_utf16_t* output) {
  base::string16 out;
  for (size_t i = 0; i < src_len; ++i)
    out.push_back(static_cast<char16>(static_cast<unsigned char>(src[i])));
  return cef_string_utf16_set(out.data(), out.size(), output, true);
}

cef_string_userfree_wide_t cef_string_userfree_wide_alloc() {
  return static_cast<cef_string_wide_t*>(calloc(1, sizeof(cef_string_wide_t)));
}

cef_string_userfree_utf8_t cef_string_userfree_utf8_alloc() {
  return static_cast<cef_string_utf8_t*>(calloc(1, sizeof(cef_string_utf8_t)));
}

cef_string_userfree_utf16_t cef_string_userfree_utf16_alloc() {
  return static_cast<cef_string_utf16_t*>(
      calloc(1, sizeof(cef_string_utf16_t)));
}

void cef_string_userfree_wide_free(cef_string_userfree_wide_t str) {
  ClearString(str);
  free(str);
}

void cef_string_userfree_utf8_free(cef_string_userfree_utf8_t str) {
  ClearString(str);
  free(str);
}

void cef_string_userfree_utf16_free(cef_string_userfree_utf16_t str) {
  ClearString(str);
  free(str);
}

int cef_string_utf16_to_lower(const char16* src,
                              size_t src_len,
                              cef_string_utf16_t* output) {
  base::string16 out;
  StringSink sink = {&out};
  size_t i = 0;
  while (i < src_len) {
    uint32_t cp;
    DecodeUTF16(src, src_len, &i, &cp);
    ToUTF16::Put(static_cast<uint32_t>(towlower(static_cast<wint_t>(cp))), &sink);
  }
  return cef_string_utf16_set(out.data(), out.size(), output, true);
}

int cef_string_utf16_to_upper(const char16* src,
                              size_t src_len,
                              cef_string_utf16_t* output) {
  base::string16 out;
  StringSink sink = {&out};
  size_t i = 0;
  while (i < src_len) {
    uint32_t cp;
    DecodeUTF16(src, src_len, &i, &cp);
    ToUTF16::Put(static_cast<uint32_t>(towupper(static_cast<wint_t>(cp))), &sink);
  }
  return cef_string_utf16_set(out.data(), out.size(), output, true);
}

}  // extern "C"
