// MString as UTF-8 bytes.
#include <maya/MString.h>

#include <cstring>

namespace {

constexpr char32_t kReplacement = 0xFFFD;

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
    cp = kReplacement;
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// wchar_t is UTF-32 on Linux and UTF-16 on Windows; decode either, pairing
// surrogates where the width calls for it.
std::string WideToUtf8(const wchar_t* text) {
  std::string out;
  if (!text)
    return out;
  for (const wchar_t* p = text; *p; ++p) {
    char32_t unit = static_cast<char32_t>(*p);
    if (sizeof(wchar_t) == 2 && unit >= 0xD800 && unit <= 0xDBFF) {
      char32_t next = static_cast<char32_t>(p[1]);
      if (next >= 0xDC00 && next <= 0xDFFF) {
        AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (next - 0xDC00));
        ++p;
        continue;
      }
    }
    AppendUtf8(out, unit);
  }
  return out;
}

}  // namespace

MString::MString() = default;

MString::MString(const char* charString) {
  if (charString)
    bytes_ = charString;
}

MString::MString(const char* charString, int charLength) {
  if (charString && charLength > 0)
    bytes_.assign(charString, static_cast<std::size_t>(charLength));
}

MString::MString(const wchar_t* wcharString)
    : bytes_(WideToUtf8(wcharString)) {}

MString::MString(const MString& other) = default;

MString::~MString() = default;

MString& MString::operator=(const MString& other) = default;

MString& MString::operator=(const char* other) {
  set(other);
  return *this;
}

MString& MString::operator+=(const MString& other) {
  bytes_ += other.bytes_;
  return *this;
}

MString& MString::operator+=(const char* other) {
  if (other)
    bytes_ += other;
  return *this;
}

bool MString::operator==(const MString& other) const {
  return bytes_ == other.bytes_;
}

bool MString::operator==(const char* other) const {
  return bytes_ == (other ? other : "");
}

bool MString::operator!=(const MString& other) const {
  return !(*this == other);
}

bool MString::operator!=(const char* other) const {
  return !(*this == other);
}

MStatus MString::set(const char* charString) {
  if (!charString) {
    bytes_.clear();
    return MS::kInvalidParameter;
  }
  bytes_ = charString;
  return MS::kSuccess;
}

MStatus MString::setUTF8(const char* utf8String) {
  return set(utf8String);
}

const char* MString::asChar() const {
  return bytes_.c_str();
}

const char* MString::asUTF8() const {
  return bytes_.c_str();
}

unsigned int MString::length() const {
  return static_cast<unsigned int>(bytes_.size());
}

unsigned int MString::numChars() const {
  // Every byte that is not a UTF-8 continuation byte starts a character.
  unsigned int count = 0;
  for (unsigned char c : bytes_)
    if ((c & 0xC0) != 0x80)
      ++count;
  return count;
}
