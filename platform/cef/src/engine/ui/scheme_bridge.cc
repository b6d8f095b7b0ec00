// WebKit's requests for custom schemes, served by the layer's scheme
// handler factories on the IO thread and answered back on the UI thread:
// the headers as soon as the handler gives them, the body streamed.
#include <libsoup/soup.h>

#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "include/cef_request.h"
#include "include/cef_request_handler.h"
#include "include/cef_response.h"
#include "src/engine/ui/response_body.h"
#include "src/engine/ui/ui_engine.h"
#include "src/request/request_impl.h"
#include "src/runtime/runtime.h"
#include "src/scheme/resource_loader.h"

namespace cef_layer {
namespace engine {

namespace {

// Request bodies beyond this are not forwarded (form posts are far
// smaller; uploads of files through a custom scheme are not supported).
const gsize kMaxRequestBody = 64 * 1024 * 1024;

// One request between WebKit and the resource loader. Filled on the IO
// thread; WebKit's request is answered on the UI thread as soon as the
// headers are known, and its body streams through |body|.
struct PendingRequest {
  PendingRequest() { g_weak_ref_init(&request, nullptr); }
  ~PendingRequest() { g_weak_ref_clear(&request); }

  // WebKit's request, until answered. Weak: WebKit drops the request when
  // the page stops the load before the headers (it has no cancellable for
  // us yet), and that is how the load learns it is no longer wanted.
  GWeakRef request;
  bool answered = false;  // UI thread
  const std::shared_ptr<ResponseBody> body = std::make_shared<ResponseBody>();
  std::mutex mutex;
  bool got_response = false;
  int status = 200;
  std::string status_text;
  std::string mime_type;
  std::multimap<std::string, std::string> headers;
  std::string redirect_url;
  int64 response_length = 0;  // the handler's claim
};

// Answers WebKit with the response headers and |stream| as the body.
void Respond(WebKitURISchemeRequest* request,
             PendingRequest* pending,
             GInputStream* stream,
             gint64 expected_length,
             bool redirect) {
  WebKitURISchemeResponse* response =
      webkit_uri_scheme_response_new(stream, expected_length);
  {
    std::lock_guard<std::mutex> lock(pending->mutex);
    SoupMessageHeaders* headers =
        soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& header : pending->headers) {
      soup_message_headers_append(headers, header.first.c_str(),
                                  header.second.c_str());
    }
    int status = pending->status > 0 ? pending->status : 200;
    if (redirect) {
      // WebKit follows the redirect like one from the network.
      status = 302;
      soup_message_headers_replace(headers, "Location",
                                   pending->redirect_url.c_str());
    }
    webkit_uri_scheme_response_set_status(
        response, static_cast<guint>(status),
        pending->status_text.empty() ? nullptr : pending->status_text.c_str());
    if (!pending->mime_type.empty()) {
      webkit_uri_scheme_response_set_content_type(response,
                                                  pending->mime_type.c_str());
    }
    webkit_uri_scheme_response_set_http_headers(response, headers);
  }
  // WebKit starts reading the body here.
  webkit_uri_scheme_request_finish_with_response(request, response);
  g_object_unref(response);
}

// WebKit's request, to answer once; null when answered already or
// dropped by WebKit (UI thread).
WebKitURISchemeRequest* TakeRequest(PendingRequest* pending) {
  if (pending->answered)
    return nullptr;
  pending->answered = true;
  auto* request =
      static_cast<WebKitURISchemeRequest*>(g_weak_ref_get(&pending->request));
  g_weak_ref_set(&pending->request, nullptr);
  if (!request) {
    // The page stopped the load: nobody wants its body.
    pending->body->Abandon();
  }
  return request;
}

// The headers are known: WebKit gets them with a stream that yields the
// body as the handler produces it (UI thread).
void AnswerHeaders(const std::shared_ptr<PendingRequest>& pending) {
  WebKitURISchemeRequest* request = TakeRequest(pending.get());
  if (!request)
    return;
  gint64 length = -1;
  {
    std::lock_guard<std::mutex> lock(pending->mutex);
    // Only a hint for WebKit; nothing is sized by it.
    if (pending->response_length > 0)
      length = pending->response_length;
  }
  GInputStream* stream = pending->body->NewStream();
  Respond(request, pending.get(), stream, length, false);
  g_object_unref(stream);
  g_object_unref(request);
}

// The load ended; answers WebKit unless the headers went already.
void Finish(std::shared_ptr<PendingRequest> pending,
            scheme::LoadEnd end,
            const std::string& detail) {
  bool got_response = false;
  {
    std::lock_guard<std::mutex> lock(pending->mutex);
    got_response = pending->got_response;
  }
  if (end == scheme::LoadEnd::kCompleted && got_response) {
    AnswerHeaders(pending);
    return;
  }
  WebKitURISchemeRequest* request = TakeRequest(pending.get());
  if (!request)
    return;
  if (end == scheme::LoadEnd::kRedirected) {
    GInputStream* empty = g_memory_input_stream_new();
    Respond(request, pending.get(), empty, 0, true);
    g_object_unref(empty);
  } else {
    const std::string uri = webkit_uri_scheme_request_get_uri(request);
    GError* error = g_error_new(
        G_IO_ERROR,
        end == scheme::LoadEnd::kNoHandler ? G_IO_ERROR_NOT_FOUND
                                           : G_IO_ERROR_FAILED,
        "%s: %s (%s)", uri.c_str(), scheme::LoadEndName(end), detail.c_str());
    webkit_uri_scheme_request_finish_error(request, error);
    g_error_free(error);
  }
  g_object_unref(request);
}

// The answer to OnBeforeResourceLoad's RV_CONTINUE_ASYNC: the first call
// counts; a callback dropped unanswered cancels the request.
class ResourceLoadCallback : public CefRequestCallback {
 public:
  explicit ResourceLoadCallback(std::function<void(bool)> decide)
      : decide_(std::move(decide)) {}
  ~ResourceLoadCallback() override { Decide(false); }
  void Continue(bool allow) override { Decide(allow); }
  void Cancel() override { Decide(false); }

