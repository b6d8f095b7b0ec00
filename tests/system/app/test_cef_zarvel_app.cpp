// app/cef_zarvel_app.h: the application object as a counted runtime
// object (its handlers, its reference count, the extension registration
// in a renderer, the native-function handler that keeps it alive), its
// command-line policy and custom scheme registration, in the browser
// process and in the child process types.
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/cef_zarvel_app.h"
#include "app/common/invoke_extension.h"
#include "app/common/maya_extension.h"
#include "app/renderer/v8_function_handler.h"
#include "common/process_environment.h"
#include "include/cef_app.h"
#include "include/cef_command_line.h"
#include "include/cef_parser.h"
#include "include/testing/cef_v8_testing.h"
#include "support/scoped_env.h"

namespace {

// Counts its own destruction; otherwise the real application object.
class ObservedApp : public CefZarvelApp {
 public:
  explicit ObservedApp(int* destroyed) : destroyed_(destroyed) {}

 protected:
  ~ObservedApp() override { ++*destroyed_; }

 private:
  int* destroyed_;
};

class ObservedHandler : public V8FunctionHandler {
 public:
  ObservedHandler(CefRefPtr<CefZarvelApp> app, int* destroyed)
      : V8FunctionHandler(app), destroyed_(destroyed) {}

 protected:
  ~ObservedHandler() override { ++*destroyed_; }

 private:
  int* destroyed_;
};

// Clears the extension registry around each test that registers.
class ExtensionRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { cef_layer::testing::ClearRegisteredExtensions(); }
  void TearDown() override { cef_layer::testing::ClearRegisteredExtensions(); }
};

TEST(AppObjectTest, RenderProcessHandlerIsTheObjectItselfWithOneNewReference) {
  int destroyed = 0;
  CefRefPtr<CefZarvelApp> app = new ObservedApp(&destroyed);
  CefRenderProcessHandler* as_handler = app.get();
  ASSERT_TRUE(app->HasOneRef());

  CefRefPtr<CefRenderProcessHandler> first = app->GetRenderProcessHandler();
  EXPECT_EQ(first.get(), as_handler);
  EXPECT_FALSE(app->HasOneRef());
  CefRefPtr<CefRenderProcessHandler> second = app->GetRenderProcessHandler();
  EXPECT_EQ(second.get(), as_handler);

  // Each call added exactly one reference: dropping them one by one brings
  // the count back to the caller's own.
  first = nullptr;
  EXPECT_FALSE(app->HasOneRef());
  second = nullptr;
  EXPECT_TRUE(app->HasOneRef());

  // Through the CefApp base as the runtime sees it.
  CefRefPtr<CefApp> as_app = app.get();
  EXPECT_EQ(as_app->GetRenderProcessHandler().get(), as_handler);
  as_app = nullptr;
  EXPECT_TRUE(app->HasOneRef());
  app = nullptr;
  EXPECT_EQ(destroyed, 1);
}

TEST(AppObjectTest, OtherHandlersAndHooksKeepTheirDefaults) {
  for (bool opt_in : {false, true}) {
    CefRefPtr<CefZarvelApp> app = new CefZarvelApp(opt_in);
    EXPECT_EQ(app->disable_web_security(), opt_in);
    CefRefPtr<CefApp> as_app = app.get();
    // Its own browser-process handler: it hands the opt-in to children.
    EXPECT_EQ(as_app->GetBrowserProcessHandler().get(),
              static_cast<CefBrowserProcessHandler*>(app.get()));
    EXPECT_EQ(as_app->GetResourceBundleHandler().get(), nullptr);
    CefRefPtr<CefRenderProcessHandler> handler = app->GetRenderProcessHandler();
    EXPECT_EQ(handler->GetLoadHandler().get(), nullptr);
    EXPECT_FALSE(handler->OnBeforeNavigation(nullptr, nullptr, nullptr,
                                             NAVIGATION_LINK_CLICKED, false));
    EXPECT_FALSE(handler->OnProcessMessageReceived(
        nullptr, PID_BROWSER, CefProcessMessage::Create("ExecuteMayaMel")));
  }
  EXPECT_FALSE(CefRefPtr<CefZarvelApp>(new CefZarvelApp())->disable_web_security());
}

