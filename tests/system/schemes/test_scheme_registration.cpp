// The "client" scheme through the runtime's scheme machinery: registered as
// a standard, secure, CORS-enabled custom scheme, as the application object
// does it, with the factories of RegisterSchemeHandlerFactories; every
// request is served by cef_layer::testing::LoadURL (factory and handler on
// the IO thread, Continue, headers, body in chunks).
//
// One runtime per process: started before the first test, shut down after
// the last.
#include <gtest/gtest.h>

#include "support/runtime_tasks.h"

#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "include/cef_app.h"
#include "include/cef_scheme.h"
#include "include/cef_task.h"
#include "include/testing/cef_layer_testing.h"
#include "schemes/client_scheme_handler.h"
#include "schemes/scheme_registration.h"
#include "test_schemes_fixtures.h"

namespace {

using namespace zarvel_scheme_tests;
using cef_layer::testing::LoadOptions;
using cef_layer::testing::LoadOutcome;
using cef_layer::testing::LoadOutcomeName;
using cef_layer::testing::LoadResult;
using cef_layer::testing::LoadURL;

// ---------------------------------------------------------------------------
// Runtime set-up

class ClientSchemeApp : public CefApp {
 public:
  // The standard flag makes the runtime split these URLs into host and path and normalise them.
  // The routing tests below depend on that: the host is lower-cased and dot segments are resolved
  // before the handler sees the path.
  void OnRegisterCustomSchemes(
      CefRawPtr<CefSchemeRegistrar> registrar) override {
    // standard, not local, not display-isolated, secure, CORS-enabled, not
    // CSP-bypassing
    registrar->AddCustomScheme("client", true, false, false, true, true,
                               false);
  }

 private:
  IMPLEMENT_REFCOUNTING(ClientSchemeApp);
};

// Set once by the environment below before the first test; RuntimeTest reads it to fail early, and
// TearDown to decide whether there is a runtime to shut down.
bool g_runtime_started = false;

class RuntimeEnvironment : public ::testing::Environment {
 public:
  // The order matters: factories can be registered only with a running runtime, so registration
  // follows a successful CefInitialize.
  void SetUp() override {
    CefSettings settings;
    settings.no_sandbox = 1;
    // The runtime runs its message loop on a thread of its own, which leaves the test thread free
    // to block while a load is under way.
    settings.multi_threaded_message_loop = 1;
    g_runtime_started = CefInitialize(CefMainArgs(0, nullptr), settings,
                                      new ClientSchemeApp(), nullptr);
    if (g_runtime_started)
      RegisterSchemeHandlerFactories();
  }
  void TearDown() override {
    if (g_runtime_started)
      CefShutdown();
  }
};

::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new RuntimeEnvironment());

// Runs a task on the IO thread and brings back the id seen there, to be compared with the thread
// ids recorded in a LoadResult.
std::thread::id IoThreadId() {
  return test_support::RunOn(TID_IO, []() { return std::this_thread::get_id(); });
}

// Blocks until the load has ended. read_chunk_size is the largest piece asked for at a time; the
// default is 32768 bytes, and tests that check the splitting pass their own.
LoadResult Load(const std::string& url,
                const std::multimap<std::string, std::string>& headers = {},
                int read_chunk_size = 32 * 1024) {
  LoadOptions options;
  options.headers = headers;
  options.read_chunk_size = read_chunk_size;
  return LoadURL(url, options);
}

std::string Describe(const LoadResult& result) {
  return std::string(LoadOutcomeName(result.outcome)) + ": " + result.detail;
}

// The load as the fixtures' Answer, so the tables' checks apply unchanged.
Answer AsAnswer(const LoadResult& result) {
  Answer answer;
  // A 404 page counts as handled too, since its load also completes; only the status tells it from
  // a served file.
  answer.handled = result.outcome == LoadOutcome::kCompleted;
  // The runtime asks for the headers only once the handler has continued.
  answer.continued = result.got_response ? 1 : 0;
  answer.status = result.status;
  answer.status_text = result.status_text;
  answer.mime_type = result.mime_type;
  answer.length = result.response_length;
  answer.headers = result.headers;
  answer.body = result.body;
  answer.chunks = result.chunk_sizes;
  answer.final_bytes_read = 0;
  return answer;
}

