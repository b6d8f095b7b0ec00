// ASCII-only case folding, so that scheme names, header names, extensions
// and archive member keys never depend on the process's locale.
#ifndef ZARVEL_COMMON_ASCII_H_
#define ZARVEL_COMMON_ASCII_H_

#include <cstring>
#include <string>

namespace zarvel {

inline char AsciiToLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// |text| with A-Z lowered; every other byte (UTF-8 included) unchanged.
inline std::string AsciiToLower(std::string text) {
  for (size_t i = 0; i < text.size(); ++i)
    text[i] = AsciiToLower(text[i]);
  return text;
}

// True when |text| begins with |lower_prefix| (given in lower case), A-Z
// in |text| matching their lower-case letters.
inline bool StartsWithAsciiNoCase(const std::string& text,
                                  const char* lower_prefix) {
  const size_t length = std::strlen(lower_prefix);
  if (text.size() < length)
    return false;
  for (size_t i = 0; i < length; ++i) {
    if (AsciiToLower(text[i]) != lower_prefix[i])
      return false;
  }
  return true;
}

// True when |text| equals |lower_text| (given in lower case) but for the
// case of A-Z.
inline bool EqualsAsciiNoCase(const std::string& text, const char* lower_text) {
  return text.size() == std::strlen(lower_text) &&
         StartsWithAsciiNoCase(text, lower_text);
}

}  // namespace zarvel

#endif  // ZARVEL_COMMON_ASCII_H_
