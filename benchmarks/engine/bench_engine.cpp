// Page-engine benchmark: first page load, page-to-host process messages
// (fire-and-forget native calls from page script) per second with their
// latency distribution, and the memory of the browser and WebKit processes.
//
// Build and run (needs an X display; Xvfb is fine):
//   cmake -S . -B build -DZARVEL_BUILD_BENCHMARKS=ON
//   cmake --build build --target bench_engine
//   QT_NO_GLIB=1 xvfb-run -a -s "-screen 0 1280x1024x24"
//     build/benchmarks/engine/bench_engine [--calls N] [--screenshot out.png]
//   (one command line)
#include <X11/Xlib.h>
#include <dirent.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "bench_engine_app.h"
#include "include/cef_browser.h"
#include "include/cef_client.h"
#include "include/cef_scheme.h"
#include "include/cef_task.h"

namespace {

using Clock = std::chrono::steady_clock;

const char kFirstPage[] = R"HTML(<!doctype html><html><head><style>
body { font-family: sans-serif; background: #f4f1e8; margin: 24px; }
h1 { color: #1d4e89; }
.box { width: 220px; height: 90px; background: #e07a1f; border-radius: 12px;
       color: white; font-size: 22px; display: flex; align-items: center;
       justify-content: center; }
</style></head><body>
<h1>cef_zarvel page engine</h1>
<p>This page came through the <b>benchengine</b> scheme handler.</p>
<div class="box">WebKitGTK</div>
<script>benchengine.post(-1);</script>
</body></html>)HTML";

std::string BurstPage(int calls) {
  return "<!doctype html><script>var n = " + std::to_string(calls) +
         ";for (var i = 0; i < n; ++i) benchengine.post(i);"
         "benchengine.post(-2);</script>";
}

std::mutex g_pages_mutex;
std::map<std::string, std::string> g_pages;

class PageHandler : public CefResourceHandler {
 public:
  bool ProcessRequest(CefRefPtr<CefRequest> request,
                      CefRefPtr<CefCallback> callback) override {
    std::string url = request->GetURL().ToString();
    url = url.substr(0, url.find_first_of("?#"));
    const std::string path = url.substr(url.rfind('/') + 1);
    std::lock_guard<std::mutex> lock(g_pages_mutex);
    body_ = g_pages[path];
    callback->Continue();
    return true;
  }
  void GetResponseHeaders(CefRefPtr<CefResponse> response,
                          int64& response_length,
                          CefString& redirectUrl) override {
    response->SetStatus(200);
    response->SetMimeType("text/html");
    response_length = static_cast<int64>(body_.size());
  }
  bool ReadResponse(void* data_out,
                    int bytes_to_read,
                    int& bytes_read,
                    CefRefPtr<CefCallback> callback) override {
    bytes_read = static_cast<int>(
        std::min<size_t>(body_.size() - offset_, bytes_to_read));
    if (bytes_read <= 0)
      return false;
    std::memcpy(data_out, body_.data() + offset_, bytes_read);
    offset_ += bytes_read;
    return true;
  }
  void Cancel() override {}

 private:
  std::string body_;
  size_t offset_ = 0;
  IMPLEMENT_REFCOUNTING(PageHandler);
};

class PageFactory : public CefSchemeHandlerFactory {
 public:
  CefRefPtr<CefResourceHandler> Create(CefRefPtr<CefBrowser>,
                                       CefRefPtr<CefFrame>,
                                       const CefString&,
                                       CefRefPtr<CefRequest>) override {
    return new PageHandler();
  }

 private:
  IMPLEMENT_REFCOUNTING(PageFactory);
};

class Client : public CefClient {
 public:
  bool OnProcessMessageReceived(CefRefPtr<CefBrowser>,
                                CefProcessId,
                                CefRefPtr<CefProcessMessage> message) override {
    const double now = bench_engine::WallMicros();
    CefRefPtr<CefListValue> args = message->GetArgumentList();
    const int index = args->GetInt(0);
    std::lock_guard<std::mutex> lock(mutex_);
    if (index == -1) {
      ++loads_;
    } else if (index == -2) {
      burst_done_ = true;
    } else {
      if (received_ == 0)
        first_send_ = args->GetDouble(1);
      last_receive_ = now;
      if (index != received_)
        ++out_of_order_;
      ++received_;
      latencies_.push_back(now - args->GetDouble(1));
    }
    changed_.notify_all();
    return true;
  }

  bool Wait(std::function<bool()> condition, int seconds = 120) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(seconds), condition);
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  int loads_ = 0;
  bool burst_done_ = false;
  int received_ = 0;
  int out_of_order_ = 0;
  double first_send_ = 0;
  double last_receive_ = 0;
  std::vector<double> latencies_;

 private:
  IMPLEMENT_REFCOUNTING(Client);
};

class FunctionTask : public CefTask {
 public:
  explicit FunctionTask(std::function<void()> f) : f_(std::move(f)) {}
  void Execute() override { f_(); }

 private:
  std::function<void()> f_;
  IMPLEMENT_REFCOUNTING(FunctionTask);
};

long RssKib(int pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.compare(0, 6, "VmRSS:") == 0)
      return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return 0;
}

