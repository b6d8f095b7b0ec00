// base::string16: UTF-16 code units. On Linux a string of 16-bit unsigned
// integers with its own character traits, not std::u16string.
#ifndef CEF_INCLUDE_BASE_CEF_STRING16_H_
#define CEF_INCLUDE_BASE_CEF_STRING16_H_
#pragma once

#include <stdio.h>
#include <string.h>

#include <ios>
#include <ostream>
#include <string>

#include "include/base/cef_basictypes.h"

#if defined(WCHAR_T_IS_UTF16)

namespace base {
typedef wchar_t char16;
typedef std::wstring string16;
typedef std::char_traits<wchar_t> string16_char_traits;
}  // namespace base

#else  // WCHAR_T_IS_UTF32

namespace base {

typedef uint16_t char16;

inline int c16memcmp(const char16* s1, const char16* s2, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (s1[i] != s2[i])
      return s1[i] < s2[i] ? -1 : 1;
  }
  return 0;
}

inline size_t c16len(const char16* s) {
  const char16* p = s;
  while (*p)
    ++p;
  return static_cast<size_t>(p - s);
}

inline const char16* c16memchr(const char16* s, char16 c, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (s[i] == c)
      return s + i;
  }
  return NULL;
}

inline char16* c16memmove(char16* s1, const char16* s2, size_t n) {
  return static_cast<char16*>(memmove(s1, s2, n * sizeof(char16)));
}

inline char16* c16memcpy(char16* s1, const char16* s2, size_t n) {
  return static_cast<char16*>(memcpy(s1, s2, n * sizeof(char16)));
}

inline char16* c16memset(char16* s, char16 c, size_t n) {
  for (size_t i = 0; i < n; ++i)
    s[i] = c;
  return s;
}

struct string16_char_traits {
  typedef char16 char_type;
  typedef int int_type;
  typedef std::streamoff off_type;
  typedef mbstate_t state_type;
  typedef std::fpos<state_type> pos_type;

  static void assign(char_type& c1, const char_type& c2) { c1 = c2; }
  static bool eq(const char_type& c1, const char_type& c2) { return c1 == c2; }
  static bool lt(const char_type& c1, const char_type& c2) { return c1 < c2; }
  static int compare(const char_type* s1, const char_type* s2, size_t n) {
    return c16memcmp(s1, s2, n);
  }
  static size_t length(const char_type* s) { return c16len(s); }
  static const char_type* find(const char_type* s,
                               size_t n,
                               const char_type& a) {
    return c16memchr(s, a, n);
  }
  static char_type* move(char_type* s1, const char_type* s2, size_t n) {
    return c16memmove(s1, s2, n);
  }
  static char_type* copy(char_type* s1, const char_type* s2, size_t n) {
    return c16memcpy(s1, s2, n);
  }
  static char_type* assign(char_type* s, size_t n, char_type a) {
    return c16memset(s, a, n);
  }
  static int_type not_eof(const int_type& c) {
    return eq_int_type(c, eof()) ? 0 : c;
  }
  static char_type to_char_type(const int_type& c) { return char_type(c); }
  static int_type to_int_type(const char_type& c) { return int_type(c); }
  static bool eq_int_type(const int_type& c1, const int_type& c2) {
    return c1 == c2;
  }
  static int_type eof() { return static_cast<int_type>(EOF); }
};

typedef std::basic_string<char16, string16_char_traits> string16;

}  // namespace base

#endif  // WCHAR_T_IS_UTF32

#endif  // CEF_INCLUDE_BASE_CEF_STRING16_H_
