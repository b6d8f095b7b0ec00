// Page-engine benchmark: first page load; then, interleaved in one run, the
// engine's floor (a bare WebKitWebView whose web extension sends one user
// message per call) beside our path (CefV8Handler -> CefProcessMessage ->
// SendProcessMessage -> OnProcessMessageReceived): throughput over N
// fire-and-forget calls (loss and order checked), burst delivery latency,
// sequential page->host->page round trips answered by running script, and
// three payloads (1 MiB string, 100,000 numbers, an array nested 64 deep),
// each with the ratio ours/floor; memory of the browser and WebKit
// processes.
//
// Build and run (needs an X display; Xvfb is fine):
//   cmake -S . -B build -DZARVEL_BUILD_BENCHMARKS=ON
//   cmake --build build --target bench_engine
//   QT_NO_GLIB=1 xvfb-run -a -s "-screen 0 1280x1024x24"
//     build/benchmarks/engine/bench_engine [--calls 100000] [--burst 10000]
//     [--trips 2000] [--rounds 3] [--screenshot out.png]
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

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "bench_engine_app.h"
#include "include/cef_browser.h"
#include "include/cef_client.h"
#include "include/cef_scheme.h"
#include "include/cef_task.h"

namespace {

using Clock = std::chrono::steady_clock;

// The closing script posts -1 once the parser has passed the visible content, and that post is
// what counts as a finished load. Without it the wait on loads_ would run out.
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

// The page both systems run: |B| is the native bridge under test; the
// benchmark drives it with scripts.
const char kRigPage[] = R"HTML(<!doctype html><script>
var B = window.floor || window.benchengine;
function burst(n) { for (var i = 0; i < n; ++i) B.post(i); B.post(-2); }
function rt(i) { B.post(i); }
var payloads = {};
(function() {
  var s = '';
  var piece = 'abcdefghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ+/';
  while (s.length < (1 << 20)) s += piece;
  payloads.string = s.substring(0, 1 << 20);
  var numbers = new Array(100000);
  for (var i = 0; i < numbers.length; ++i) numbers[i] = i * 7 - 350000;
  payloads.numbers = numbers;
  var nested = [1];
  for (var d = 1; d < 64; ++d) nested = [nested];
  payloads.nested = nested;
})();
function payload(kind) { var p = payloads[kind]; B.mark(); B.send(p); }
B.post(-1);
</script>)HTML";

// Guards g_pages, which main fills while request handlers look pages up from the runtime's side.
std::mutex g_pages_mutex;
std::map<std::string, std::string> g_pages;