// Checks a load against one table row. w is the test's own folder and r the internal folder, both
// handed on to ExpectAnswer. The ASSERT leaves only this function, so the remaining rows of a
// table still run.
void ExpectLoad(const LoadResult& result, const Expectation& expected,
                const std::string& w, const std::string& r) {
  SCOPED_TRACE(Describe(result));
  switch (expected.outcome) {
    case Outcome::kNoHandler:
      EXPECT_EQ(result.outcome, LoadOutcome::kNoHandler);
      // A default-constructed thread id belongs to no thread, so this says that no factory was
      // called.
      EXPECT_EQ(result.create_thread, std::thread::id());
      EXPECT_FALSE(result.got_response);
      return;
    case Outcome::kRefused:
      // A refusal differs from a missing handler: the handler was created and asked, and
      // ProcessRequest turned the request down before any headers.
      EXPECT_EQ(result.outcome, LoadOutcome::kCancelled);
      EXPECT_EQ(result.detail, "ProcessRequest returned false");
      EXPECT_NE(result.process_request_thread, std::thread::id());
      EXPECT_FALSE(result.got_response);
      EXPECT_TRUE(result.body.empty());
      return;
    case Outcome::kServed:
    case Outcome::kNotFound:
      ASSERT_EQ(result.outcome, LoadOutcome::kCompleted);
      ExpectAnswer(AsAnswer(result), expected, w, r);
      EXPECT_EQ(result.status_text,
                expected.outcome == Outcome::kServed ? "OK" : "Not Found");
      return;
  }
}

// Base of the fixtures that need the runtime. A fatal failure in SetUp makes gtest skip the test
// body, so no load is tried without a runtime.
class RuntimeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(g_runtime_started) << "CefInitialize failed";
  }
};

// ---------------------------------------------------------------------------
// The text the handler routes on

TEST_F(RuntimeTest, StandardParseRoutesOnHostAndResolvedPath) {
  const struct {
    const char* url;
    const char* routing_text;
  } rows[] = {
      {"client://zarvel/Tool.zarvel/index.html",
       "//zarvel/Tool.zarvel/index.html"},
      {"client://Zarvel/Tool.zarvel/index.html",
       "//zarvel/Tool.zarvel/index.html"},
      {"client://INTERNAL/a/b.html?x=1#y", "//internal/a/b.html"},
      {"client://internal", "//internal/"},
      {"client://internal/panel/../notes.txt", "//internal/notes.txt"},
      {"client://internal/panel/..\\notes.txt", "//internal/notes.txt"},
      {"client://internal/./a/./b", "//internal/a/b"},
      {"client://internal/../../x", "//internal/x"},
      {"client://internal/%2e%2E/x", "//internal/x"},
      {"client://internal//a///b", "//internal//a///b"},
      {"client://zarvel/My%20Tool.zarvel/a", "//zarvel/My%20Tool.zarvel/a"},
      {"client://zarvel/My Tool.zarvel/a", "//zarvel/My%20Tool.zarvel/a"},
      {"client://zarvel/<b>.zarvel/a", "//zarvel/%3Cb%3E.zarvel/a"},
      {"client://zarvel/C:/Studio/Tool.zarvel/x",
       "//zarvel/C:/Studio/Tool.zarvel/x"},
      {"", ""},
      {"not a url", ""},
      {"client://", ""},
  };
  for (const auto& row : rows) {
    EXPECT_EQ(ZarvelClientSchemeHandler::RoutingTextForURL(row.url),
              row.routing_text)
        << row.url;
  }
}

// ---------------------------------------------------------------------------
// The routing tables through the runtime

TEST(RoutingTables, RowsMarkedChangedAreExactlyThoseTheStandardParseChanges) {
  for (const auto& rows : {ArchiveRouteRows(), InternalRouteRows()}) {
    for (const RouteRow& row : rows) {
      // Each row holds the outcome for the plain text and the one after the standard parse. A row
      // must carry a note exactly when the two differ, so this check needs no runtime.
      EXPECT_EQ(row.standard_parse_change.empty(),
                SameOutcome(row.plain, row.standard))
          << row.url;
    }
  }
}

