// A network request as the runtime passes it to handlers, and its upload
// body (post data made of elements).
#ifndef CEF_INCLUDE_CEF_REQUEST_H_
#define CEF_INCLUDE_CEF_REQUEST_H_
#pragma once

#include <map>
#include <vector>

#include "include/cef_base.h"

class CefPostData;
class CefPostDataElement;

class CefRequest : public virtual CefBaseRefCounted {
 public:
  // Header names may repeat, so a multimap.
  typedef std::multimap<CefString, CefString> HeaderMap;
  typedef cef_referrer_policy_t ReferrerPolicy;
  typedef cef_resource_type_t ResourceType;
  typedef cef_transition_type_t TransitionType;

  // A new, writable request: empty URL, method "GET".
  static CefRefPtr<CefRequest> Create();

  // Requests handed out by the runtime while it uses them are read-only;
  // setters on them do nothing.
  virtual bool IsReadOnly() = 0;

  virtual CefString GetURL() = 0;
  virtual void SetURL(const CefString& url) = 0;

  virtual CefString GetMethod() = 0;
  virtual void SetMethod(const CefString& method) = 0;

  virtual void SetReferrer(const CefString& referrer_url,
                           ReferrerPolicy policy) = 0;
  virtual CefString GetReferrerURL() = 0;
  virtual ReferrerPolicy GetReferrerPolicy() = 0;

  virtual CefRefPtr<CefPostData> GetPostData() = 0;
  virtual void SetPostData(CefRefPtr<CefPostData> postData) = 0;

  virtual void GetHeaderMap(HeaderMap& headerMap) = 0;
  virtual void SetHeaderMap(const HeaderMap& headerMap) = 0;

  // Sets URL, method, body (may be null) and headers at once.
  virtual void Set(const CefString& url,
                   const CefString& method,
                   CefRefPtr<CefPostData> postData,
                   const HeaderMap& headerMap) = 0;

  // A combination of cef_urlrequest_flags_t values.
  virtual int GetFlags() = 0;
  virtual void SetFlags(int flags) = 0;

  virtual CefString GetFirstPartyForCookies() = 0;
  virtual void SetFirstPartyForCookies(const CefString& url) = 0;

  virtual ResourceType GetResourceType() = 0;
  virtual TransitionType GetTransitionType() = 0;

  // Unique per request within the process; 0 until the runtime sends it.
  virtual uint64 GetIdentifier() = 0;
};

// The body of a request: an ordered list of elements.
class CefPostData : public virtual CefBaseRefCounted {
 public:
  typedef std::vector<CefRefPtr<CefPostDataElement>> ElementVector;

  static CefRefPtr<CefPostData> Create();

  virtual bool IsReadOnly() = 0;
  // True when some parts of the upload could not be represented here.
  virtual bool HasExcludedElements() = 0;
  virtual size_t GetElementCount() = 0;
  virtual void GetElements(ElementVector& elements) = 0;
  virtual bool RemoveElement(CefRefPtr<CefPostDataElement> element) = 0;
  virtual bool AddElement(CefRefPtr<CefPostDataElement> element) = 0;
  virtual void RemoveElements() = 0;
};

// One part of a request body: nothing, a file name or a block of bytes.
class CefPostDataElement : public virtual CefBaseRefCounted {
 public:
  typedef cef_postdataelement_type_t Type;

  static CefRefPtr<CefPostDataElement> Create();

  virtual bool IsReadOnly() = 0;
  virtual void SetToEmpty() = 0;
  virtual void SetToFile(const CefString& fileName) = 0;
  // Copies |size| bytes from |bytes|.
  virtual void SetToBytes(size_t size, const void* bytes) = 0;
  virtual Type GetType() = 0;
  virtual CefString GetFile() = 0;
  virtual size_t GetBytesCount() = 0;
  // Copies at most |size| bytes into |bytes|; returns how many were copied.
  virtual size_t GetBytes(size_t size, void* bytes) = 0;
};

#endif  // CEF_INCLUDE_CEF_REQUEST_H_