// Serves one request from a page held in memory. ProcessRequest picks the body, GetResponseHeaders
// announces its exact size, and ReadResponse hands it out in pieces, with offset_ remembering how
// far it has got.
class PageHandler : public CefResourceHandler {
 public:
  bool ProcessRequest(CefRefPtr<CefRequest> request,
                      CefRefPtr<CefCallback> callback) override {
    std::string url = request->GetURL().ToString();
    url = url.substr(0, url.find_first_of("?#"));
    const std::string path = url.substr(url.rfind('/') + 1);
    std::lock_guard<std::mutex> lock(g_pages_mutex);
    // The body is copied under the lock, so later reads need no lock and a change to the map
    // cannot disturb a response under way. A name not in the map gives an empty body.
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
    // offset_ grows only by what was copied, so it never exceeds the size and the unsigned
    // subtraction cannot wrap. At the end the result is 0, and returning false with bytes_read at
    // 0 ends the response.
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

// What one system (the floor or ours) delivered in the current run. Fed
// on the runtime's UI thread, read by the benchmark's main thread.
class Sink {
 public:
  // The mode decides what OnPost does with an index: kBurst records one-way delays, kRoundTrip
  // records gaps between sends and answers each post, and kPayload waits for OnPayload.
  enum Mode { kIdle, kBurst, kRoundTrip, kPayload };

  // Must run before the script that produces the messages, or early deliveries would be counted in
  // the old run and then wiped. loads_ is left alone because it counts page loads over the sink's
  // whole life.
  void Start(Mode mode, int expected) {
    std::lock_guard<std::mutex> lock(mutex_);
    mode_ = mode;
    expected_ = expected;
    received_ = out_of_order_ = 0;
    done_ = ok_ = false;
    first_send_ = last_receive_ = prev_send_ = payload_us_ = 0;
    samples_.clear();
  }

  // Indexes 0 and up are the calls being measured; -1 reports a loaded page and -2 the end of a
  // burst. The times are microseconds, send taken in the page's process and now on arrival.
  void OnPost(int index, double send, double now) {
    int answer = -1;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (index == -1) {
        ++loads_;
      } else if (index == -2) {
        // The end marker follows the last call of burst(), so a lost call still ends the run at
        // once and shows up as a short received_ instead of a timeout.
        done_ = mode_ == kBurst;
      } else {
        // Indexes must arrive as 0, 1, 2 and so on. If 2 is lost from 0 to 4, then 3 arrives with
        // received_ at 2 and 4 with received_ at 3, so both count as out of order and received_
        // ends at 4.
        if (index != received_)
          ++out_of_order_;
        if (received_ == 0)
          first_send_ = send;
        ++received_;
        last_receive_ = now;
        if (mode_ == kBurst) {
          samples_.push_back(now - send);
        } else if (mode_ == kRoundTrip) {
          // A round trip is the gap between two successive sends, both stamped in the page's
          // process, so it spans the post, the host's answer and the script that posts again. The
          // first post has no predecessor and gives no sample.
          if (received_ > 1)
            samples_.push_back(send - prev_send_);
          prev_send_ = send;
          if (received_ < expected_)
            answer = index + 1;
          else
            done_ = true;
        }
      }
    }
    changed_.notify_all();
    // Runs with the mutex released, since the answer starts script whose next post comes back into
    // this sink, and the mutex is not recursive.
    if (answer >= 0 && answer_)
      answer_(answer);
  }

  // The delay runs from the page's mark, taken before the value is handed over, to arrival in the
  // host. Conversion and transport are therefore both included, while the integrity check behind
  // ok is not.
  void OnPayload(double mark, double now, bool ok) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      payload_us_ = now - mark;
      ok_ = ok;
      done_ = true;
    }
    changed_.notify_all();
  }

  // The condition is evaluated with mutex_ held, so it may read the fields directly but must not
  // lock again. It is tested before sleeping, so a delivery that came first is not missed. Returns
  // false if it still does not hold after the timeout.
  bool Wait(std::function<bool()> condition, int seconds = 300) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(seconds), condition);
  }
  bool WaitDone() {
    return Wait([this]() { return done_; });
  }

  // Main thread, between runs.
  std::function<void(int)> answer_;  // round trips: runs rt(next) in the page
  std::mutex mutex_;
  std::condition_variable changed_;
  Mode mode_ = kIdle;
  int loads_ = 0;
  int expected_ = 0;
  int received_ = 0;
  int out_of_order_ = 0;
  bool done_ = false;
  bool ok_ = false;
  double first_send_ = 0;
  double last_receive_ = 0;
  double prev_send_ = 0;
  double payload_us_ = 0;
  // One entry per measured call in microseconds: delivery delays in a burst, gaps between sends in
  // a round-trip run.
  std::vector<double> samples_;
};

// Depth of the innermost list of a chain of single-element lists.
int ListDepth(CefRefPtr<CefListValue> list) {
  // [[1]] gives 2: the outer list holds one list, the inner one holds a number and ends the walk.
  // A list of 100,000 numbers gives 1, so it cannot pass for the nested payload.
  int depth = 0;
  while (list) {
    ++depth;
    list = list->GetSize() == 1 && list->GetType(0) == VTYPE_LIST
               ? list->GetList(0)
               : nullptr;
  }
  return depth;
}

// Receives our path's messages and feeds them to the sink, which it does not own; the sink must
// outlive the browser.
class Client : public CefClient {
 public:
  explicit Client(Sink* sink) : sink_(sink) {}