class StandardSchemeRouting : public RuntimeTest {
 protected:
  // If the base SetUp fails, it returns only from itself and the lines below still run; gtest then
  // skips the test body. The working folder is changed because archive names in URLs may be
  // relative.
  void SetUp() override {
    RuntimeTest::SetUp();
    cwd_.emplace(dir_.path());
    internal_ = BuildRoutingFixtures(dir_.path());
    env_.emplace("CEF_ZARVEL_INTERNAL", internal_.string());
  }

  void Check(const std::vector<RouteRow>& rows) {
    for (const RouteRow& row : rows) {
      // {W} in a table URL stands for the temporary folder, whose path is known only at run time.
      const std::string url = Substitute(row.url, "{W}", dir_.str());
      SCOPED_TRACE("\"" + url + "\"" +
                   (row.standard_parse_change.empty()
                        ? std::string()
                        : "; changed: " + row.standard_parse_change));
      ExpectLoad(Load(url), row.standard, dir_.str(), internal_.string());
    }
  }

  // Members are destroyed in reverse order, so the environment and working folder guards end
  // before the folder they refer to.
  TempDir dir_;
  fs::path internal_;
  std::optional<ScopedCwd> cwd_;
  std::optional<ScopedEnv> env_;
};

TEST_F(StandardSchemeRouting, ArchiveRoute) { Check(ArchiveRouteRows()); }

TEST_F(StandardSchemeRouting, InternalRoute) { Check(InternalRouteRows()); }

// ---------------------------------------------------------------------------
// The machinery: registration, threads, delivery

class SchemeMachinery : public RuntimeTest {
 protected:
  void SetUp() override {
    RuntimeTest::SetUp();
    cwd_.emplace(dir_.path());
    // Besides the good archive, the fixture sets up two names that look like archives but cannot
    // be opened as one: Fake.zarvel holds plain text and Folder.zarvel is a directory. Both are
    // expected to end in a 404.
    WriteZip(dir_.path() / "Tool.zarvel",
             {{"index.html", "tool index"},
              {"images/logo.png", "PNG!"},
              {"empty.txt", ""},
              {"big.bin", big_}});
    WriteBytes(dir_.path() / "Fake.zarvel", "this is no zip archive");
    fs::create_directories(dir_.path() / "Folder.zarvel");
    folder_ = dir_.path() / "res";
    WriteBytes(folder_ / "panel" / "main.html", "panel main");
    WriteBytes(folder_ / "empty.css", "");
    WriteBytes(folder_ / "big.bin", big_);
    fs::create_directories(folder_ / "sub");
    // Set last, once the internal folder has its files; the handlers look the variable up for each
    // request.
    env_.emplace("CEF_ZARVEL_INTERNAL", folder_.string());
  }

  TempDir dir_;
  fs::path folder_;
  std::optional<ScopedCwd> cwd_;
  std::optional<ScopedEnv> env_;
  // Initialised with the object, before SetUp runs, so SetUp can write it into both the archive
  // and the internal folder.
  const std::string big_ = PatternBytes(100000, 3);
};

TEST_F(SchemeMachinery, RegistrationGivesBothDomainsAFactoryAndNoOtherHost) {
  // The test environment registered once; start again from nothing.
  ASSERT_TRUE(CefClearSchemeHandlerFactories());
  // With the factories cleared, both hosts must have no handler; otherwise the successes below
  // would not show that registration brought them back.
  EXPECT_EQ(Load("client://internal/panel/main.html").outcome,
            LoadOutcome::kNoHandler);
  EXPECT_EQ(Load("client://zarvel/Tool.zarvel/index.html").outcome,
            LoadOutcome::kNoHandler);

  // Registering again replaces the factories; requests are served the same.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    RegisterSchemeHandlerFactories();
    const LoadResult internal = Load("client://internal/panel/main.html");
    EXPECT_EQ(internal.outcome, LoadOutcome::kCompleted) << Describe(internal);
    EXPECT_EQ(internal.body, "panel main");
    const LoadResult archive = Load("client://zarvel/Tool.zarvel/index.html");
    EXPECT_EQ(archive.outcome, LoadOutcome::kCompleted) << Describe(archive);
    EXPECT_EQ(archive.body, "tool index");
  }

  // Each URL misses by one thing: an unregistered host, a host that merely starts with zarvel, the
  // right host under http, and zarvel used as the scheme.
  for (const char* url :
       {"client://other/panel/main.html", "client://zarvel.example/x.zarvel/a",
        "http://internal/panel/main.html", "zarvel://zarvel/Tool.zarvel/a"}) {
    EXPECT_EQ(Load(url).outcome, LoadOutcome::kNoHandler) << url;
  }
}