TEST(AppObjectTest, CountStartsAtZeroAndTheLastReleaseDestroys) {
  int destroyed = 0;
  CefZarvelApp* app = new ObservedApp(&destroyed);
  EXPECT_FALSE(app->HasOneRef());  // count 0
  app->AddRef();
  EXPECT_TRUE(app->HasOneRef());
  app->AddRef();
  EXPECT_FALSE(app->HasOneRef());
  EXPECT_FALSE(app->Release());
  EXPECT_TRUE(app->HasOneRef());
  EXPECT_EQ(destroyed, 0);
  EXPECT_TRUE(app->Release());
  EXPECT_EQ(destroyed, 1);
}

TEST(AppObjectTest, CountIsSharedByBothBasesAndSafeAcrossThreads) {
  int destroyed = 0;
  CefRefPtr<CefZarvelApp> app = new ObservedApp(&destroyed);
  CefApp* as_app = app.get();
  CefRenderProcessHandler* as_handler = app.get();
  std::atomic<bool> go(false);
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      while (!go)
        std::this_thread::yield();
      for (int i = 0; i < 20000; ++i) {
        if (t % 2) {
          as_app->AddRef();
          as_handler->Release();
        } else {
          as_handler->AddRef();
          as_app->Release();
        }
      }
    });
  }
  go = true;
  for (std::thread& thread : threads)
    thread.join();
  EXPECT_EQ(destroyed, 0);
  EXPECT_TRUE(app->HasOneRef());
  app = nullptr;
  EXPECT_EQ(destroyed, 1);
}

TEST(AppObjectTest, HandlerKeepsTheApplicationAlive) {
  int app_destroyed = 0;
  int handler_destroyed = 0;
  CefRefPtr<CefZarvelApp> app = new ObservedApp(&app_destroyed);
  V8FunctionHandler* raw = new ObservedHandler(app, &handler_destroyed);
  EXPECT_FALSE(raw->HasOneRef());  // count 0 until the first reference
  CefRefPtr<CefV8Handler> handler = raw;
  EXPECT_TRUE(handler->HasOneRef());
  EXPECT_FALSE(app->HasOneRef());

  app = nullptr;
  EXPECT_EQ(app_destroyed, 0);
  handler->AddRef();
  EXPECT_FALSE(handler->Release());
  EXPECT_EQ(handler_destroyed, 0);
  handler = nullptr;
  EXPECT_EQ(handler_destroyed, 1);
  EXPECT_EQ(app_destroyed, 1);
}

TEST_F(ExtensionRegistryTest, WebKitInitializedRegistersTheMayaExtension) {
  int app_destroyed = 0;
  CefRefPtr<CefZarvelApp> app = new ObservedApp(&app_destroyed);
  app->GetRenderProcessHandler()->OnWebKitInitialized();

  std::vector<cef_layer::testing::RegisteredExtension> extensions =
      cef_layer::testing::GetRegisteredExtensions();
  ASSERT_EQ(extensions.size(), 2u);
  EXPECT_EQ(extensions[0].name.ToString(), "v8/maya");
  EXPECT_EQ(extensions[0].javascript_code.ToString(),
            std::string(zarvel::kMayaExtensionCode));
  ASSERT_TRUE(extensions[0].handler);
  EXPECT_NE(dynamic_cast<V8FunctionHandler*>(extensions[0].handler.get()),
            nullptr);
  // Second, so that it finds the object the first one makes.
  EXPECT_EQ(extensions[1].name.ToString(), "v8/maya_invoke");
  EXPECT_EQ(extensions[1].javascript_code.ToString(),
            std::string(zarvel::kInvokeExtensionCode));
  ASSERT_TRUE(extensions[1].handler);
  EXPECT_EQ(extensions[1].handler.get(),
            static_cast<CefV8Handler*>(app->invoke_handler().get()));

  // The registry's handler holds the application: it outlives the
  // creator's reference and goes with the handler.
  app = nullptr;
  EXPECT_EQ(app_destroyed, 0);
  cef_layer::testing::ClearRegisteredExtensions();
  EXPECT_EQ(app_destroyed, 0);  // |extensions| still holds the handler
  extensions.clear();
  EXPECT_EQ(app_destroyed, 1);
}

