// Implementations of CefRequest, CefPostData, CefPostDataElement and
// CefResponse, with the extra setters the runtime needs (read-only marking,
// identifier, resource and transition type).
#ifndef CEF_LAYER_SRC_REQUEST_REQUEST_IMPL_H_
#define CEF_LAYER_SRC_REQUEST_REQUEST_IMPL_H_

#include <mutex>
#include <vector>

#include "include/cef_request.h"
#include "include/cef_response.h"

namespace cef_layer {

class RequestImpl : public CefRequest {
 public:
  RequestImpl();

  bool IsReadOnly() override;
  CefString GetURL() override;
  void SetURL(const CefString& url) override;
  CefString GetMethod() override;
  void SetMethod(const CefString& method) override;
  void SetReferrer(const CefString& referrer_url,
                   ReferrerPolicy policy) override;
  CefString GetReferrerURL() override;
  ReferrerPolicy GetReferrerPolicy() override;
  CefRefPtr<CefPostData> GetPostData() override;
  void SetPostData(CefRefPtr<CefPostData> postData) override;
  void GetHeaderMap(HeaderMap& headerMap) override;
  void SetHeaderMap(const HeaderMap& headerMap) override;
  void Set(const CefString& url,
           const CefString& method,
           CefRefPtr<CefPostData> postData,
           const HeaderMap& headerMap) override;
  int GetFlags() override;
  void SetFlags(int flags) override;
  CefString GetFirstPartyForCookies() override;
  void SetFirstPartyForCookies(const CefString& url) override;
  ResourceType GetResourceType() override;
  TransitionType GetTransitionType() override;
  uint64 GetIdentifier() override;

  // Runtime-side setters: they work even on a read-only request.
  // Marking read-only also marks the attached post data read-only.
  void SetReadOnly(bool read_only);
  void SetIdentifier(uint64 identifier);
  void SetResourceType(ResourceType type);
  void SetTransitionType(TransitionType type);

  // A fresh process-unique identifier for a request the runtime sends.
  static uint64 NextIdentifier();

 private:
  std::mutex mutex_;
  bool read_only_ = false;
  CefString url_;
  CefString method_;
  CefString referrer_url_;
  ReferrerPolicy referrer_policy_;
  CefRefPtr<CefPostData> post_data_;
  HeaderMap headers_;
  int flags_ = UR_FLAG_NONE;
  CefString first_party_for_cookies_;
  ResourceType resource_type_ = RT_SUB_RESOURCE;
  TransitionType transition_type_ = TT_EXPLICIT;
  uint64 identifier_ = 0;

  IMPLEMENT_REFCOUNTING(RequestImpl);
};

class PostDataImpl : public CefPostData {
 public:
  bool IsReadOnly() override;
  bool HasExcludedElements() override;
  size_t GetElementCount() override;
  void GetElements(ElementVector& elements) override;
  bool RemoveElement(CefRefPtr<CefPostDataElement> element) override;
  bool AddElement(CefRefPtr<CefPostDataElement> element) override;
  void RemoveElements() override;

  void SetReadOnly(bool read_only);

 private:
  std::mutex mutex_;
  bool read_only_ = false;
  ElementVector elements_;

  IMPLEMENT_REFCOUNTING(PostDataImpl);
};

class PostDataElementImpl : public CefPostDataElement {
 public:
  bool IsReadOnly() override;
  void SetToEmpty() override;
  void SetToFile(const CefString& fileName) override;
  void SetToBytes(size_t size, const void* bytes) override;
  Type GetType() override;
  CefString GetFile() override;
  size_t GetBytesCount() override;
  size_t GetBytes(size_t size, void* bytes) override;

  void SetReadOnly(bool read_only);

 private:
  std::mutex mutex_;
  bool read_only_ = false;
  Type type_ = PDE_TYPE_EMPTY;
  CefString file_;
  std::vector<char> bytes_;

  IMPLEMENT_REFCOUNTING(PostDataElementImpl);
};

class ResponseImpl : public CefResponse {
 public:
  bool IsReadOnly() override;
  cef_errorcode_t GetError() override;
  void SetError(cef_errorcode_t error) override;
  int GetStatus() override;
  void SetStatus(int status) override;
  CefString GetStatusText() override;
  void SetStatusText(const CefString& statusText) override;
  CefString GetMimeType() override;
  void SetMimeType(const CefString& mimeType) override;
  CefString GetHeader(const CefString& name) override;
  void GetHeaderMap(HeaderMap& headerMap) override;
  void SetHeaderMap(const HeaderMap& headerMap) override;

  void SetReadOnly(bool read_only);

 private:
  std::mutex mutex_;
  bool read_only_ = false;
  cef_errorcode_t error_ = ERR_NONE;
  int status_ = 0;
  CefString status_text_;
  CefString mime_type_;
  HeaderMap headers_;

  IMPLEMENT_REFCOUNTING(ResponseImpl);
};

}  // namespace cef_layer

#endif  // CEF_LAYER_SRC_REQUEST_REQUEST_IMPL_H_