TEST_F(SchemeMachinery, FactoryAndHandlerRunOnTheIoThread) {
  const std::thread::id io = IoThreadId();
  ASSERT_NE(io, std::thread::id());
  // Guards the comparisons below: if the test ran on the IO thread itself, equal ids would prove
  // nothing.
  ASSERT_NE(io, std::this_thread::get_id());
  for (const char* url :
       {"client://internal/panel/main.html", "client://internal/missing.html",
        "client://zarvel/Tool.zarvel/big.bin",
        "client://zarvel/Missing.zarvel/index.html"}) {
    SCOPED_TRACE(url);
    const LoadResult result = Load(url);
    ASSERT_EQ(result.outcome, LoadOutcome::kCompleted) << Describe(result);
    EXPECT_EQ(result.create_thread, io);
    EXPECT_EQ(result.process_request_thread, io);
    EXPECT_EQ(result.response_headers_thread, io);
    // Without this, the loop over the read threads would pass on an empty list.
    ASSERT_FALSE(result.read_response_threads.empty());
    for (const std::thread::id& id : result.read_response_threads)
      EXPECT_EQ(id, io);
  }
  // A refused request is also decided there.
  const LoadResult refused = Load("client://zarvel/Tools/index.html");
  EXPECT_EQ(refused.outcome, LoadOutcome::kCancelled) << Describe(refused);
  EXPECT_EQ(refused.create_thread, io);
  EXPECT_EQ(refused.process_request_thread, io);
  // No thread is recorded for the headers, because a refused request is not asked for them.
  EXPECT_EQ(refused.response_headers_thread, std::thread::id());
}

TEST_F(SchemeMachinery, A100000ByteBodyArrivesAs65536Then34464) {
  for (const char* url :
       {"client://zarvel/Tool.zarvel/big.bin", "client://internal/big.bin"}) {
    SCOPED_TRACE(url);
    const LoadResult result = Load(url, {}, 65536);
    ASSERT_EQ(result.outcome, LoadOutcome::kCompleted) << Describe(result);
    EXPECT_EQ(result.status, 200);
    EXPECT_EQ(result.response_length, 100000);
    // The first read fills the whole buffer and the second takes what is left: 100000 - 65536 =
    // 34464.
    EXPECT_EQ(result.chunk_sizes, (std::vector<int>{65536, 34464}));
    EXPECT_TRUE(result.body == big_);
  }
}

TEST_F(SchemeMachinery, TheRuntimesOwnChunkSizeAlsoDeliversTheWholeBody) {
  const LoadResult result = Load("client://zarvel/Tool.zarvel/big.bin");
  ASSERT_EQ(result.outcome, LoadOutcome::kCompleted) << Describe(result);
  // Three full chunks make 98304 bytes, so the last one carries 1696.
  EXPECT_EQ(result.chunk_sizes,
            (std::vector<int>{32768, 32768, 32768, 100000 - 3 * 32768}));
  EXPECT_TRUE(result.body == big_);
}

TEST_F(SchemeMachinery, AnEmptyInternalFileIsServedWithLengthZero) {
  const LoadResult result = Load("client://internal/empty.css");
  ASSERT_EQ(result.outcome, LoadOutcome::kCompleted) << Describe(result);
  EXPECT_EQ(result.status, 200);
  EXPECT_EQ(result.mime_type, "text/css");
  EXPECT_EQ(result.response_length, 0);
  EXPECT_TRUE(result.body.empty());
  // With nothing to deliver, no empty chunk may be reported either.
  EXPECT_TRUE(result.chunk_sizes.empty());
}