TEST_F(ExtensionRegistryTest, ContextCreatedDoesNothing) {
  CefRefPtr<CefZarvelApp> app = new CefZarvelApp();
  CefRefPtr<CefV8Context> context =
      cef_layer::testing::CreateContext(nullptr, nullptr);
  app->OnContextCreated(nullptr, nullptr, context);
  app->OnContextCreated(nullptr, nullptr, nullptr);
  EXPECT_TRUE(app->HasOneRef());
  EXPECT_TRUE(cef_layer::testing::GetRegisteredExtensions().empty());
  std::vector<CefString> keys;
  ASSERT_TRUE(context->GetGlobal()->GetKeys(keys));
  EXPECT_TRUE(keys.empty());
  cef_layer::testing::ReleaseContext(context);
}

// ---------------------------------------------------------------------------
// The command-line policy

const char* const kProcessTypes[] = {"", "renderer", "gpu-process", "utility"};

using zarvel_test::ScopedEnv;

// The variable through which an earlier design handed the opt-in on; a
// value inherited under this name must decide nothing.
const char kInheritedOptIn[] = "CEF_ZARVEL_DISABLE_WEB_SECURITY";

const char* InheritedOptIn() {
  return std::getenv(kInheritedOptIn);
}

CefRefPtr<CefCommandLine> MakeCommandLine(
    const std::vector<std::string>& args) {
  std::vector<const char*> argv;
  for (const std::string& arg : args)
    argv.push_back(arg.c_str());
  CefRefPtr<CefCommandLine> command_line = CefCommandLine::CreateCommandLine();
  command_line->InitFromArgv(static_cast<int>(argv.size()), argv.data());
  return command_line;
}

std::vector<std::string> Argv(CefRefPtr<CefCommandLine> command_line) {
  std::vector<CefString> argv;
  command_line->GetArgv(argv);
  std::vector<std::string> result;
  for (const CefString& arg : argv)
    result.push_back(arg.ToString());
  return result;
}

// The argv entries that the policy appended after |before| entries.
std::vector<std::string> Appended(CefRefPtr<CefCommandLine> command_line,
                                  size_t before) {
  std::vector<std::string> argv = Argv(command_line);
  if (argv.size() < before)
    return {"<command line shrank>"};
  return std::vector<std::string>(argv.begin() + before, argv.end());
}

// Runs the policy of a new application object on a command line of
// |args| (program first, then "--type=" for a child process type) and
// returns the appended entries. |browser|, when given, prepares a child's
// command line first, as the runtime lets the browser process do before it
// starts the child.
std::vector<std::string> ApplyPolicy(const std::string& process_type,
                                     bool opt_in,
                                     std::vector<std::string> args = {},
                                     CefRefPtr<CefZarvelApp> browser = nullptr) {
  args.insert(args.begin(), "program");
  if (!process_type.empty())
    args.insert(args.begin() + 1, "--type=" + process_type);
  CefRefPtr<CefCommandLine> command_line = MakeCommandLine(args);
  if (browser)
    browser->GetBrowserProcessHandler()->OnBeforeChildProcessLaunch(
        command_line);
  const size_t before = Argv(command_line).size();
  CefRefPtr<CefZarvelApp> app = new CefZarvelApp(opt_in);
  app->OnBeforeCommandLineProcessing(process_type, command_line);
  return Appended(command_line, before);
}

std::string Joined(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items)
    text += "[" + item + "] ";
  return text;
}

class PolicyTest : public ::testing::Test {
 protected:
  ScopedEnv home_{"HOME", "/home/maya-user"};
  ScopedEnv opt_in_{kInheritedOptIn, nullptr};
};

// ---------------------------------------------------------------------------
// Switches and their order

TEST_F(PolicyTest, EveryProcessTypeGetsTheSameSwitchesInOrder) {
  const std::vector<std::string> expected = {
      "--disable-gpu", "--disable-gpu-compositing",
      "--user-data-dir=/home/maya-user/cef_zarvel"};
  for (const char* type : kProcessTypes) {
    SCOPED_TRACE(std::string("process type '") + type + "'");
    EXPECT_EQ(ApplyPolicy(type, false), expected);
  }
}

