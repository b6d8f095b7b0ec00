// CefExecuteProcess: the browser process gets -1 at once; a sub-process
// (started with "--type=") applies the application's command-line and
// scheme policy and runs its role. Roles run in forked children (they change
// process-wide state and the renderer waits for a signal); the helper
// executable is also run as a real process.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/child_process.h"

#include "include/cef_app.h"

namespace {

using test_support::Catches;
using test_support::ChildGuard;
using test_support::WaitForExit;

using Clock = std::chrono::steady_clock;

// ---------------------------------------------------------------------------
// A fake application that reports each call as one line on a file
// descriptor (a pipe to the parent when forked).

class ReportingRenderHandler : public CefRenderProcessHandler {
 public:
  explicit ReportingRenderHandler(int fd) : fd_(fd) {}
  // Defined further down, because it needs Report, which is declared after this class.
  void OnWebKitInitialized() override;

 private:
  // Borrowed: the handler never closes it, so the descriptor must stay open as long as calls can
  // arrive.
  int fd_;
  IMPLEMENT_REFCOUNTING(ReportingRenderHandler);
};

// Sends the line and its newline in one unbuffered write. Nothing waits in a stdio buffer, so
// lines are not lost when the forked child leaves through _exit.
void Report(int fd, const std::string& line) {
  const std::string text = line + "\n";
  ssize_t ignored = write(fd, text.data(), text.size());
  (void)ignored;
}

void ReportingRenderHandler::OnWebKitInitialized() {
  Report(fd_, "OnWebKitInitialized");
}

// Writes a line for each callback and hands out one render handler, created up front on the same
// descriptor. Lines from both objects therefore reach the reader in call order.
class ReportingApp : public CefApp {
 public:
  explicit ReportingApp(int fd)
      : fd_(fd), render_handler_(new ReportingRenderHandler(fd)) {}

  // RendererTest compares these lines by text and order, so a change here must be matched in its
  // expected_start list.
  void OnBeforeCommandLineProcessing(
      const CefString& process_type,
      CefRefPtr<CefCommandLine> command_line) override {
    Report(fd_, "OnBeforeCommandLineProcessing type=" + process_type.ToString());
    Report(fd_, "switch type=" + command_line->GetSwitchValue("type").ToString());
    Report(fd_, "switch foo=" + command_line->GetSwitchValue("foo").ToString());
    Report(fd_, std::string("has flag=") +
                    (command_line->HasSwitch("flag") ? "yes" : "no"));
    CefCommandLine::ArgumentList arguments;
    command_line->GetArguments(arguments);
    for (const CefString& argument : arguments)
      Report(fd_, "argument " + argument.ToString());
    // ForkExecuteProcess later looks for this switch in the global command line, which shows that
    // a change made in this callback takes effect there.
    command_line->AppendSwitch("added-by-app");
  }

  void OnRegisterCustomSchemes(
      CefRawPtr<CefSchemeRegistrar> registrar) override {
    Report(fd_, "OnRegisterCustomSchemes");
    registrar->AddCustomScheme("childscheme", true, false, false, false, false,
                               false);
  }

  CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() override {
    Report(fd_, "GetRenderProcessHandler");
    return render_handler_;
  }

  CefRefPtr<CefBrowserProcessHandler> GetBrowserProcessHandler() override {
    // The tests use this line as a negative check: RendererTest expects it zero times.
    Report(fd_, "GetBrowserProcessHandler");
    return nullptr;
  }