  bool OnProcessMessageReceived(CefRefPtr<CefBrowser>,
                                CefProcessId,
                                CefRefPtr<CefProcessMessage> message) override {
    // Taken before anything is unpacked, so reading and checking the arguments does not add to the
    // measured delay.
    const double now = bench_engine::WallMicros();
    CefRefPtr<CefListValue> args = message->GetArgumentList();
    // Message p carries the mark time and the payload; other messages carry the index and the send
    // time.
    if (message->GetName() == "p") {
      bool ok = false;
      if (args->GetType(1) == VTYPE_STRING) {
        ok = args->GetString(1).length() == (1u << 20);
      } else if (args->GetType(1) == VTYPE_LIST) {
        CefRefPtr<CefListValue> list = args->GetList(1);
        // Checks size and both ends of the numbers: the first is 0 * 7 - 350000 = -350000 and the
        // last 99999 * 7 - 350000 = 349993. A list that fails this may still be the nested
        // payload, which must be 64 lists deep.
        ok = (list->GetSize() == 100000 && list->GetInt(0) == -350000 &&
              list->GetInt(99999) == 99999 * 7 - 350000) ||
             ListDepth(list) == 64;
      }
      sink_->OnPayload(args->GetDouble(0), now, ok);
      return true;
    }
    sink_->OnPost(args->GetInt(0), args->GetDouble(1), now);
    return true;
  }

 private:
  Sink* sink_;
  IMPLEMENT_REFCOUNTING(Client);
};

// The floor's messages, on the UI thread.
gboolean OnFloorMessage(WebKitWebView*, WebKitUserMessage* message,
                        gpointer data) {
  const double now = bench_engine::WallMicros();
  auto* sink = static_cast<Sink*>(data);
  const char* name = webkit_user_message_get_name(message);
  GVariant* parameters = webkit_user_message_get_parameters(message);
  if (!g_strcmp0(name, "floor.m")) {
    gint32 index = 0;
    gint64 send = 0;
    // The format must match the sender's tuple: a 32-bit index, then a 64-bit send time in
    // microseconds.
    g_variant_get(parameters, "(ix)", &index, &send);
    sink->OnPost(index, static_cast<double>(send), now);
    return TRUE;
  }
  if (!g_strcmp0(name, "floor.p")) {
    gint64 mark = 0;
    gboolean is_string = FALSE;
    const char* text = nullptr;
    // With &s the text is borrowed from the variant and must not be freed. It is copied next so
    // that it can be searched as a string.
    g_variant_get(parameters, "(xb&s)", &mark, &is_string, &text);
    const std::string payload = text;
    bool ok = false;
    if (is_string) {
      ok = payload.size() == (1u << 20);
    } else {
      // An array arrives here as text, so its shape is judged by counting: the nested one has 64
      // opening brackets, while the numbers have one bracket, 99,999 commas between 100,000
      // values, and start with -350000.
      const size_t opening = std::count(payload.begin(), payload.end(), '[');
      ok = opening == 64 ||
           (opening == 1 &&
            std::count(payload.begin(), payload.end(), ',') == 99999 &&
            payload.compare(0, 9, "[-350000,") == 0);
    }
    sink->OnPayload(static_cast<double>(mark), now, ok);
    return TRUE;
  }
  // Leaves other messages unhandled, so WebKit goes on with its default treatment of them.
  return FALSE;
}

// Lets a lambda be posted to the UI thread. A lambda that captures locals by reference is only
// valid if the poster waits for it to finish, as the callers with a promise do.
class FunctionTask : public CefTask {
 public:
  explicit FunctionTask(std::function<void()> f) : f_(std::move(f)) {}
  void Execute() override { f_(); }

 private:
  std::function<void()> f_;
  IMPLEMENT_REFCOUNTING(FunctionTask);
};

// Resident memory in KiB, read from the VmRSS line. The number starts after the six characters of
// the label; strtol skips the blanks and stops at the unit. Gives 0 if the process has gone or has
// no such line.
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
  // One pass over /proc records each process's parent and name; ancestry is worked out afterwards
  // from that snapshot.
  std::map<int, int> parent;
  std::map<int, std::string> name;
  DIR* proc = opendir("/proc");
  while (dirent* entry = proc ? readdir(proc) : nullptr) {
    const int pid = std::atoi(entry->d_name);
    // Entries of /proc that are not processes have names atoi turns into 0.
    if (pid <= 0)
      continue;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), {});
    // The command name may itself hold spaces and parentheses, so it runs from the first ( to the
    // last ). For "12 (a) b) S 7" the name is "a) b", and the rest reads as state S and parent 7.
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
    // Climbs from the parent towards process 1 and stops at root, so root itself is not listed. A
    // parent missing from the snapshot yields 0 and ends the climb.
    for (int p = entry.second; p > 1; p = parent.count(p) ? parent[p] : 0) {
      if (p == root) {
        result.emplace_back(entry.first, name[entry.first]);
        break;
      }
    }
  }
  return result;
}

