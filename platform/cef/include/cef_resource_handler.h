// Client code that serves one request, called by the runtime on its IO
// thread: ProcessRequest, then GetResponseHeaders, then ReadResponse until
// it returns false.
#ifndef CEF_INCLUDE_CEF_RESOURCE_HANDLER_H_
#define CEF_INCLUDE_CEF_RESOURCE_HANDLER_H_
#pragma once

#include "include/cef_base.h"
#include "include/cef_browser.h"
#include "include/cef_callback.h"
#include "include/cef_request.h"
#include "include/cef_response.h"

class CefResourceHandler : public virtual CefBaseRefCounted {
 public:
  // Returns true to handle the request and then calls callback->Continue()
  // once the headers are known (or Cancel()); false cancels the request.
  virtual bool ProcessRequest(CefRefPtr<CefRequest> request,
                              CefRefPtr<CefCallback> callback) = 0;

  // Fills in |response|. |response_length| is -1 when the length is not
  // known; a non-empty |redirectUrl| redirects the request.
  virtual void GetResponseHeaders(CefRefPtr<CefResponse> response,
                                  int64& response_length,
                                  CefString& redirectUrl) = 0;

  // Copies at most |bytes_to_read| bytes into |data_out| and sets
  // |bytes_read|. True with |bytes_read| 0 means "not ready yet": call
  // callback->Continue() when more data is available. False ends the body.
  virtual bool ReadResponse(void* data_out,
                            int bytes_to_read,
                            int& bytes_read,
                            CefRefPtr<CefCallback> callback) = 0;

  virtual bool CanGetCookie(const CefCookie& cookie) { return true; }
  virtual bool CanSetCookie(const CefCookie& cookie) { return true; }

  // The request was abandoned; no further calls follow.
  virtual void Cancel() = 0;
};

#endif  // CEF_INCLUDE_CEF_RESOURCE_HANDLER_H_