 private:
  int fd_;
  CefRefPtr<ReportingRenderHandler> render_handler_;
  IMPLEMENT_REFCOUNTING(ReportingApp);
};

// ---------------------------------------------------------------------------
// Forked children

struct Child {
  pid_t pid = -1;
  int read_fd = -1;
  // Bytes received but not yet returned as lines. It can hold a partial line or lines after a
  // match, and ReadUntil carries on from it at its next call.
  std::string buffered;
};

// Forks a child that runs CefExecuteProcess(|args|) with a ReportingApp and
// then reports "exit <code>" and whether the global command line has the
// switch the application added.
Child ForkExecuteProcess(std::vector<std::string> args) {
  Child child;
  int fds[2];
  if (pipe(fds) != 0)
    return child;
  child.pid = fork();
  if (child.pid == 0) {
    close(fds[0]);
    std::vector<char*> argv;
    // args was taken by value, so the child can hand out writable pointers into its own strings.
    // They stay good as long as the vector is not changed.
    for (std::string& arg : args)
      argv.push_back(&arg[0]);
    // The closing null follows the argv convention and is not counted, since the size passed below
    // comes from args.
    argv.push_back(nullptr);
    const int code = CefExecuteProcess(
        CefMainArgs(static_cast<int>(args.size()), argv.data()),
        new ReportingApp(fds[1]), nullptr);
    // Must come before the "exit" line: readers stop at that one and would miss anything reported
    // later.
    Report(fds[1], std::string("global added-by-app=") +
                       (CefCommandLine::GetGlobalCommandLine()->HasSwitch(
                            "added-by-app")
                            ? "yes"
                            : "no"));
    Report(fds[1], "exit " + std::to_string(code));
    // _exit skips the exit handlers and static destructors the child inherited from the test
    // program. An exit status carries eight bits, so -1 would become 255.
    _exit(code & 0xff);
  }
  // The parent has to drop its copy of the write end. Otherwise the pipe would stay open after the
  // child ends, and a read would wait instead of reporting the end.
  close(fds[1]);
  child.read_fd = fds[0];
  return child;
}

// Reads lines until |line| arrives (true) or the child's end of the pipe
// closes or a generous limit passes (false). Everything read is kept in
// |lines|.
bool ReadUntil(Child* child, const std::string& line,
               std::vector<std::string>* lines) {
  const Clock::time_point limit = Clock::now() + std::chrono::seconds(60);
  for (;;) {
    size_t newline;
    // Complete lines are used up before more is read. With "a\nb\nc" buffered and b wanted, a and
    // b go to the list and c stays for the next call.
    while ((newline = child->buffered.find('\n')) != std::string::npos) {
      const std::string next = child->buffered.substr(0, newline);
      child->buffered.erase(0, newline + 1);
      lines->push_back(next);
      if (next == line)
        return true;
    }
    if (Clock::now() > limit)
      return false;
    char buffer[1024];
    const ssize_t count = read(child->read_fd, buffer, sizeof(buffer));
    // Zero means that no write end is open any more, and a negative count is an error; either way
    // the wanted line did not arrive.
    if (count <= 0)
      return false;
    child->buffered.append(buffer, static_cast<size_t>(count));
  }
}

// Compares whole lines, so a type or value is part of the match.
int Count(const std::vector<std::string>& lines, const std::string& line) {
  return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines)
    text += line + "\n";
  return text;
}

// ---------------------------------------------------------------------------
// The browser process

TEST(ExecuteProcessTest, WithoutTypeReturnsMinusOneAndCallsNothing) {
  int fds[2];
  // Non-blocking, so that the read at the end returns -1 on an empty pipe instead of waiting. No
  // fork is needed here, because these calls return at once in the test process.
  ASSERT_EQ(pipe2(fds, O_NONBLOCK), 0);
  CefRefPtr<ReportingApp> app = new ReportingApp(fds[1]);
  // Each row comes close to naming a role without doing so; "--typed", for instance, merely begins
  // like the real switch.
  const std::vector<std::vector<std::string>> cases = {
      {"browser"},
      {"browser", "--foo=bar", "positional"},
      {"browser", "--type="},                 // empty type
      {"browser", "--", "--type=renderer"},   // after "--": an argument
      {"browser", "--typed=renderer"},
  };
  // The loop copies each row, because the argv pointers need writable characters.
  for (std::vector<std::string> args : cases) {
    std::vector<char*> argv;
    for (std::string& arg : args)
      argv.push_back(&arg[0]);
    argv.push_back(nullptr);
    EXPECT_EQ(CefExecuteProcess(
                  CefMainArgs(static_cast<int>(args.size()), argv.data()),
                  app.get(), nullptr),
              -1)
        << args.back();
  }
  EXPECT_EQ(CefExecuteProcess(CefMainArgs(0, nullptr), app.get(), nullptr), -1);
  EXPECT_EQ(CefExecuteProcess(CefMainArgs(0, nullptr), nullptr, nullptr), -1);
  char buffer[64];
  // The write end is still open here. An empty pipe therefore gives -1 rather than the 0 of a
  // closed one, and a reported line would give a positive count.
  EXPECT_EQ(read(fds[0], buffer, sizeof(buffer)), -1)
      << "the application was called";
  close(fds[0]);
  close(fds[1]);
}