TEST_F(PolicyTest, OptInPutsWebSecuritySwitchThirdInEveryProcess) {
  const std::vector<std::string> expected = {
      "--disable-gpu", "--disable-gpu-compositing", "--disable-web-security",
      "--user-data-dir=/home/maya-user/cef_zarvel"};
  CefRefPtr<CefZarvelApp> browser = new CefZarvelApp(true);
  EXPECT_EQ(ApplyPolicy("", true), expected);
  // The browser hands its choice to each child on the child's command line;
  // the child, with no opt-in of its own, comes to the same result.
  for (const char* type : {"renderer", "gpu-process", "utility"}) {
    SCOPED_TRACE(type);
    EXPECT_EQ(ApplyPolicy(type, false, {}, browser), expected);
  }
  // The host's environment is left alone.
  EXPECT_EQ(InheritedOptIn(), nullptr);
}

TEST_F(PolicyTest, BrowserWithoutOptInAddsNothingToItsChildren) {
  CefRefPtr<CefZarvelApp> browser = new CefZarvelApp(false);
  CefRefPtr<CefCommandLine> command_line =
      MakeCommandLine({"helper", "--type=renderer"});
  browser->GetBrowserProcessHandler()->OnBeforeChildProcessLaunch(
      command_line);
  EXPECT_EQ(Argv(command_line),
            (std::vector<std::string>{"helper", "--type=renderer"}));
  browser->GetBrowserProcessHandler()->OnBeforeChildProcessLaunch(nullptr);
}

TEST_F(PolicyTest, AnInheritedValueTurnsNothingOnAndIsLeftAlone) {
  for (const char* inherited : {"1", "0", ""}) {
    SCOPED_TRACE(std::string("inherited '") + inherited + "'");
    opt_in_.Set(inherited);
    CefRefPtr<CefZarvelApp> browser = new CefZarvelApp(false);
    for (const char* type : kProcessTypes) {
      SCOPED_TRACE(std::string("process type '") + type + "'");
      const std::vector<std::string> switches =
          ApplyPolicy(type, false, {}, *type ? browser : nullptr);
      EXPECT_EQ(std::count(switches.begin(), switches.end(),
                           "--disable-web-security"),
                0)
          << Joined(switches);
      ASSERT_NE(InheritedOptIn(), nullptr);
      EXPECT_STREQ(InheritedOptIn(), inherited);
    }
  }
}

TEST_F(PolicyTest, ChildFollowsOnlyTheSwitchOnItsOwnCommandLine) {
  struct Row {
    bool switch_given;    // "--disable-web-security" on the child's line
    const char* inherited;  // null: unset
    bool own_opt_in;
    bool expect_switch;
  };
  const Row rows[] = {
      {false, nullptr, false, false}, {true, nullptr, false, true},
      {false, "1", false, false},     {true, "0", false, true},
      {false, nullptr, true, true},   {true, nullptr, true, true},
  };
  for (const char* type : {"renderer", "gpu-process", "utility"}) {
    for (const Row& row : rows) {
      SCOPED_TRACE(std::string(type) + (row.switch_given ? " +switch" : "") +
                   " inherited=" + (row.inherited ? row.inherited : "<unset>") +
                   " own=" + (row.own_opt_in ? "on" : "off"));
      opt_in_.Set(row.inherited);
      std::vector<std::string> args;
      if (row.switch_given)
        args.push_back("--disable-web-security");
      const std::vector<std::string> switches =
          ApplyPolicy(type, row.own_opt_in, args);
      ASSERT_GE(switches.size(), 3u);
      EXPECT_EQ(switches[2] == "--disable-web-security", row.expect_switch)
          << Joined(switches);
    }
  }
  // In the browser process an incoming switch decides nothing for the
  // object's own choice.
  const std::vector<std::string> browser =
      ApplyPolicy("", false, {"--disable-web-security"});
  EXPECT_EQ(std::count(browser.begin(), browser.end(), "--disable-web-security"),
            0)
      << Joined(browser);
}

