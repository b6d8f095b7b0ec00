// Implemented by the client to answer geolocation permission requests.
#ifndef CEF_INCLUDE_CEF_GEOLOCATION_HANDLER_H_
#define CEF_INCLUDE_CEF_GEOLOCATION_HANDLER_H_
#pragma once

#include "include/cef_base.h"
#include "include/cef_browser.h"

// Implemented by the runtime.
class CefGeolocationCallback : public virtual CefBaseRefCounted {
 public:
  virtual void Continue(bool allow) = 0;
};

class CefGeolocationHandler : public virtual CefBaseRefCounted {
 public:
  // Return true and call |callback| (now or later) to answer; false denies.
  virtual bool OnRequestGeolocationPermission(
      CefRefPtr<CefBrowser> browser,
      const CefString& requesting_url,
      int request_id,
      CefRefPtr<CefGeolocationCallback> callback) {
    return false;
  }
  virtual void OnCancelGeolocationPermission(CefRefPtr<CefBrowser> browser,
                                             int request_id) {}
};

#endif  // CEF_INCLUDE_CEF_GEOLOCATION_HANDLER_H_