// Every process descending from |root|, with its command name.
std::vector<std::pair<int, std::string>> Descendants(int root) {
  std::map<int, int> parent;
  std::map<int, std::string> name;
  DIR* proc = opendir("/proc");
  while (dirent* entry = proc ? readdir(proc) : nullptr) {
    const int pid = std::atoi(entry->d_name);
    if (pid <= 0)
      continue;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    const size_t open = text.find('('), close = text.rfind(')');
    if (open == std::string::npos || close == std::string::npos)
      continue;
    name[pid] = text.substr(open + 1, close - open - 1);
    std::istringstream rest(text.substr(close + 2));
    std::string state;
    int ppid = 0;
    rest >> state >> ppid;
    parent[pid] = ppid;
  }
  if (proc)
    closedir(proc);
  std::vector<std::pair<int, std::string>> result;
  for (const auto& entry : parent) {
    for (int p = entry.second; p > 1; p = parent.count(p) ? parent[p] : 0) {
      if (p == root) {
        result.emplace_back(entry.first, name[entry.first]);
        break;
      }
    }
  }
  return result;
}

double Percentile(std::vector<double> values, double p) {
  if (values.empty())
    return 0;
  std::sort(values.begin(), values.end());
  const size_t index = std::min(values.size() - 1,
                                static_cast<size_t>(p * (values.size() - 1)));
  return values[index];
}

}  // namespace

int main(int argc, char* argv[]) {
  int calls = 100000;
  std::string screenshot;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "--calls") && i + 1 < argc)
      calls = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--screenshot") && i + 1 < argc)
      screenshot = argv[++i];
  }
  Display* display = XOpenDisplay(nullptr);
  if (!display) {
    std::fprintf(stderr, "bench_engine: no X display (run under xvfb-run)\n");
    return 1;
  }
  const int screen = DefaultScreen(display);
  Window host = XCreateSimpleWindow(display, RootWindow(display, screen), 0, 0,
                                    800, 600, 0, 0, 0x2b2b2b);
  XMapWindow(display, host);
  XSync(display, False);

  CefSettings settings;
  settings.multi_threaded_message_loop = 1;
  settings.no_sandbox = 1;
  CefString(&settings.browser_subprocess_path) = BENCH_ENGINE_HELPER;
  CefMainArgs args(argc, argv);
  if (!CefInitialize(args, settings, bench_engine::CreateApp(), nullptr))
    return 1;
  CefRegisterSchemeHandlerFactory(bench_engine::kScheme, "pages",
                                  new PageFactory());
  {
    std::lock_guard<std::mutex> lock(g_pages_mutex);
    g_pages["first.html"] = kFirstPage;
    g_pages["burst.html"] = BurstPage(calls);
  }
  const std::string base = std::string(bench_engine::kScheme) + "://pages/";
  CefRefPtr<Client> client = new Client();

  // First load: browser creation to the page's first native call (starts
  // the web process, which loads the helper).
  const auto start = Clock::now();
  std::promise<CefRefPtr<CefBrowser>> created;
  CefPostTask(TID_UI, new FunctionTask([&]() {
                CefWindowInfo info;
                info.SetAsChild(host, CefRect(40, 40, 720, 520));
                created.set_value(CefBrowserHost::CreateBrowserSync(
                    info, client, base + "first.html", CefBrowserSettings(),
                    nullptr));
              }));
  CefRefPtr<CefBrowser> browser = created.get_future().get();
  if (!browser || !client->Wait([&]() { return client->loads_ == 1; })) {
    std::fprintf(stderr, "bench_engine: the first page did not load\n");
    return 1;
  }
  const double first_load_ms =
      std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  const auto reload_start = Clock::now();
  browser->GetMainFrame()->LoadURL(base + "first.html?again");
  client->Wait([&]() { return client->loads_ == 2; });
  const double second_load_ms =
      std::chrono::duration<double, std::milli>(Clock::now() - reload_start)
          .count();
  if (!screenshot.empty()) {
    usleep(700 * 1000);  // let the page paint
    const std::string command =
        "xwd -root -silent | /usr/bin/convert xwd:- '" + screenshot + "'";
    if (std::system(command.c_str()) != 0)
      std::fprintf(stderr, "bench_engine: screenshot failed\n");
  }

  browser->GetMainFrame()->LoadURL(base + "burst.html");
  const bool done = client->Wait([&]() { return client->burst_done_; }, 600);
  std::vector<double> latencies;
  double seconds = 0;
  int received = 0, out_of_order = 0;
  {
    std::lock_guard<std::mutex> lock(client->mutex_);
    latencies = client->latencies_;
    received = client->received_;
    out_of_order = client->out_of_order_;
    seconds = (client->last_receive_ - client->first_send_) / 1e6;
  }

  std::printf("page engine benchmark (WebKitGTK, %d fire-and-forget calls)\n",
              calls);
  std::printf("  first load (cold, browser creation to first call): %.1f ms\n",
              first_load_ms);
  std::printf("  second load (same browser): %.1f ms\n", second_load_ms);
  std::printf("  messages received: %d of %d%s, out of order: %d\n", received,
              calls, done ? "" : " (timed out)", out_of_order);
  std::printf("  throughput: %.0f messages/s (first send to last receipt %.3f s)\n",
              seconds > 0 ? received / seconds : 0.0, seconds);
  std::printf("  latency ms: p50 %.3f  p90 %.3f  p99 %.3f  max %.3f\n",
              Percentile(latencies, 0.5) / 1000, Percentile(latencies, 0.9) / 1000,
              Percentile(latencies, 0.99) / 1000,
              Percentile(latencies, 1.0) / 1000);
  const int self = getpid();
  std::printf("  memory (VmRSS): browser process %ld MiB\n", RssKib(self) / 1024);
  for (const auto& process : Descendants(self)) {
    std::printf("    %-22s pid %-7d %ld MiB\n", process.second.c_str(),
                process.first, RssKib(process.first) / 1024);
  }

  browser->GetHost()->CloseBrowser(true);
  usleep(300 * 1000);
  CefShutdown();
  XDestroyWindow(display, host);
  XCloseDisplay(display);
  return done && received == calls ? 0 : 2;
}