TEST_F(PolicyTest, SwitchesAlreadyPresentAreAppendedAgain) {
  for (const char* type : kProcessTypes) {
    SCOPED_TRACE(std::string("process type '") + type + "'");
    const std::vector<std::string> existing = {
        "--disable-gpu", "--disable-web-security", "--user-data-dir=/elsewhere",
        "--enable-logging", "page.html"};
    std::vector<std::string> args = existing;
    args.insert(args.begin(), "program");
    if (*type)
      args.insert(args.begin() + 1, std::string("--type=") + type);
    CefRefPtr<CefCommandLine> command_line = MakeCommandLine(args);
    CefRefPtr<CefZarvelApp> app = new CefZarvelApp(true);
    app->OnBeforeCommandLineProcessing(type, command_line);

    // Nothing was removed; every policy switch is there a second time.
    std::vector<std::string> argv = Argv(command_line);
    EXPECT_EQ(std::count(argv.begin(), argv.end(), "--disable-gpu"), 2)
        << Joined(argv);
    EXPECT_EQ(std::count(argv.begin(), argv.end(), "--disable-web-security"),
              2);
    EXPECT_EQ(std::count(argv.begin(), argv.end(), "--enable-logging"), 1);
    EXPECT_EQ(std::count(argv.begin(), argv.end(), "--user-data-dir=/elsewhere"),
              1);
    // The later value wins for the runtime.
    EXPECT_EQ(command_line->GetSwitchValue("user-data-dir").ToString(),
              "/home/maya-user/cef_zarvel");
    CefCommandLine::ArgumentList arguments;
    command_line->GetArguments(arguments);
    ASSERT_EQ(arguments.size(), 1u);
    EXPECT_EQ(arguments[0].ToString(), "page.html");
  }
}

TEST_F(PolicyTest, NullCommandLineIsIgnored) {
  CefRefPtr<CefZarvelApp> app = new CefZarvelApp(true);
  for (const char* type : kProcessTypes)
    app->OnBeforeCommandLineProcessing(type, nullptr);
  EXPECT_TRUE(app->HasOneRef());
}

// ---------------------------------------------------------------------------
// The user-data folder

TEST_F(PolicyTest, UserDataFolderIsTheProfileFolderPlusCefZarvel) {
  struct Row {
    const char* home;
    const char* expected;
  };
  const Row rows[] = {
      {"/home/maya-user", "/home/maya-user/cef_zarvel"},
      {"/home/maya-user/", "/home/maya-user/cef_zarvel"},
      {"/", "/cef_zarvel"},
      {"/home/a b", "/home/a b/cef_zarvel"},
      {"/home/j\xC3\xBCrgen", "/home/j\xC3\xBCrgen/cef_zarvel"},
      {"/home/%USERNAME%", "/home/%USERNAME%/cef_zarvel"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.home);
    home_.Set(row.home);
    EXPECT_EQ(zarvel::UserDataFolder().ToString(), row.expected);
    for (const char* type : kProcessTypes) {
      CefRefPtr<CefCommandLine> command_line = MakeCommandLine({"program"});
      CefRefPtr<CefZarvelApp> app = new CefZarvelApp();
      app->OnBeforeCommandLineProcessing(type, command_line);
      // One switch, one value, exactly the folder: no blank in front, no
      // quoting, nothing expanded or trimmed.
      const std::string value =
          command_line->GetSwitchValue("user-data-dir").ToString();
      EXPECT_EQ(value, row.expected) << "process type '" << type << "'";
      const std::vector<std::string> argv = Argv(command_line);
      EXPECT_EQ(argv.back(), std::string("--user-data-dir=") + row.expected);
    }
  }
}

TEST_F(PolicyTest, UnknownProfileFolderLeavesTheUserDataSwitchOut) {
  for (const char* home : {static_cast<const char*>(nullptr), ""}) {
    SCOPED_TRACE(home ? "HOME empty" : "HOME unset");
    home_.Set(home);
    EXPECT_TRUE(zarvel::UserDataFolder().empty());
    EXPECT_TRUE(zarvel::UserProfileFolder().empty());
    for (const char* type : kProcessTypes) {
      SCOPED_TRACE(std::string("process type '") + type + "'");
      const std::vector<std::string> switches = ApplyPolicy(type, false);
      const std::vector<std::string> expected = {"--disable-gpu",
                                                 "--disable-gpu-compositing"};
      EXPECT_EQ(switches, expected);
    }
  }
}