// Takes its own copy to sort, so the caller's samples keep their arrival order. Returns 0 for no
// values.
double Percentile(std::vector<double> values, double p) {
  if (values.empty())
    return 0;
  std::sort(values.begin(), values.end());
  // The rank is rounded down, without interpolation: 10,000 samples at 0.99 give 0.99 * 9999 =
  // 9899.01, so index 9899. A median of four values is thus the lower of the middle two.
  const size_t index = std::min(values.size() - 1,
                                static_cast<size_t>(p * (values.size() - 1)));
  return values[index];
}

double Median(std::vector<double> values) {
  return Percentile(std::move(values), 0.5);
}

// One system under test: how to run script in its page, and its sink.
struct System {
  const char* name;
  Sink* sink;
  std::function<void(const std::string&)> run;
};

// Results of one measurement for both systems, appended in round order so that equal positions in
// floor and ours belong to the same round.
struct Figures {
  std::vector<double> floor, ours;
};

// Prints both medians and their ratio. Above 1 means ours is faster for msg/s but slower for ms. A
// floor of 0 prints a ratio of 0 instead of dividing by it.
void PrintRow(const char* label, const char* unit, const Figures& f) {
  const double floor = Median(f.floor), ours = Median(f.ours);
  std::printf("  %-34s %12.3f %12.3f %s   ours/floor %.2f\n", label, floor,
              ours, unit, floor > 0 ? ours / floor : 0.0);
}

}  // namespace