TEST_F(SchemeMachinery, AMemberIsFoundRegardlessOfCase) {
  // The stored member is images/logo.png; the type is taken from the requested name, whose
  // extension is also matched without regard to case.
  const LoadResult result = Load("client://zarvel/Tool.zarvel/IMAGES/Logo.PNG");
  ASSERT_EQ(result.outcome, LoadOutcome::kCompleted) << Describe(result);
  EXPECT_EQ(result.status, 200);
  EXPECT_EQ(result.mime_type, "image/png");
  EXPECT_EQ(result.body, "PNG!");
}

TEST_F(SchemeMachinery, UnservableRequestsGetThe404Page) {
  const std::string r = folder_.string();
  // named is the text the page is expected to show, already escaped. The first row differs from
  // the internal route: an empty archive member gives a 404, while an empty internal file is
  // served with length zero. For internal/sub/ the final slash is dropped from the shown path.
  const struct {
    const char* url;
    std::string named;
  } rows[] = {
      {"client://zarvel/Tool.zarvel/empty.txt", "Tool.zarvel/empty.txt"},
      {"client://zarvel/Tool.zarvel/missing.html", "Tool.zarvel/missing.html"},
      {"client://zarvel/Missing.zarvel/index.html", "Missing.zarvel/index.html"},
      {"client://zarvel/Fake.zarvel/index.html", "Fake.zarvel/index.html"},
      {"client://zarvel/Folder.zarvel/index.html", "Folder.zarvel/index.html"},
      {"client://internal/sub", r + "/sub"},
      {"client://internal/sub/", r + "/sub"},
      {"client://internal/missing.js", r + "/missing.js"},
      // Markup characters reach the page escaped: the parser escapes < > "
      // itself, the page escapes & and '.
      {"client://zarvel/a&b'c.zarvel/x", "a&amp;b&#39;c.zarvel/x"},
      {"client://zarvel/<b>\"x\".zarvel/x", "%3Cb%3E%22x%22.zarvel/x"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.url);
    const LoadResult result = Load(row.url);
    ASSERT_EQ(result.outcome, LoadOutcome::kCompleted) << Describe(result);
    EXPECT_EQ(result.status, 404);
    EXPECT_EQ(result.status_text, "Not Found");
    EXPECT_EQ(result.mime_type, "text/html");
    EXPECT_EQ(result.body, NotFoundPage(row.named));
    // The length counts the bytes of the finished page, with the name and its escapes included.
    EXPECT_EQ(result.response_length,
              static_cast<int64_t>(result.body.size()));
  }
  // Pins the page's size independently of NotFoundPage. Tool.zarvel has 11 characters, which
  // leaves 95 for the rest of the page; adding /missing.html lengthens the name by 13 and the page
  // by the same amount, so the name appears once.
  EXPECT_EQ(Load("client://zarvel/Tool.zarvel").body.size(), 106u);
  EXPECT_EQ(Load("client://zarvel/Tool.zarvel/missing.html").body.size(),
            106u + 13u);
}

TEST_F(SchemeMachinery, TheFolderSettingIsReadAtEveryRequest) {
  const fs::path other = dir_.path() / "other";
  WriteBytes(other / "panel" / "main.html", "other main");
  EXPECT_EQ(Load("client://internal/panel/main.html").body, "panel main");
  {
    // The factories are not registered again here, so a value remembered from registration or from
    // the request before would still give "panel main".
    ScopedEnv env("CEF_ZARVEL_INTERNAL", other.string());
    EXPECT_EQ(Load("client://internal/panel/main.html").body, "other main");
  }
  {
    // nullopt removes the variable. The folder part is then empty, and the page names just
    // /panel/main.html.
    ScopedEnv env("CEF_ZARVEL_INTERNAL", std::nullopt);
    const LoadResult result = Load("client://internal/panel/main.html");
    EXPECT_EQ(result.status, 404);
    EXPECT_EQ(result.body, NotFoundPage("/panel/main.html"));
  }
  // Both guards have ended by now, so the first folder is in force again.
  EXPECT_EQ(Load("client://internal/panel/main.html").body, "panel main");
}

// ---------------------------------------------------------------------------
// CORS

