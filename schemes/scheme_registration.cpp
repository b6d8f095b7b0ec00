#include "schemes/scheme_registration.h"

#include "include/wrapper/cef_helpers.h"
#include "schemes/client_routes.h"
#include "schemes/client_scheme_handler.h"
#include "schemes/internal_folder.h"

CefRefPtr<CefResourceHandler> ZarvelClientSchemeHandlerFactory::Create(
    CefRefPtr<CefBrowser> browser,
    CefRefPtr<CefFrame> frame,
    const CefString& scheme_name,
    CefRefPtr<CefRequest> request) {
  CEF_REQUIRE_IO_THREAD();
  // The handler routes on the URL itself, so nothing here is looked at.
  return new ZarvelClientSchemeHandler();
}

void RegisterSchemeHandlerFactories() {
  // Each runtime start takes the internal folder's setting afresh.
  zarvel::LoadInternalFolderSetting();
  // Failures have nowhere to go: an unregistered domain simply gets no
  // responses from this system.
  for (size_t i = 0; i < zarvel::kClientRouteCount; ++i) {
    CefRegisterSchemeHandlerFactory(zarvel::kClientScheme,
                                    zarvel::kClientRoutes[i].host,
                                    new ZarvelClientSchemeHandlerFactory());
  }
}