 private:
  void Decide(bool allow) {
    std::function<void(bool)> decide;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      decide.swap(decide_);
    }
    if (decide)
      decide(allow);
  }
  std::mutex mutex_;
  std::function<void(bool)> decide_;
  IMPLEMENT_REFCOUNTING(ResourceLoadCallback);
};

std::string ReadBody(WebKitURISchemeRequest* request) {
  std::string body;
  GInputStream* stream = webkit_uri_scheme_request_get_http_body(request);
  if (!stream)
    return body;
  char buffer[16 * 1024];
  for (;;) {
    gsize read = 0;
    if (!g_input_stream_read_all(stream, buffer, sizeof(buffer), &read, nullptr,
                                 nullptr) ||
        read == 0) {
      break;
    }
    body.append(buffer, read);
    if (body.size() > kMaxRequestBody) {
      std::fprintf(stderr, "cef_layer: request body cut at %zu bytes\n",
                   body.size());
      break;
    }
  }
  g_object_unref(stream);
  return body;
}

}  // namespace

void ServeSchemeRequest(WebKitURISchemeRequest* request) {
  auto pending = std::make_shared<PendingRequest>();
  g_weak_ref_set(&pending->request, request);

  const char* method = webkit_uri_scheme_request_get_http_method(request);
  CefRequest::HeaderMap header_map;
  if (SoupMessageHeaders* headers =
          webkit_uri_scheme_request_get_http_headers(request)) {
    SoupMessageHeadersIter iter;
    soup_message_headers_iter_init(&iter, headers);
    const char* name = nullptr;
    const char* value = nullptr;
    while (soup_message_headers_iter_next(&iter, &name, &value))
      header_map.emplace(name, value);
  }
  CefRefPtr<CefPostData> post_data;
  const std::string body = ReadBody(request);
  if (!body.empty()) {
    post_data = CefPostData::Create();
    CefRefPtr<CefPostDataElement> element = CefPostDataElement::Create();
    element->SetToBytes(body.size(), body.data());
    post_data->AddElement(element);
  }
  const std::string url = webkit_uri_scheme_request_get_uri(request);
  CefRefPtr<RequestImpl> cef_request = new RequestImpl();
  cef_request->Set(url, method ? method : "GET", post_data, header_map);

  CefRefPtr<CefBrowser> browser;
  CefRefPtr<CefFrame> frame;
  CefRefPtr<CefRequestHandler> request_handler;
  if (BrowserImpl* owner = BrowserImpl::ForView(
          webkit_uri_scheme_request_get_web_view(request))) {
    browser = owner;
    // WebKitGTK does not say which frame asks: the main frame stands for
    // all (the engine keeps client: content out of other documents, the
    // scheme being display-isolated).
    frame = owner->GetMainFrame();
    cef_request->SetFirstPartyForCookies(frame->GetURL());
    // A frame's own document was judged by OnBeforeBrowse.
    cef_request->SetResourceType(
        owner->TakeAllowedNavigation(url) ? RT_MAIN_FRAME : RT_SUB_RESOURCE);
    CefRefPtr<CefClient> client = owner->GetClient();
    if (client)
      request_handler = client->GetRequestHandler();
  }

  scheme::LoadCallbacks callbacks;
  callbacks.on_response = [pending](CefRefPtr<CefResponse> response,
                                    int64 response_length,
                                    const std::string& redirect_url) {
    {
      std::lock_guard<std::mutex> lock(pending->mutex);
      pending->got_response = true;
      pending->status = response->GetStatus();
      pending->status_text = response->GetStatusText().ToString();
      pending->mime_type = response->GetMimeType().ToString();
      CefResponse::HeaderMap map;
      response->GetHeaderMap(map);
      for (const auto& header : map)
        pending->headers.emplace(header.first.ToString(),
                                 header.second.ToString());
      pending->redirect_url = redirect_url;
      pending->response_length = response_length;
    }
    pending->body->SetDeclaredLength(response_length);
    // A redirect or a response error is answered when the load ends.
    if (redirect_url.empty() && response->GetError() == ERR_NONE) {
      runtime::PostFunction(
          TID_UI, [pending]() { AnswerHeaders(pending); }, 0);
    }
  };
  callbacks.on_data = [pending](const char* data, int size) {
    return pending->body->Append(data, size);
  };
  callbacks.on_complete = [pending, url](scheme::LoadEnd end,
                                         const std::string& detail,
                                         const scheme::LoadTrace&) {
    pending->body->End(end == scheme::LoadEnd::kCompleted ||
                               end == scheme::LoadEnd::kRedirected
                           ? std::string()
                           : url + ": " + scheme::LoadEndName(end) + " (" +
                                 detail + ")");
    if (!runtime::PostFunction(
            TID_UI, [pending, end, detail]() { Finish(pending, end, detail); },
            0)) {
      // The UI thread is gone: nobody can answer WebKit any more.
    }
  };
  auto start = [pending, cef_request, browser, frame, callbacks](bool allow) {
    if (!allow) {
      runtime::PostFunction(
          TID_UI,
          [pending]() {
            Finish(pending, scheme::LoadEnd::kCancelled,
                   "cancelled by the request handler");
          },
          0);
      return;
    }
    scoped_refptr<scheme::LoadHandle> load =
        scheme::StartLoad(cef_request.get(), browser, frame, 0, callbacks);
    if (load) {
      pending->body->SetLoad(load);
    } else {
      runtime::PostFunction(
          TID_UI,
          [pending]() {
            Finish(pending, scheme::LoadEnd::kShutDown,
                   "the runtime is not running");
          },
          0);
    }
  };
  if (!request_handler) {
    scoped_refptr<scheme::LoadHandle> load =
        scheme::StartLoad(cef_request.get(), browser, frame, 0, callbacks);
    if (load)
      pending->body->SetLoad(load);
    else
      Finish(pending, scheme::LoadEnd::kShutDown, "the runtime is not running");
    return;
  }
  // The request handler is asked on the IO thread, as the runtime does.
  cef_request->SetIdentifier(RequestImpl::NextIdentifier());
  const bool posted = runtime::PostFunction(
      TID_IO,
      [request_handler, browser, frame, cef_request, start]() {
        CefRefPtr<ResourceLoadCallback> callback =
            new ResourceLoadCallback(start);
        const CefRequestHandler::ReturnValue answer =
            request_handler->OnBeforeResourceLoad(browser, frame,
                                                  cef_request.get(), callback);
        if (answer == RV_CONTINUE)
          callback->Continue(true);
        else if (answer == RV_CANCEL)
          callback->Cancel();
        // RV_CONTINUE_ASYNC: the handler answers through |callback|.
      },
      0);
  if (!posted)
    Finish(pending, scheme::LoadEnd::kShutDown, "the runtime is not running");
}

}  // namespace engine
}  // namespace cef_layer
