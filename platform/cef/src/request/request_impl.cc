#include "src/request/request_impl.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstring>
#include <string>

namespace cef_layer {

namespace {

std::string Lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) {
    return static_cast<char>(std::tolower(c));
  });
  return s;
}

}  // namespace

// ---------------------------------------------------------------------------
// RequestImpl

RequestImpl::RequestImpl()
    : method_("GET"), referrer_policy_(REFERRER_POLICY_DEFAULT) {}

bool RequestImpl::IsReadOnly() {
  std::lock_guard<std::mutex> lock(mutex_);
  return read_only_;
}

CefString RequestImpl::GetURL() {
  std::lock_guard<std::mutex> lock(mutex_);
  return url_;
}

void RequestImpl::SetURL(const CefString& url) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!read_only_)
    url_ = url;
}

CefString RequestImpl::GetMethod() {
  std::lock_guard<std::mutex> lock(mutex_);
  return method_;
}

void RequestImpl::SetMethod(const CefString& method) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!read_only_)
    method_ = method;
}

void RequestImpl::SetReferrer(const CefString& referrer_url,
                              ReferrerPolicy policy) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (read_only_)
    return;
  referrer_url_ = referrer_url;
  referrer_policy_ = policy;
}

CefString RequestImpl::GetReferrerURL() {
  std::lock_guard<std::mutex> lock(mutex_);
  return referrer_url_;
}

CefRequest::ReferrerPolicy RequestImpl::GetReferrerPolicy() {
  std::lock_guard<std::mutex> lock(mutex_);
  return referrer_policy_;
}

CefRefPtr<CefPostData> RequestImpl::GetPostData() {
  std::lock_guard<std::mutex> lock(mutex_);
  return post_data_;
}

void RequestImpl::SetPostData(CefRefPtr<CefPostData> postData) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!read_only_)
    post_data_ = postData;
}

void RequestImpl::GetHeaderMap(HeaderMap& headerMap) {
  std::lock_guard<std::mutex> lock(mutex_);
  headerMap = headers_;
}

void RequestImpl::SetHeaderMap(const HeaderMap& headerMap) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!read_only_)
    headers_ = headerMap;
}

void RequestImpl::Set(const CefString& url,
                      const CefString& method,
                      CefRefPtr<CefPostData> postData,
                      const HeaderMap& headerMap) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (read_only_)
    return;
  url_ = url;
  method_ = method;
  post_data_ = postData;
  headers_ = headerMap;
}

int RequestImpl::GetFlags() {
  std::lock_guard<std::mutex> lock(mutex_);
  return flags_;
}

void RequestImpl::SetFlags(int flags) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!read_only_)
    flags_ = flags;
}

CefString RequestImpl::GetFirstPartyForCookies() {
  std::lock_guard<std::mutex> lock(mutex_);
  return first_party_for_cookies_;
}

void RequestImpl::SetFirstPartyForCookies(const CefString& url) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!read_only_)
    first_party_for_cookies_ = url;
}

CefRequest::ResourceType RequestImpl::GetResourceType() {
  std::lock_guard<std::mutex> lock(mutex_);
  return resource_type_;
}

CefRequest::TransitionType RequestImpl::GetTransitionType() {
  std::lock_guard<std::mutex> lock(mutex_);
  return transition_type_;
}

uint64 RequestImpl::GetIdentifier() {
  std::lock_guard<std::mutex> lock(mutex_);
  return identifier_;
}

void RequestImpl::SetReadOnly(bool read_only) {
  CefRefPtr<CefPostData> post_data;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    read_only_ = read_only;
    post_data = post_data_;
  }
  // Post data created by the client may be another implementation; only
  // ours can be marked.
  if (auto* impl = dynamic_cast<PostDataImpl*>(post_data.get()))
    impl->SetReadOnly(read_only);
}

void RequestImpl::SetIdentifier(uint64 identifier) {
  std::lock_guard<std::mutex> lock(mutex_);
  identifier_ = identifier;
}

void RequestImpl::SetResourceType(ResourceType type) {
  std::lock_guard<std::mutex> lock(mutex_);
  resource_type_ = type;
}

void RequestImpl::SetTransitionType(TransitionType type) {
  std::lock_guard<std::mutex> lock(mutex_);
  transition_type_ = type;
}

uint64 RequestImpl::NextIdentifier() {
  static std::atomic<uint64> next(1);
  return next.fetch_add(1);
}

// ---------------------------------------------------------------------------
// PostDataImpl

bool PostDataImpl::IsReadOnly() {
  std::lock_guard<std::mutex> lock(mutex_);
  return read_only_;
}

bool PostDataImpl::HasExcludedElements() {
  // Every element kind we know of is represented.
  return false;
}

size_t PostDataImpl::GetElementCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  return elements_.size();
}

void PostDataImpl::GetElements(ElementVector& elements) {
  std::lock_guard<std::mutex> lock(mutex_);
  elements = elements_;
}

bool PostDataImpl::RemoveElement(CefRefPtr<CefPostDataElement> element) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (read_only_ || !element)
    return false;
  auto it = std::find(elements_.begin(), elements_.end(), element);
  if (it == elements_.end())
    return false;
  elements_.erase(it);
  return true;
}