// ---------------------------------------------------------------------------
// Custom schemes

struct SchemeCall {
  std::string name;
  bool is_standard, is_local, is_display_isolated, is_secure, is_cors_enabled,
      is_csp_bypassing;
};

class RecordingRegistrar : public CefSchemeRegistrar {
 public:
  bool AddCustomScheme(const CefString& scheme_name,
                       bool is_standard,
                       bool is_local,
                       bool is_display_isolated,
                       bool is_secure,
                       bool is_cors_enabled,
                       bool is_csp_bypassing) override {
    calls.push_back({scheme_name.ToString(), is_standard, is_local,
                     is_display_isolated, is_secure, is_cors_enabled,
                     is_csp_bypassing});
    return true;
  }
  std::vector<SchemeCall> calls;
};

TEST(CustomSchemeTest, ClientIsStandardSecureCorsEnabledAndIsolatedEverywhere) {
  // Whatever the opt-in, every process registers the scheme identically.
  for (bool opt_in : {false, true}) {
    CefRefPtr<CefZarvelApp> app = new CefZarvelApp(opt_in);
    RecordingRegistrar registrar;
    app->OnRegisterCustomSchemes(&registrar);
    ASSERT_EQ(registrar.calls.size(), 1u);
    const SchemeCall& call = registrar.calls[0];
    EXPECT_EQ(call.name, "client");
    EXPECT_TRUE(call.is_standard);
    EXPECT_FALSE(call.is_local);
    // Only client: pages may display client: URLs.
    EXPECT_TRUE(call.is_display_isolated);
    EXPECT_TRUE(call.is_secure);
    EXPECT_TRUE(call.is_cors_enabled);
    EXPECT_FALSE(call.is_csp_bypassing);
  }
}

// The host and path the runtime's parser sees in |url|, "<unparsed>" when
// it refuses it.
std::string HostAndPath(const std::string& url) {
  CefURLParts parts;
  if (!CefParseURL(url, parts))
    return "<unparsed>";
  return CefString(&parts.scheme).ToString() + " | " +
         CefString(&parts.host).ToString() + " | " +
         CefString(&parts.path).ToString();
}

// Runs |body| in a child process (scheme registration is per process) and
// returns its exit code.
template <typename Body>
int InChild(Body body) {
  const pid_t pid = fork();
  if (pid == 0)
    _exit(body());
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 100 + WTERMSIG(status);
}

TEST(CustomSchemeTest, ChildProcessesParseClientUrlsWithTheirHost) {
  // Without the application object a "client" URL is scheme and path.
  EXPECT_EQ(InChild([] {
              return HostAndPath("client://zarvel/C:/t.zarvel/index.html") ==
                             "client |  | //zarvel/C:/t.zarvel/index.html"
                         ? 0
                         : 1;
            }),
            0);
  // After the runtime's start-up with it, in any process type, the host is
  // the route and the URL is canonical.
  // (The renderer role waits for its end signal; it runs the same start-up.)
  for (const char* type : {"gpu-process", "utility"}) {
    SCOPED_TRACE(type);
    EXPECT_EQ(InChild([type] {
                const std::string type_switch = std::string("--type=") + type;
                const char* argv[] = {"helper", type_switch.c_str()};
                CefMainArgs args(2, const_cast<char**>(argv));
                CefRefPtr<CefZarvelApp> app = new CefZarvelApp();
                if (CefExecuteProcess(args, app.get(), nullptr) != 0)
                  return 2;
                if (HostAndPath("client://zarvel/C:/t.zarvel/index.html") !=
                    "client | zarvel | /C:/t.zarvel/index.html")
                  return 3;
                if (HostAndPath("CLIENT://Internal/panel/main.html") !=
                    "client | internal | /panel/main.html")
                  return 4;
                return 0;
              }),
              0);
  }
}

TEST(CustomSchemeTest, NullRegistrarIsIgnored) {
  CefRefPtr<CefZarvelApp> app = new CefZarvelApp();
  app->OnRegisterCustomSchemes(nullptr);
  EXPECT_TRUE(app->HasOneRef());
}

}  // namespace