// ---------------------------------------------------------------------------
// Renderer

class RendererTest : public ::testing::TestWithParam<int> {};

TEST_P(RendererTest, AppliesPolicyThenWaitsForTheSignal) {
  const int signal_to_send = GetParam();
  Child child = ForkExecuteProcess({"helper", "--type=renderer", "--foo=bar",
                                    "--flag", "positional"});
  ASSERT_GT(child.pid, 0);
  ChildGuard guard(child.pid);
  std::vector<std::string> lines;
  // This line comes from the render handler, so the child is past the policy callbacks and has
  // begun its renderer role.
  ASSERT_TRUE(ReadUntil(&child, "OnWebKitInitialized", &lines))
      << Joined(lines);

  // Still running, and still running a while later: it waits.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  int status = 0;
  // With WNOHANG, waitpid returns 0 while the child is running and its pid once it has ended.
  EXPECT_EQ(waitpid(child.pid, &status, WNOHANG), 0) << "renderer ended early";

  kill(child.pid, signal_to_send);
  // Collects the remaining lines, which the counts below need. The result is not checked, because
  // a wrong exit code also shows in the next line.
  ReadUntil(&child, "exit 0", &lines);
  EXPECT_EQ(WaitForExit(child.pid), 0) << Joined(lines);
  close(child.read_fd);

  const std::vector<std::string> expected_start = {
      "OnBeforeCommandLineProcessing type=renderer",
      "switch type=renderer",
      "switch foo=bar",
      "has flag=yes",
      "argument positional",
      "OnRegisterCustomSchemes",
  };
  // An ASSERT, because the range below takes six lines from the front and would run past the end
  // of a shorter list.
  ASSERT_GE(lines.size(), expected_start.size()) << Joined(lines);
  // Just the start is compared in order: the command-line callback with its details, then the
  // schemes. The counts below search the whole run, so a callback repeated later is caught too.
  EXPECT_EQ(std::vector<std::string>(lines.begin(),
                                     lines.begin() + expected_start.size()),
            expected_start)
      << Joined(lines);
  EXPECT_EQ(Count(lines, "OnBeforeCommandLineProcessing type=renderer"), 1);
  EXPECT_EQ(Count(lines, "OnRegisterCustomSchemes"), 1);
  EXPECT_EQ(Count(lines, "OnWebKitInitialized"), 1);
  EXPECT_EQ(Count(lines, "GetBrowserProcessHandler"), 0);
  EXPECT_EQ(Count(lines, "global added-by-app=yes"), 1) << Joined(lines);
}

// The last argument names the instances after their signal instead of a running number.
INSTANTIATE_TEST_SUITE_P(Signals,
                         RendererTest,
                         ::testing::Values(SIGTERM, SIGINT),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(info.param == SIGTERM ? "SIGTERM"
                                                                    : "SIGINT");
                         });

// ---------------------------------------------------------------------------
// Roles with no work here

class OtherRoleTest : public ::testing::TestWithParam<const char*> {};

