// The resource handler of the "client" scheme: routes a request to a member
// of a tool archive or to a file of the internal folder and serves it. The
// reading happens on the runtime's file thread (on the calling thread
// where there is none); small resources are served from memory, large
// archive members are inflated and streamed chunk by chunk.
#ifndef ZARVEL_SCHEMES_CLIENT_SCHEME_HANDLER_H_
#define ZARVEL_SCHEMES_CLIENT_SCHEME_HANDLER_H_

#include <memory>
#include <string>

#include "include/base/cef_basictypes.h"
#include "include/cef_resource_handler.h"

class ZarvelClientSchemeHandler : public CefResourceHandler {
 public:
  ZarvelClientSchemeHandler();
  ~ZarvelClientSchemeHandler() override;

  // IO thread members: the runtime calls the four methods below on its IO
  // thread; the blocking reads they start run on the file thread.
  // Routes the request and continues |callback| once the response is
  // prepared. False, with nothing prepared, when the URL matches no route.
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

  // |text| with every well-formed escape (a percent sign and two hex
  // digits) replaced by its byte; other percent signs stay.
  static std::string DecodePercentEscapes(const std::string& text);

  // Members up to this size are read whole (and checked) before the
  // headers; larger ones are streamed in chunks of kStreamChunkSize.
  static const int64 kWholeMemberLimit = 1 << 20;
  static const int kStreamChunkSize = 64 * 1024;

  // The value of Access-Control-Allow-Origin for a request whose Origin
  // header is |origin|; empty when the response grants nothing.
  static std::string AllowedOriginFor(const std::string& origin);

 private:
  class MemberStream;

  // On the file thread: prepare the archive response.
  void PrepareArchiveMember(const std::string& archive_path,
                            const std::string& member_path,
                            const std::string& shown_name);

  std::string data_;  // the whole response body, unless streaming
  uint64 offset_;     // body bytes already handed to the runtime
  std::string mime_type_;
  int status_;                  // 200, or 404 for the not-found page
  std::string allowed_origin_;  // empty: no CORS permission
  // Set before the archive work starts, so Cancel can reach it at any time.
  std::shared_ptr<MemberStream> stream_;
  bool streaming_;  // a large member is streamed through |stream_|
  int64 stream_size_;

  IMPLEMENT_REFCOUNTING(ZarvelClientSchemeHandler);
  DISALLOW_COPY_AND_ASSIGN(ZarvelClientSchemeHandler);
};

#endif  // ZARVEL_SCHEMES_CLIENT_SCHEME_HANDLER_H_
