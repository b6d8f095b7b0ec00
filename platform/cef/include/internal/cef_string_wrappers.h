// CefString: a UTF-16 string that either owns its cef_string_t structure or
// references one that lives elsewhere (CefString(&settings.field) = value).
#ifndef CEF_INCLUDE_INTERNAL_CEF_STRING_WRAPPERS_H_
#define CEF_INCLUDE_INTERNAL_CEF_STRING_WRAPPERS_H_
#pragma once

#include <string.h>

#include <string>

#include "include/base/cef_string16.h"
#include "include/internal/cef_string_types.h"

class CefStringUTF16 {
 public:
  typedef char16 char_type;
  typedef cef_string_utf16_t struct_type;
  typedef cef_string_userfree_utf16_t userfree_struct_type;

  CefStringUTF16() : string_(NULL), owner_(false) {}
  CefStringUTF16(const CefStringUTF16& str) : string_(NULL), owner_(false) {
    FromString(str.c_str(), str.length(), true);
  }
  CefStringUTF16(const std::string& src) : string_(NULL), owner_(false) {
    FromString(src);
  }
  CefStringUTF16(const char* src) : string_(NULL), owner_(false) {
    if (src)
      FromString(std::string(src));
  }
  CefStringUTF16(const std::wstring& src) : string_(NULL), owner_(false) {
    FromWString(src);
  }
  CefStringUTF16(const wchar_t* src) : string_(NULL), owner_(false) {
    if (src)
      FromWString(std::wstring(src));
  }
#if defined(WCHAR_T_IS_UTF32)
  CefStringUTF16(const base::string16& src) : string_(NULL), owner_(false) {
    FromString16(src);
  }
  CefStringUTF16(const char16* src) : string_(NULL), owner_(false) {
    if (src)
      FromString16(base::string16(src));
  }
#endif
  CefStringUTF16(const char_type* src, size_t src_len, bool copy)
      : string_(NULL), owner_(false) {
    if (src && src_len > 0)
      FromString(src, src_len, copy);
  }
  // References |src| without taking ownership; it must outlive this object.
  CefStringUTF16(const struct_type* src) : string_(NULL), owner_(false) {
    if (src)
      Attach(const_cast<struct_type*>(src), false);
  }

  ~CefStringUTF16() {
    ClearAndFree();
  }

  const char_type* c_str() const {
    return string_ ? string_->str : NULL;
  }
  size_t length() const {
    return string_ ? string_->length : 0;
  }
  size_t size() const {
    return length();
  }
  bool empty() const {
    return string_ == NULL || string_->length == 0;
  }

  int compare(const CefStringUTF16& str) const {
    if (empty() && str.empty())
      return 0;
    if (empty())
      return -1;
    if (str.empty())
      return 1;
    return cef_string_utf16_cmp(string_, str.GetStruct());
  }

  void clear() {
    if (string_)
      cef_string_utf16_clear(string_);
  }

  void swap(CefStringUTF16& str) {
    struct_type* tmp_string = string_;
    bool tmp_owner = owner_;
    string_ = str.string_;
    owner_ = str.owner_;
    str.string_ = tmp_string;
    str.owner_ = tmp_owner;
  }

  bool IsOwner() const {
    return owner_;
  }
  const struct_type* GetStruct() const {
    return string_;
  }
  struct_type* GetWritableStruct() {
    AllocIfNeeded();
    return string_;
  }

  void ClearAndFree() {
    if (!string_)
      return;
    if (owner_) {
      clear();
      delete string_;
    }
    string_ = NULL;
    owner_ = false;
  }

  void Attach(struct_type* str, bool owner) {
    ClearAndFree();
    string_ = str;
    owner_ = owner;
  }

  void AttachToUserFree(userfree_struct_type str) {
    ClearAndFree();
    if (!str)
      return;
    AllocIfNeeded();
    owner_ = true;
    memcpy(string_, str, sizeof(struct_type));
    memset(str, 0, sizeof(struct_type));
    cef_string_userfree_utf16_free(str);
  }

  void Detach() {
    string_ = NULL;
    owner_ = false;
  }

  userfree_struct_type DetachToUserFree() {
    if (empty())
      return NULL;
    userfree_struct_type str = cef_string_userfree_utf16_alloc();
    memcpy(str, string_, sizeof(struct_type));
    memset(string_, 0, sizeof(struct_type));
    ClearAndFree();
    return str;
  }

