// The resource handler of the "client" scheme: routes a request to a member
// of a tool archive or to a file of the internal folder, reads it whole, and
// hands it to the runtime from memory.
#ifndef ZARVEL_SCHEMES_CLIENT_SCHEME_HANDLER_H_
#define ZARVEL_SCHEMES_CLIENT_SCHEME_HANDLER_H_

#include <string>

#include "include/base/cef_basictypes.h"
#include "include/cef_resource_handler.h"

class ZarvelClientSchemeHandler : public CefResourceHandler {
 public:
  ZarvelClientSchemeHandler();

  // IO thread members: the runtime calls the four methods below, and this
  // object is used, on its IO thread only.
  // Routes the request and prepares the whole response before it continues
  // |callback|. False, with nothing prepared, when the URL matches no route.
  bool ProcessRequest(CefRefPtr<CefRequest> request,
                      CefRefPtr<CefCallback> callback) override;
  void GetResponseHeaders(CefRefPtr<CefResponse> response,
                          int64& response_length,
                          CefString& redirectUrl) override;
  bool ReadResponse(void* data_out,
                    int bytes_to_read,
                    int& bytes_read,
                    CefRefPtr<CefCallback> callback) override;
  void Cancel() override;

  // The routes, on the routing text "//" + host + path (or, for a URL the
  // parser gives no host, on its path alone). They always answer: with the
  // resource or with the not-found page.
  bool ServeFromArchive(std::string path, CefRefPtr<CefCallback> callback);
  bool ServeFromInternalFolder(std::string path,
                               CefRefPtr<CefCallback> callback);

  // Replaces the prepared response with the not-found page naming |name|.
  void SetNotFoundResponse(const std::string& name);

  // The text a request URL is routed on; empty when it has none.
  static std::string RoutingTextForURL(const std::string& url);

  // The not-found page's body for |name|, which it shows escaped.
  static std::string NotFoundBody(const std::string& name);

  // The value of Access-Control-Allow-Origin for a request whose Origin
  // header is |origin|; empty when the response grants nothing.
  static std::string AllowedOriginFor(const std::string& origin);

 private:
  std::string data_;       // the whole response body
  uint64 offset_;          // body bytes already handed to the runtime
  std::string mime_type_;
  int status_;             // 200, or 404 for the not-found page
  std::string allowed_origin_;  // empty: no CORS permission

  IMPLEMENT_REFCOUNTING(ZarvelClientSchemeHandler);
  DISALLOW_COPY_AND_ASSIGN(ZarvelClientSchemeHandler);
};

#endif  // ZARVEL_SCHEMES_CLIENT_SCHEME_HANDLER_H_