TEST_F(SchemeMachinery, OnlyClientOriginsAreGrantedCrossOriginAccess) {
  const struct {
    const char* header_name;  // nullptr: no Origin header
    const char* origin;
    const char* allowed;  // nullptr: no permission
  } rows[] = {
      {"Origin", "client://zarvel", "client://zarvel"},
      {"Origin", "client://internal", "client://internal"},
      {"origin", "client://internal", "client://internal"},
      {"Origin", "http://example.com", nullptr},
      {"Origin", "https://zarvel", nullptr},
      {"Origin", "client://other", nullptr},
      {"Origin", "null", nullptr},
      {"Origin", "", nullptr},
      {"X-Origin", "client://zarvel", nullptr},
      {nullptr, nullptr, nullptr},
  };
  // The second URL names a missing member, so the 404 page must follow the same rule as served
  // content.
  for (const char* url :
       {"client://internal/panel/main.html", "client://zarvel/Tool.zarvel/x",
        "client://zarvel/Tool.zarvel/index.html"}) {
    for (const auto& row : rows) {
      SCOPED_TRACE(std::string(url) + " from " +
                   (row.origin ? row.origin : "(no header)"));
      std::multimap<std::string, std::string> headers;
      if (row.header_name)
        headers.emplace(row.header_name, row.origin);
      const LoadResult result = Load(url, headers);
      ASSERT_EQ(result.outcome, LoadOutcome::kCompleted) << Describe(result);
      const auto allow = result.headers.find("Access-Control-Allow-Origin");
      if (row.allowed) {
        ASSERT_NE(allow, result.headers.end());
        EXPECT_EQ(allow->second, row.allowed);
        // headers is a multimap, and browsers reject a response that carries this header twice, so
        // one entry is required.
        EXPECT_EQ(result.headers.count("Access-Control-Allow-Origin"), 1u);
        const auto vary = result.headers.find("Vary");
        ASSERT_NE(vary, result.headers.end());
        // Vary tells caches that the answer depends on the Origin header, so a grant made to one
        // origin is not reused for another.
        EXPECT_EQ(vary->second, "Origin");
      } else {
        // A request without a grant gets no extra header at all, not even Vary.
        EXPECT_TRUE(result.headers.empty());
      }
    }
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Archive work on the file thread, large members streamed

class ArchiveStreaming : public SchemeMachinery {
 protected:
  // Adds a second archive to the files of SchemeMachinery, whose SetUp must come first because it
  // changes the working folder and prepares the rest.
  void SetUp() override {
    SchemeMachinery::SetUp();
    WriteZip(dir_.path() / "Large.zarvel",
             {{"small.txt", "small"}, {"large.bin", large_}});
  }
  // 2560 * 1024 is 2621440 bytes, or 2.5 MiB, many times the 65536-byte chunk used below.
  const std::string large_ = PatternBytes(2560 * 1024, 5);
};

TEST_F(ArchiveStreaming, ALargeMemberArrivesInChunksReadOnTheIoThread) {
  const std::thread::id io = IoThreadId();
  const LoadResult result = Load("client://zarvel/Large.zarvel/large.bin", {},
                                 65536);
  ASSERT_EQ(result.outcome, LoadOutcome::kCompleted) << Describe(result);
  EXPECT_EQ(result.response_length, static_cast<int64_t>(large_.size()));
  EXPECT_TRUE(result.body == large_);
  // Only the upper limit is checked: a streamed read may return fewer bytes than asked for, so
  // exact sizes are not part of the contract.
  for (int chunk : result.chunk_sizes)
    EXPECT_LE(chunk, 65536);
  for (const std::thread::id& thread : result.read_response_threads)
    EXPECT_EQ(thread, io);
}

TEST_F(ArchiveStreaming, ADamagedLargeMemberEndsAsAFailedLoad) {
  // The member inflates past the size its records declare.
  const fs::path archive = dir_.path() / "Liar.zarvel";
  // The member really holds 3 MiB. The archive is first written correctly and then patched to
  // declare 2 MiB.
  WriteZip(archive, {{"liar.bin", std::string(3 << 20, 'z')}});
  std::ifstream in(archive, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)),
                    std::istreambuf_iterator<char>());
  in.close();
  const uint32_t declared = 2 << 20;
  // A zip file records the size twice, in the member's local header (PK 3 4) and in the central
  // directory (PK 1 2). Both are changed, so the records agree with each other and only the data
  // contradicts them.
  for (const char* signature : {"PK\3\4", "PK\1\2"}) {
    const size_t at = bytes.find(signature);
    ASSERT_NE(at, std::string::npos);
    // The uncompressed size lies 22 bytes into the local header and 24 bytes into the central
    // directory entry; the third signature byte tells which of the two was found.
    const size_t field = at + (signature[2] == 3 ? 22 : 24);
    // Zip numbers are little-endian. The declared 2097152 is 0x00200000, so the bytes written are
    // 00 00 20 00.
    for (int i = 0; i < 4; ++i)
      bytes[field + i] = static_cast<char>((declared >> (8 * i)) & 0xff);
  }
  WriteBytes(archive, bytes);
  const LoadResult result = Load("client://zarvel/Liar.zarvel/liar.bin");
  // The headers have gone out with the declared length before the mismatch shows, so the load can
  // no longer turn into a 404; it is cancelled with fewer bytes than announced.
  EXPECT_EQ(result.outcome, LoadOutcome::kCancelled) << Describe(result);
  EXPECT_EQ(result.response_length, declared);
  EXPECT_LT(result.body.size(), declared);
}