// Sets up both systems, runs the interleaved rounds, prints the figures and tears down. Returns 1
// if setup fails and 2 if a run lost, reordered or damaged something, the warm-up included.
int main(int argc, char* argv[]) {
  int calls = 100000, burst = 10000, trips = 2000, rounds = 3, repeats = 3;
  std::string screenshot;
  for (int i = 1; i < argc; ++i) {
    // A flag counts only if a value follows it; a trailing flag or an unknown word is passed over,
    // which leaves room for switches meant for the runtime.
    if (!std::strcmp(argv[i], "--calls") && i + 1 < argc)
      calls = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--burst") && i + 1 < argc)
      burst = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--trips") && i + 1 < argc)
      trips = std::atoi(argv[++i]);
    else if (!std::strcmp(argv[i], "--rounds") && i + 1 < argc)
      rounds = std::atoi(argv[++i]);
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
  // Xlib buffers requests, so this makes the server create the window before its id is given to
  // the browser as a parent.
  XSync(display, False);

  CefSettings settings;
  // The runtime's UI loop gets its own thread, which lets main block on futures and sinks. UI work
  // therefore has to be posted to TID_UI.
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
    g_pages["rig.html"] = kRigPage;
  }
  const std::string base = std::string(bench_engine::kScheme) + "://pages/";
  Sink ours_sink, floor_sink;
  CefRefPtr<Client> client = new Client(&ours_sink);

  // First load: browser creation to the page's first native call (starts
  // the web process, which loads the helper).
  const auto start = Clock::now();
  std::promise<CefRefPtr<CefBrowser>> created;
  // Capturing by reference works because main waits on the future right below, so the locals stay
  // alive until the browser has been created.
  CefPostTask(TID_UI, new FunctionTask([&]() {
                CefWindowInfo info;
                info.SetAsChild(host, CefRect(40, 40, 720, 520));
                created.set_value(CefBrowserHost::CreateBrowserSync(
                    info, client, base + "first.html", CefBrowserSettings(),
                    nullptr));
              }));
  CefRefPtr<CefBrowser> browser = created.get_future().get();
  if (!browser ||
      !ours_sink.Wait([&]() { return ours_sink.loads_ == 1; }, 120)) {
    std::fprintf(stderr, "bench_engine: the first page did not load\n");
    return 1;
  }
  const double first_load_ms =
      std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  const auto reload_start = Clock::now();
  // The query makes the URL differ from the first one while the handler still serves the same
  // page. The wait for loads_ == 2 then times a load without browser creation.
  browser->GetMainFrame()->LoadURL(base + "first.html?again");
  ours_sink.Wait([&]() { return ours_sink.loads_ == 2; }, 120);
  const double second_load_ms =
      std::chrono::duration<double, std::milli>(Clock::now() - reload_start)
          .count();
  if (!screenshot.empty()) {
    usleep(700 * 1000);  // let the page paint
    const std::string command =
        "xwd -root -silent | /usr/bin/convert xwd:- '" + screenshot + "'";
    // A failed capture is only reported; it does not affect the measurements or the exit code.
    if (std::system(command.c_str()) != 0)
      std::fprintf(stderr, "bench_engine: screenshot failed\n");
  }

  // The floor: a bare WebKitWebView of its own web context, whose web
  // process loads only the one-message-per-call extension.
  WebKitWebView* floor_view = nullptr;
  GtkWidget* floor_window = nullptr;
  {
    std::promise<void> made;
    CefPostTask(TID_UI, new FunctionTask([&]() {
                  WebKitWebContext* context = webkit_web_context_new();
                  // Set before a view of this context loads anything, because a web process takes
                  // its extensions when it starts.
                  webkit_web_context_set_web_extensions_directory(
                      context, BENCH_FLOOR_WEBEXT_DIR);
                  floor_view = WEBKIT_WEB_VIEW(
                      webkit_web_view_new_with_context(context));
                  // The view keeps its own reference to the context, so this one can be dropped.
                  g_object_unref(context);
                  floor_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
                  gtk_window_set_default_size(GTK_WINDOW(floor_window), 720,
                                              520);
                  gtk_container_add(GTK_CONTAINER(floor_window),
                                    GTK_WIDGET(floor_view));
                  gtk_widget_show_all(floor_window);
                  // Connected before the page is loaded, or the page's first post could arrive
                  // with nobody listening and loads_ would stay at 0.
                  g_signal_connect(floor_view, "user-message-received",
                                   G_CALLBACK(OnFloorMessage), &floor_sink);
                  webkit_web_view_load_html(floor_view, kRigPage,
                                            "http://floor.invalid/");
                  made.set_value();
                }));
    // Waits until floor_view is set, since the answer callback below copies the pointer and later
    // runs depend on it.
    made.get_future().get();
  }
  auto floor_run = [&](const std::string& code) {
    // WebKitGTK must be called on the UI thread, so the script is posted there. The code is
    // captured by value because this call returns before the task runs.
    CefPostTask(TID_UI, new FunctionTask([floor_view, code]() {
                  webkit_web_view_evaluate_javascript(
                      floor_view, code.c_str(), -1, nullptr, nullptr, nullptr,
                      nullptr, nullptr);
                }));
  };
  auto ours_run = [&](const std::string& code) {
    browser->GetMainFrame()->ExecuteJavaScript(code, "", 1);
  };
  // Answers run on the UI thread, where both systems deliver.
  floor_sink.answer_ = [floor_view](int next) {
    const std::string code = "rt(" + std::to_string(next) + ")";
    webkit_web_view_evaluate_javascript(floor_view, code.c_str(), -1, nullptr,
                                        nullptr, nullptr, nullptr, nullptr);
  };
  ours_sink.answer_ = [browser](int next) {
    browser->GetMainFrame()->ExecuteJavaScript(
        "rt(" + std::to_string(next) + ")", "", 1);
  };
  browser->GetMainFrame()->LoadURL(base + "rig.html");
  // Ours has by now loaded the first page twice, so the rig page is its third load; for the
  // floor's view it is the first.
  const bool rigs =
      ours_sink.Wait([&]() { return ours_sink.loads_ == 3; }, 120) &&
      floor_sink.Wait([&]() { return floor_sink.loads_ == 1; }, 120);
  if (!rigs) {
    std::fprintf(stderr, "bench_engine: a rig page did not load (ours %d, "
                 "floor %d)\n", ours_sink.loads_, floor_sink.loads_);
    return 1;
  }

  System systems[2] = {{"floor", &floor_sink, floor_run},
                       {"ours", &ours_sink, ours_run}};
  Figures throughput, burst_p50, burst_p99, rt_p50, rt_p99, string_ms,
      numbers_ms, nested_ms;
  bool all_ok = true;
  // Round -1 warms both systems up (script compilation, first allocations)
  // with a tenth of the work and is not recorded.
  const int full_calls = calls, full_burst = burst, full_trips = trips;
  for (int round = -1; round < rounds; ++round) {
    // With 100,000 calls the warm-up makes 10,000. The lower bound of 1 keeps a small setting such
    // as 5 from becoming an empty run.
    calls = round < 0 ? std::max(1, full_calls / 10) : full_calls;
    burst = round < 0 ? std::max(1, full_burst / 10) : full_burst;
    trips = round < 0 ? std::max(1, full_trips / 10) : full_trips;
    // Drops the warm-up's values, so each later round r owns entry r of throughput and entries r *
    // repeats onwards of the payload figures. The per-round ratios at the end rely on that layout.
    auto record = [round](Figures& f, bool is_floor, double value) {
      if (round >= 0)
        (is_floor ? f.floor : f.ours).push_back(value);
    };
    for (int turn = 0; turn < 2; ++turn) {
      // Alternate which system goes first.
      System& system = systems[(round + 1 + turn) % 2];
      const bool is_floor = &system == &systems[0];
      Sink& sink = *system.sink;
      usleep(200 * 1000);

      // Start comes before the script here and in the runs below, because deliveries begin on
      // another thread as soon as the script runs.
      sink.Start(Sink::kBurst, calls);
      system.run("burst(" + std::to_string(calls) + ")");
      bool ok = sink.WaitDone();
      {
        // The scope ends the lock before the next Start, which takes the same mutex and would
        // otherwise deadlock.
        std::lock_guard<std::mutex> lock(sink.mutex_);
        ok = ok && sink.received_ == calls && sink.out_of_order_ == 0;
        // Spans the first call's send to the last call's arrival, in microseconds. 100,000 calls
        // over 500,000 us are 0.5 s, or 200,000 msg/s.
        const double seconds = (sink.last_receive_ - sink.first_send_) / 1e6;
        record(throughput, is_floor, seconds > 0 ? calls / seconds : 0);
        if (!ok) {
          std::printf("  %s throughput run: %d of %d received, %d out of "
                      "order\n", system.name, sink.received_, calls,
                      sink.out_of_order_);
        }
      }
      all_ok = all_ok && ok;

      // Each sample is one call's own delay, including its time queued behind earlier calls, so
      // these latencies grow with the burst size.
      sink.Start(Sink::kBurst, burst);
      system.run("burst(" + std::to_string(burst) + ")");
      ok = sink.WaitDone();
      {
        std::lock_guard<std::mutex> lock(sink.mutex_);
        ok = ok && sink.received_ == burst && sink.out_of_order_ == 0;
        record(burst_p50, is_floor, Percentile(sink.samples_, 0.5) / 1000);
        record(burst_p99, is_floor, Percentile(sink.samples_, 0.99) / 1000);
      }
      all_ok = all_ok && ok;

      usleep(100 * 1000);
      // One post more than trips, because samples are gaps between posts: 2000 trips take indexes
      // 0 to 2000, giving 2001 posts and 2000 gaps.
      sink.Start(Sink::kRoundTrip, trips + 1);
      system.run("rt(0)");
      ok = sink.WaitDone();
      {
        std::lock_guard<std::mutex> lock(sink.mutex_);
        ok = ok && sink.received_ == trips + 1 && sink.out_of_order_ == 0;
        record(rt_p50, is_floor, Percentile(sink.samples_, 0.5) / 1000);
        record(rt_p99, is_floor, Percentile(sink.samples_, 0.99) / 1000);
      }
      all_ok = all_ok && ok;

      const std::pair<const char*, Figures*> kinds[] = {
          {"string", &string_ms}, {"numbers", &numbers_ms},
          {"nested", &nested_ms}};
      for (const auto& kind : kinds) {
        for (int repeat = 0; repeat < repeats; ++repeat) {
          usleep(50 * 1000);
          sink.Start(Sink::kPayload, 1);
          // The page built its payloads while loading, so the time covers only handing over and
          // delivering the value.
          system.run(std::string("payload('") + kind.first + "')");
          ok = sink.WaitDone();
          // Held to the end of this pass and released before the next Start locks it again.
          std::lock_guard<std::mutex> lock(sink.mutex_);
          ok = ok && sink.ok_;
          if (!ok)
            std::printf("  %s payload %s: not delivered whole\n", system.name,
                        kind.first);
          record(*kind.second, is_floor, sink.payload_us_ / 1000);
          all_ok = all_ok && ok;
        }
      }
    }
  }

  std::printf("page engine benchmark (WebKitGTK; floor = bare web extension, "
              "one user message per call; ours = CEF layer)\n");
  std::printf("  first load (cold, browser creation to first call): %.1f ms\n",
              first_load_ms);
  std::printf("  second load (same browser): %.1f ms\n", second_load_ms);
  std::printf("  interleaved: %d rounds; medians; every run checked for "
              "loss, order and payload integrity: %s\n",
              rounds, all_ok ? "all whole and in order" : "FAILURES above");
  std::printf("  %-34s %12s %12s\n", "", "floor", "ours");
  PrintRow(("throughput, " + std::to_string(calls) + " calls").c_str(),
           "msg/s", throughput);
  PrintRow(("burst latency p50, " + std::to_string(burst)).c_str(), "ms",
           burst_p50);
  PrintRow(("burst latency p99, " + std::to_string(burst)).c_str(), "ms",
           burst_p99);
  PrintRow(("round trip p50, " + std::to_string(trips)).c_str(), "ms", rt_p50);
  PrintRow(("round trip p99, " + std::to_string(trips)).c_str(), "ms", rt_p99);
  PrintRow("1 MiB string", "ms", string_ms);
  PrintRow("array of 100,000 numbers", "ms", numbers_ms);
  PrintRow("array nested 64 deep", "ms", nested_ms);
  std::printf("  per-round ratios ours/floor (throughput | numbers | string):");
  for (int r = 0; r < rounds; ++r) {
    // Payload figures hold repeats values per round, so with 3 repeats round 1 is entries 3 to 5,
    // reduced to their median. Comparing within a round sets side by side runs made close
    // together.
    std::printf(" [%.2f | %.2f | %.2f]",
                throughput.ours[r] / throughput.floor[r],
                Median({numbers_ms.ours.begin() + r * repeats,
                        numbers_ms.ours.begin() + (r + 1) * repeats}) /
                    Median({numbers_ms.floor.begin() + r * repeats,
                            numbers_ms.floor.begin() + (r + 1) * repeats}),
                Median({string_ms.ours.begin() + r * repeats,
                        string_ms.ours.begin() + (r + 1) * repeats}) /
                    Median({string_ms.floor.begin() + r * repeats,
                            string_ms.floor.begin() + (r + 1) * repeats}));
  }
  std::printf("\n");
  const int self = getpid();
  std::printf("  memory (VmRSS): browser process %ld MiB\n", RssKib(self) / 1024);
  for (const auto& process : Descendants(self)) {
    std::printf("    %-22s pid %-7d %ld MiB\n", process.second.c_str(),
                process.first, RssKib(process.first) / 1024);
  }
  // Puts the figures out before teardown begins, so they do not depend on how it ends.
  std::fflush(stdout);

  {
    std::promise<void> gone;
    // The widget belongs to the UI thread and must go while that thread still runs. Waiting for it
    // also keeps floor_window and floor_sink alive for as long as they are used.
    CefPostTask(TID_UI, new FunctionTask([&]() {
                  gtk_widget_destroy(floor_window);
                  gone.set_value();
                }));
    gone.get_future().get();
  }
  // The browser is closed and given a moment before shutdown. The host window goes last because
  // the browser's window is its child.
  browser->GetHost()->CloseBrowser(true);
  usleep(300 * 1000);
  CefShutdown();
  XDestroyWindow(display, host);
  XCloseDisplay(display);
  return all_ok ? 0 : 2;
}
