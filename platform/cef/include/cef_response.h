// The response a resource handler describes in GetResponseHeaders.
#ifndef CEF_INCLUDE_CEF_RESPONSE_H_
#define CEF_INCLUDE_CEF_RESPONSE_H_
#pragma once

#include <map>

#include "include/cef_base.h"

class CefResponse : public virtual CefBaseRefCounted {
 public:
  typedef std::multimap<CefString, CefString> HeaderMap;

  // A new, writable response: status 0, no error, no headers.
  static CefRefPtr<CefResponse> Create();

  virtual bool IsReadOnly() = 0;

  virtual cef_errorcode_t GetError() = 0;
  virtual void SetError(cef_errorcode_t error) = 0;

  virtual int GetStatus() = 0;
  virtual void SetStatus(int status) = 0;

  virtual CefString GetStatusText() = 0;
  virtual void SetStatusText(const CefString& statusText) = 0;

  virtual CefString GetMimeType() = 0;
  virtual void SetMimeType(const CefString& mimeType) = 0;

  // The first value of header |name| (compared without case), or empty.
  virtual CefString GetHeader(const CefString& name) = 0;

  virtual void GetHeaderMap(HeaderMap& headerMap) = 0;
  virtual void SetHeaderMap(const HeaderMap& headerMap) = 0;
};

#endif  // CEF_INCLUDE_CEF_RESPONSE_H_