TEST_P(OtherRoleTest, AppliesPolicyAndReturnsZero) {
  const std::string type = GetParam();
  Child child = ForkExecuteProcess({"helper", "--type=" + type, "--foo=bar"});
  ASSERT_GT(child.pid, 0);
  std::vector<std::string> lines;
  // No signal is sent, so these roles must end by themselves. EXPECT lets the test go on to wait
  // for the child and close the pipe even when the line is missing.
  EXPECT_TRUE(ReadUntil(&child, "exit 0", &lines)) << Joined(lines);
  EXPECT_EQ(WaitForExit(child.pid), 0) << Joined(lines);
  close(child.read_fd);

  EXPECT_EQ(Count(lines, "OnBeforeCommandLineProcessing type=" + type), 1)
      << Joined(lines);
  EXPECT_EQ(Count(lines, "switch foo=bar"), 1);
  EXPECT_EQ(Count(lines, "OnRegisterCustomSchemes"), 1);
  // Sets these roles apart from the renderer, which reports this line once.
  EXPECT_EQ(Count(lines, "OnWebKitInitialized"), 0);
  EXPECT_EQ(Count(lines, "global added-by-app=yes"), 1);
}

// The last value stands for a type without special meaning: it too gets the policy callbacks and
// exit code 0.
INSTANTIATE_TEST_SUITE_P(Roles,
                         OtherRoleTest,
                         ::testing::Values("gpu-process", "utility",
                                           "some-future-role"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                           std::string name = info.param;
                           // Test names may hold only letters, digits and underscores, so
                           // "gpu-process" becomes "gpu_process".
                           for (char& c : name) {
                             if (c == '-')
                               c = '_';
                           }
                           return name;
                         });

// ---------------------------------------------------------------------------
// The helper executable as a real process

#ifdef ZARVEL_SUBPROCESS_PATH

pid_t SpawnHelper(const std::vector<std::string>& extra) {
  const pid_t pid = fork();
  if (pid == 0) {
    // The helper's own path comes first as argv[0], and the extra switches follow.
    std::vector<std::string> args = {ZARVEL_SUBPROCESS_PATH};
    args.insert(args.end(), extra.begin(), extra.end());
    std::vector<char*> argv;
    for (std::string& arg : args)
      argv.push_back(&arg[0]);
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Reached only when execv fails. The tests expect 255 or 0, so 127 cannot pass for a result of
    // the helper.
    _exit(127);
  }
  return pid;
}

TEST(HelperExecutableTest, WithoutTypeExitsWithMinusOne) {
  const pid_t pid = SpawnHelper({"--some-switch"});
  ASSERT_GT(pid, 0);
  // The helper's -1 arrives as 255, since only the low eight bits of an exit code reach the
  // parent.
  EXPECT_EQ(WaitForExit(pid), 255);
}

TEST(HelperExecutableTest, GpuProcessExitsWithZero) {
  const pid_t pid = SpawnHelper({"--type=gpu-process"});
  ASSERT_GT(pid, 0);
  EXPECT_EQ(WaitForExit(pid), 0);
}

TEST(HelperExecutableTest, RendererRunsUntilSigterm) {
  const pid_t pid = SpawnHelper({"--type=renderer"});
  ASSERT_GT(pid, 0);
  ChildGuard guard(pid);
  // Send the signal once the renderer has its handler in place.
  const Clock::time_point limit = Clock::now() + std::chrono::seconds(60);
  int status = 0;
  // No pipe reports progress here, so the process is polled. A SIGTERM sent before the handler is
  // in place would end the process by default action, and the exit code would not be the expected
  // 0.
  while (!Catches(pid, SIGTERM)) {
    // Checked on each pass, so a helper that ends early fails the test at once instead of using up
    // the whole limit.
    ASSERT_EQ(waitpid(pid, &status, WNOHANG), 0)
        << "renderer ended early, status " << status;
    ASSERT_LT(Clock::now(), limit) << "renderer never handles SIGTERM";
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  kill(pid, SIGTERM);
  // Exit code 0 shows that the renderer handled the signal and returned normally, not that the
  // signal ended it.
  EXPECT_EQ(WaitForExit(pid), 0);
}

#endif  // ZARVEL_SUBPROCESS_PATH

}  // namespace