TEST_F(ArchiveStreaming, TheIoThreadIsFreeWhileTheFileThreadWorks) {
  // Hold the file thread; the archive request then waits for it, while
  // the IO thread keeps running other work.
  auto release = std::make_shared<std::promise<void>>();
  // A shared_future can be copied into the task, which a plain future cannot.
  std::shared_future<void> released = release->get_future().share();
  ASSERT_TRUE(CefPostTask(TID_FILE, test_support::MakeTask([released]() {
                            // The wait is bounded, so the file thread comes free after 20 seconds
                            // even if the promise is not fulfilled.
                            released.wait_for(std::chrono::seconds(20));
                          })));
  // Load blocks its caller, so it runs on a thread of its own while the test watches both runtime
  // threads.
  std::future<LoadResult> pending = std::async(std::launch::async, [this]() {
    return Load("client://zarvel/Large.zarvel/small.txt");
  });
  // Still pending after 200 ms, the load is shown to depend on the held file thread.
  EXPECT_EQ(pending.wait_for(std::chrono::milliseconds(200)),
            std::future_status::timeout);
  EXPECT_TRUE(test_support::RunOn(TID_IO, []() { return true; }));
  // This must come before pending.get(), which would otherwise sit until the 20-second limit. The
  // checks above are EXPECTs, so a failure there still reaches this line.
  release->set_value();
  const LoadResult result = pending.get();
  ASSERT_EQ(result.outcome, LoadOutcome::kCompleted) << Describe(result);
  EXPECT_EQ(result.body, "small");
}

// Six threads make eight loads each, 48 in all. Over eight consecutive values of n, the remainder
// picks the large member twice, the internal file twice and the small index four times; t shifts
// the start, so different kinds of load overlap.
TEST_F(ArchiveStreaming, ManyLoadsAtOnceAllGetTheirBodies) {
  std::vector<std::future<bool>> loads;
  for (int t = 0; t < 6; ++t) {
    loads.push_back(std::async(std::launch::async, [this, t]() {
      bool ok = true;
      for (int n = 0; n < 8; ++n) {
        if ((t + n) % 4 == 0) {
          // &= does not short-circuit, so the remaining loads still run after a mismatch and keep
          // up the pressure.
          ok &= Load("client://zarvel/Large.zarvel/large.bin").body == large_;
        } else if ((t + n) % 4 == 1) {
          ok &= Load("client://internal/panel/main.html").body == "panel main";
        } else {
          ok &= Load("client://zarvel/Tool.zarvel/index.html").body ==
                "tool index";
        }
      }
      return ok;
    }));
  }
  // get() waits for each thread, so no load is running when the fixture is taken down.
  for (auto& load : loads)
    EXPECT_TRUE(load.get());
}