bool PostDataImpl::AddElement(CefRefPtr<CefPostDataElement> element) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (read_only_ || !element)
    return false;
  // An element is added at most once.
  if (std::find(elements_.begin(), elements_.end(), element) !=
      elements_.end()) {
    return false;
  }
  elements_.push_back(element);
  return true;
}

void PostDataImpl::RemoveElements() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!read_only_)
    elements_.clear();
}

void PostDataImpl::SetReadOnly(bool read_only) {
  ElementVector elements;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    read_only_ = read_only;
    elements = elements_;
  }
  for (const auto& element : elements) {
    if (auto* impl = dynamic_cast<PostDataElementImpl*>(element.get()))
      impl->SetReadOnly(read_only);
  }
}

// ---------------------------------------------------------------------------
// PostDataElementImpl

bool PostDataElementImpl::IsReadOnly() {
  std::lock_guard<std::mutex> lock(mutex_);
  return read_only_;
}

void PostDataElementImpl::SetToEmpty() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (read_only_)
    return;
  type_ = PDE_TYPE_EMPTY;
  file_.clear();
  bytes_.clear();
}

void PostDataElementImpl::SetToFile(const CefString& fileName) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (read_only_)
    return;
  type_ = PDE_TYPE_FILE;
  file_ = fileName;
  bytes_.clear();
}

void PostDataElementImpl::SetToBytes(size_t size, const void* bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (read_only_)
    return;
  type_ = PDE_TYPE_BYTES;
  file_.clear();
  if (size > 0 && bytes) {
    const char* begin = static_cast<const char*>(bytes);
    bytes_.assign(begin, begin + size);
  } else {
    bytes_.clear();
  }
}

CefPostDataElement::Type PostDataElementImpl::GetType() {
  std::lock_guard<std::mutex> lock(mutex_);
  return type_;
}

CefString PostDataElementImpl::GetFile() {
  std::lock_guard<std::mutex> lock(mutex_);
  return type_ == PDE_TYPE_FILE ? file_ : CefString();
}

size_t PostDataElementImpl::GetBytesCount() {
  std::lock_guard<std::mutex> lock(mutex_);
  return type_ == PDE_TYPE_BYTES ? bytes_.size() : 0;
}

size_t PostDataElementImpl::GetBytes(size_t size, void* bytes) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (type_ != PDE_TYPE_BYTES || !bytes)
    return 0;
  const size_t count = std::min(size, bytes_.size());
  if (count > 0)
    std::memcpy(bytes, bytes_.data(), count);
  return count;
}

void PostDataElementImpl::SetReadOnly(bool read_only) {
  std::lock_guard<std::mutex> lock(mutex_);
  read_only_ = read_only;
}

// ---------------------------------------------------------------------------
// ResponseImpl

bool ResponseImpl::IsReadOnly() {
  std::lock_guard<std::mutex> lock(mutex_);
  return read_only_;
}

cef_errorcode_t ResponseImpl::GetError() {
  std::lock_guard<std::mutex> lock(mutex_);
  return error_;
}

void ResponseImpl::SetError(cef_errorcode_t error) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!read_only_)
    error_ = error;
}

int ResponseImpl::GetStatus() {
  std::lock_guard<std::mutex> lock(mutex_);
  return status_;
}

void ResponseImpl::SetStatus(int status) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!read_only_)
    status_ = status;
}

CefString ResponseImpl::GetStatusText() {
  std::lock_guard<std::mutex> lock(mutex_);
  return status_text_;
}

void ResponseImpl::SetStatusText(const CefString& statusText) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!read_only_)
    status_text_ = statusText;
}

CefString ResponseImpl::GetMimeType() {
  std::lock_guard<std::mutex> lock(mutex_);
  return mime_type_;
}

void ResponseImpl::SetMimeType(const CefString& mimeType) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!read_only_)
    mime_type_ = mimeType;
}

CefString ResponseImpl::GetHeader(const CefString& name) {
  // HTTP header names are case-insensitive.
  const std::string wanted = Lower(name.ToString());
  std::lock_guard<std::mutex> lock(mutex_);
  for (const auto& entry : headers_) {
    if (Lower(entry.first.ToString()) == wanted)
      return entry.second;
  }
  return CefString();
}

void ResponseImpl::GetHeaderMap(HeaderMap& headerMap) {
  std::lock_guard<std::mutex> lock(mutex_);
  headerMap = headers_;
}

void ResponseImpl::SetHeaderMap(const HeaderMap& headerMap) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!read_only_)
    headers_ = headerMap;
}

void ResponseImpl::SetReadOnly(bool read_only) {
  std::lock_guard<std::mutex> lock(mutex_);
  read_only_ = read_only;
}

}  // namespace cef_layer

// ---------------------------------------------------------------------------
// Static factories of the public API.

CefRefPtr<CefRequest> CefRequest::Create() {
  return new cef_layer::RequestImpl();
}

CefRefPtr<CefPostData> CefPostData::Create() {
  return new cef_layer::PostDataImpl();
}

CefRefPtr<CefPostDataElement> CefPostDataElement::Create() {
  return new cef_layer::PostDataElementImpl();
}

CefRefPtr<CefResponse> CefResponse::Create() {
  return new cef_layer::ResponseImpl();
}
