// Registration of the "client" scheme's handler factories with the runtime.
#ifndef ZARVEL_SCHEMES_SCHEME_REGISTRATION_H_
#define ZARVEL_SCHEMES_SCHEME_REGISTRATION_H_

#include "include/cef_scheme.h"

// Creates one ZarvelClientSchemeHandler per request; holds no state.
class ZarvelClientSchemeHandlerFactory : public CefSchemeHandlerFactory {
 public:
  ZarvelClientSchemeHandlerFactory() {}

  // IO thread.
  CefRefPtr<CefResourceHandler> Create(CefRefPtr<CefBrowser> browser,
                                       CefRefPtr<CefFrame> frame,
                                       const CefString& scheme_name,
                                       CefRefPtr<CefRequest> request) override;

 private:
  IMPLEMENT_REFCOUNTING(ZarvelClientSchemeHandlerFactory);
  DISALLOW_COPY_AND_ASSIGN(ZarvelClientSchemeHandlerFactory);
};

// Registers a factory for "client" URLs of each route's host
// (client_routes.h: "internal", then "zarvel"). Called once per process
// start-up, after the runtime exists in the browser process and before it runs
// in a helper process. Also takes the internal folder's setting from the
// environment (internal_folder.h), so call it where no other thread writes
// the environment.
void RegisterSchemeHandlerFactories();

#endif  // ZARVEL_SCHEMES_SCHEME_REGISTRATION_H_