  bool FromString(const char_type* src, size_t src_len, bool copy) {
    if (src == NULL || src_len == 0) {
      clear();
      return true;
    }
    AllocIfNeeded();
    return cef_string_utf16_set(src, src_len, string_, copy) ? true : false;
  }

  bool FromASCII(const char* str) {
    size_t len = str ? strlen(str) : 0;
    if (len == 0) {
      clear();
      return true;
    }
    AllocIfNeeded();
    return cef_string_ascii_to_utf16(str, len, string_) ? true : false;
  }

  // UTF-8.
  std::string ToString() const;
  bool FromString(const std::string& str);

  std::wstring ToWString() const;
  bool FromWString(const std::wstring& str);

  base::string16 ToString16() const {
    if (empty())
      return base::string16();
    return base::string16(string_->str, string_->length);
  }
  bool FromString16(const base::string16& str) {
    return FromString(str.data(), str.length(), true);
  }

  bool operator<(const CefStringUTF16& str) const {
    return compare(str) < 0;
  }
  bool operator<=(const CefStringUTF16& str) const {
    return compare(str) <= 0;
  }
  bool operator>(const CefStringUTF16& str) const {
    return compare(str) > 0;
  }
  bool operator>=(const CefStringUTF16& str) const {
    return compare(str) >= 0;
  }
  bool operator==(const CefStringUTF16& str) const {
    return compare(str) == 0;
  }
  bool operator!=(const CefStringUTF16& str) const {
    return compare(str) != 0;
  }

  CefStringUTF16& operator=(const CefStringUTF16& str) {
    if (this != &str)
      FromString(str.c_str(), str.length(), true);
    return *this;
  }
  operator std::string() const {
    return ToString();
  }
  CefStringUTF16& operator=(const std::string& str) {
    FromString(str);
    return *this;
  }
  CefStringUTF16& operator=(const char* str) {
    FromString(std::string(str));
    return *this;
  }
  operator std::wstring() const {
    return ToWString();
  }
  CefStringUTF16& operator=(const std::wstring& str) {
    FromWString(str);
    return *this;
  }
  CefStringUTF16& operator=(const wchar_t* str) {
    FromWString(std::wstring(str));
    return *this;
  }
#if defined(WCHAR_T_IS_UTF32)
  operator base::string16() const {
    return ToString16();
  }
  CefStringUTF16& operator=(const base::string16& str) {
    FromString16(str);
    return *this;
  }
  CefStringUTF16& operator=(const char16* str) {
    FromString16(base::string16(str));
    return *this;
  }
#endif

 private:
  void AllocIfNeeded() {
    if (string_ == NULL) {
      string_ = new struct_type;
      memset(string_, 0, sizeof(struct_type));
      owner_ = true;
    }
  }

  struct_type* string_;
  bool owner_;
};

inline std::string CefStringUTF16::ToString() const {
  if (empty())
    return std::string();
  cef_string_utf8_t out = {NULL, 0, NULL};
  cef_string_utf16_to_utf8(string_->str, string_->length, &out);
  std::string result(out.str ? out.str : "", out.length);
  cef_string_utf8_clear(&out);
  return result;
}

inline bool CefStringUTF16::FromString(const std::string& str) {
  if (str.empty()) {
    clear();
    return true;
  }
  AllocIfNeeded();
  return cef_string_utf8_to_utf16(str.data(), str.length(), string_) ? true
                                                                     : false;
}

inline std::wstring CefStringUTF16::ToWString() const {
  if (empty())
    return std::wstring();
  cef_string_wide_t out = {NULL, 0, NULL};
  cef_string_utf16_to_wide(string_->str, string_->length, &out);
  std::wstring result(out.str ? out.str : L"", out.length);
  cef_string_wide_clear(&out);
  return result;
}

inline bool CefStringUTF16::FromWString(const std::wstring& str) {
  if (str.empty()) {
    clear();
    return true;
  }
  AllocIfNeeded();
  return cef_string_wide_to_utf16(str.data(), str.length(), string_) ? true
                                                                     : false;
}

#endif  // CEF_INCLUDE_INTERNAL_CEF_STRING_WRAPPERS_H_
