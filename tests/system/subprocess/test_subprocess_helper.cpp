// The helper executable as a real process: exit codes, the policy it
// applies, its one scheme registration before the runtime takes over, and
// that without a process type it never contacts a display server (the
// roles themselves may: a real GPU process does).
//
// What the helper did is read from its own diagnostic trace (the file
// named by CEF_ZARVEL_HELPER_TRACE); without that variable it writes
// nothing.
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/child_process.h"

#include "subprocess/helper_process.h"

#ifdef ZARVEL_SUBPROCESS_PATH

namespace {

using test_support::Catches;
using test_support::ChildGuard;
using test_support::WaitForExit;

// Monotonic, so a change of the system time cannot shorten or stretch the wait in the renderer
// test.
typedef std::chrono::steady_clock Clock;

// mkdtemp replaces the X characters in place, so the pattern must be a writable array, not a
// string literal. A failure comes back as an empty string, which SetUp turns into a test failure.
std::string MakeTempDir() {
  char pattern[] = "/tmp/zarvel_helper_XXXXXX";
  const char* made = mkdtemp(pattern);
  return made ? made : "";
}

// Works on a flat directory: entries are unlinked, not descended into, and rmdir succeeds only
// once the directory is empty.
void RemoveTree(const std::string& dir) {
  if (DIR* handle = opendir(dir.c_str())) {
    while (dirent* entry = readdir(handle)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..")
        unlink((dir + "/" + name).c_str());
    }
    closedir(handle);
  }
  rmdir(dir.c_str());
}

// Sorted because readdir promises no order; two snapshots of an unchanged directory must compare
// equal.
std::vector<std::string> DirEntries(const std::string& dir) {
  std::vector<std::string> names;
  if (DIR* handle = opendir(dir.c_str())) {
    while (dirent* entry = readdir(handle)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..")
        names.push_back(name);
    }
    closedir(handle);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A file that does not exist gives an empty list, not an error; CheckSteps reports that case
// through its minimum line count.
std::vector<std::string> ReadLines(const std::string& path) {
  std::vector<std::string> lines;
  std::ifstream file(path);
  std::string line;
  while (std::getline(file, line))
    lines.push_back(line);
  return lines;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines)
    text += "  " + line + "\n";
  return text;
}

// Listening sockets where an X11 client (DISPLAY=:N, abstract socket) and a
// Wayland client (XDG_RUNTIME_DIR/WAYLAND_DISPLAY) would connect.
class DisplayWatch {
 public:
  explicit DisplayWatch(const std::string& runtime_dir) {
    // The starting number depends on the process id, so test processes running side by side rarely
    // try the same names. With pid 12345 the search begins at 7345. A number already in use makes
    // bind fail and the loop moves on to the next.
    for (int n = 7000 + getpid() % 1000; n < 9000 && x11_fd_ < 0; ++n) {
      const std::string name = "/tmp/.X11-unix/X" + std::to_string(n);
      const int fd = Listen(name, true);
      if (fd >= 0) {
        x11_fd_ = fd;
        display_ = ":" + std::to_string(n);
      }
    }
    // The file name must match WAYLAND_DISPLAY in Spawn, and the directory its XDG_RUNTIME_DIR.
    // Closing the socket leaves this file behind for RemoveTree.
    wayland_fd_ = Listen(runtime_dir + "/wayland-watch", false);
  }
  ~DisplayWatch() {
    if (x11_fd_ >= 0)
      close(x11_fd_);
    if (wayland_fd_ >= 0)
      close(wayland_fd_);
  }

  bool ready() const { return x11_fd_ >= 0 && wayland_fd_ >= 0; }
  const std::string& display() const { return display_; }

  // True when some process connected since the last call.
  bool Contacted() {
    bool contacted = false;
    for (int fd : {x11_fd_, wayland_fd_}) {
      // Empties both queues, so one call's result does not leak into the next. The kernel
      // completes a connection without waiting for accept, so a client that connected and has
      // already exited is still found here.
      for (;;) {
        // The loop ends because Listen made the listening socket itself non-blocking; the flag
        // passed here applies to the accepted connection.
        const int client = accept4(fd, nullptr, nullptr, SOCK_NONBLOCK);
        if (client < 0)
          break;
        contacted = true;
        close(client);
      }
    }
    return contacted;
  }

 private:
  // Returns a descriptor the caller must close, or -1; the failure paths after socket() close it
  // first.
  static int Listen(const std::string& name, bool abstract) {
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
    if (fd < 0)
      return -1;
    sockaddr_un address = {};
    address.sun_family = AF_UNIX;
    size_t offset = abstract ? 1 : 0;  // abstract names start with a NUL
    // For a path this keeps room for the terminating NUL, for an abstract name for the leading
    // one.
    if (name.size() + offset >= sizeof(address.sun_path)) {
      close(fd);
      return -1;
    }
    std::memcpy(address.sun_path + offset, name.data(), name.size());
    // The length is part of an abstract name, so a counted trailing NUL would name a different
    // socket. For "/tmp/.X11-unix/X7345" it is the offset of sun_path plus 1 plus 20. A path does
    // count its terminator, which the zeroed structure supplies.
    const socklen_t length = static_cast<socklen_t>(
        offsetof(sockaddr_un, sun_path) + offset + name.size() +
        (abstract ? 0 : 1));
    if (bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(fd, 8) != 0) {
      close(fd);
      return -1;
    }
    return fd;
  }

  int x11_fd_ = -1;
  int wayland_fd_ = -1;
  std::string display_;
};

// Each test gets a fresh directory and its own pair of sockets, so traces and connections of one
// test cannot show up in another.
class HelperProcessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = MakeTempDir();
    ASSERT_FALSE(dir_.empty());
    home_ = dir_ + "/home dir";  // a blank inside the value
    trace_ = dir_ + "/trace.txt";
    // Needs dir_ to exist already, since the Wayland socket is bound inside it.
    watch_.reset(new DisplayWatch(dir_));
    ASSERT_TRUE(watch_->ready());
  }
  void TearDown() override {
    watch_.reset();
    RemoveTree(dir_);
  }

  // Starts the helper with |args| in a small, fixed environment.
  pid_t Spawn(const std::vector<std::string>& args,
              bool trace = true,
              const char* inherited_opt_in = nullptr) {
    // execve passes exactly this list, so display, trace or opt-in variables of the shell running
    // the tests never reach the helper.
    std::vector<std::string> env = {
        "HOME=" + home_,
        "DISPLAY=" + watch_->display(),
        "XDG_RUNTIME_DIR=" + dir_,
        "WAYLAND_DISPLAY=wayland-watch",
        "QT_NO_GLIB=1",
    };
    if (trace)
      env.push_back(std::string(zarvel::kHelperTraceVariable) + "=" + trace_);
    if (inherited_opt_in) {
      env.push_back(std::string("CEF_ZARVEL_DISABLE_WEB_SECURITY=") +
                    inherited_opt_in);
    }
    std::vector<std::string> argv_strings = {ZARVEL_SUBPROCESS_PATH};
    argv_strings.insert(argv_strings.end(), args.begin(), args.end());

    // A failed fork returns -1 to the caller, which is why the tests assert a pid above zero
    // before waiting.
    const pid_t pid = fork();
    if (pid == 0) {
      // These pointers refer to the characters inside argv_strings and env, so neither may change
      // before execve. Both arrays must end in a null pointer.
      std::vector<char*> argv;
      for (std::string& arg : argv_strings)
        argv.push_back(&arg[0]);
      argv.push_back(nullptr);
      std::vector<char*> envp;
      for (std::string& entry : env)
        envp.push_back(&entry[0]);
      envp.push_back(nullptr);
      execve(argv[0], argv.data(), envp.data());
      // Reached only if execve failed. _exit keeps the forked copy of the test program from
      // running its exit handlers, and 127 differs from the 0 and 255 the tests expect.
      _exit(127);
    }
    return pid;
  }

  std::vector<std::string> Trace() const { return ReadLines(trace_); }

  // The trace's "argv" entries after the program.
  std::vector<std::string> TracedSwitches() const {
    std::vector<std::string> entries;
    // The first "argv " line is the program path and is skipped; a later "argv --foo=bar" yields
    // "--foo=bar".
    bool program = true;
    for (const std::string& line : Trace()) {
      if (line.compare(0, 5, "argv ") != 0)
        continue;
      if (program) {
        program = false;
        continue;
      }
      entries.push_back(line.substr(5));
    }
    return entries;
  }

  // Checks the order of the steps: one registration, then the runtime, then
  // the exit code; returns the code the trace reports.
  int CheckSteps() {
    const std::vector<std::string> lines = Trace();
    EXPECT_GE(lines.size(), 3u) << Joined(lines);
    // EXPECT does not stop the function, so this return protects the indexing below. -1000 matches
    // no exit code the tests expect.
    if (lines.size() < 3)
      return -1000;
    EXPECT_EQ(std::count(lines.begin(), lines.end(),
                         "register-scheme-handler-factories"),
              1)
        << Joined(lines);
    EXPECT_EQ(lines[0], "register-scheme-handler-factories");
    EXPECT_EQ(lines[1], "execute-process");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "execute-process"), 1);
    const std::string& last = lines.back();
    EXPECT_EQ(last.compare(0, 5, "exit "), 0) << Joined(lines);
    // Keeps the sign that the process status loses: "exit -1" gives -1 here, while waiting on the
    // process gives 255.
    return last.compare(0, 5, "exit ") == 0 ? std::stoi(last.substr(5))
                                            : -1000;
  }

  std::string dir_;
  std::string home_;
  std::string trace_;
  std::unique_ptr<DisplayWatch> watch_;
};

// An empty type counts as no type, and so does a "--type" after the "--" that ends the switches.
TEST_F(HelperProcessTest, WithoutProcessTypeExitsAtOnceWithMinusOne) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--some-switch", "argument"},
      {"--type="},
      {"--", "--type=renderer"},
  };
  for (const std::vector<std::string>& args : cases) {
    SCOPED_TRACE(Joined(args));
    // The cases share one trace path; a leftover file could pass for the output of a helper that
    // never started.
    unlink(trace_.c_str());
    const pid_t pid = Spawn(args);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(WaitForExit(pid), 255);
    EXPECT_EQ(CheckSteps(), -1);
    // The runtime did nothing: no policy was applied.
    const std::vector<std::string> switches = TracedSwitches();
    EXPECT_EQ(std::count(switches.begin(), switches.end(), "--disable-gpu"), 0)
        << Joined(switches);
    // Asked after the process has ended, so no connection can still be on its way.
    EXPECT_FALSE(watch_->Contacted()) << "the helper contacted a display";
  }
}

TEST_F(HelperProcessTest, ChildRolesApplyThePolicyAndPassTheExitCodeOn) {
  struct Row {
    const char* type;
    bool from_browser;  // the browser put "--disable-web-security" on the line
    const char* inherited;  // CEF_ZARVEL_DISABLE_WEB_SECURITY in the environment
  };
  const Row rows[] = {
      {"gpu-process", false, nullptr}, {"utility", false, nullptr},
      {"gpu-process", true, nullptr},  {"utility", true, nullptr},
      // Only the browser's command line decides; an inherited value does not.
      {"utility", false, "1"},         {"gpu-process", true, "0"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.type) +
                 (row.from_browser ? " with" : " without") +
                 " the browser's switch, inherited " +
                 (row.inherited ? row.inherited : "<unset>"));
    unlink(trace_.c_str());
    std::vector<std::string> args = {std::string("--type=") + row.type,
                                     "--foo=bar"};
    if (row.from_browser)
      args.push_back("--disable-web-security");
    const pid_t pid = Spawn(args, true, row.inherited);
    ASSERT_GT(pid, 0);
    const int status = WaitForExit(pid);
    const int returned = CheckSteps();
    EXPECT_EQ(status, returned & 0xFF);
    EXPECT_EQ(status, 0);

    // The original arguments come first, then the policy's additions in this order. With the
    // browser's switch present, "--disable-web-security" is therefore expected twice: once as
    // passed, once as added by the policy.
    std::vector<std::string> expected = args;
    expected.push_back("--disable-gpu");
    expected.push_back("--disable-gpu-compositing");
    if (row.from_browser)
      expected.push_back("--disable-web-security");
    expected.push_back("--user-data-dir=" + home_ + "/cef_zarvel");
    EXPECT_EQ(TracedSwitches(), expected) << Joined(Trace());
  }
}

TEST_F(HelperProcessTest, RendererRunsUntilTheBrowserEndsIt) {
  const pid_t pid = Spawn({"--type=renderer"});
  ASSERT_GT(pid, 0);
  ChildGuard guard(pid);
  const Clock::time_point limit = Clock::now() + std::chrono::seconds(60);
  // Until a handler is installed, SIGTERM would kill the process by its default action and there
  // would be no exit code or final trace line to check.
  while (!Catches(pid, SIGTERM) && Clock::now() < limit)
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  ASSERT_TRUE(Catches(pid, SIGTERM));
  int status = 0;
  // With WNOHANG, 0 means the child exists and has not ended; an ended child would return its pid
  // and be reaped here.
  EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0) << "renderer ended early";
  // Still inside the runtime: registered, running, not yet returned.
  const std::vector<std::string> running = Trace();
  const std::vector<std::string> expected_running = {
      "register-scheme-handler-factories", "execute-process"};
  EXPECT_EQ(running, expected_running);

  kill(pid, SIGTERM);
  EXPECT_EQ(WaitForExit(pid), 0);
  EXPECT_EQ(CheckSteps(), 0);
  const std::vector<std::string> expected = {
      "--type=renderer", "--disable-gpu", "--disable-gpu-compositing",
      "--user-data-dir=" + home_ + "/cef_zarvel"};
  EXPECT_EQ(TracedSwitches(), expected);
}

TEST_F(HelperProcessTest, WithoutTheTraceVariableNothingIsWritten) {
  // Not empty even at the start, as it holds the Wayland socket file, so the comparison is against
  // this snapshot.
  const std::vector<std::string> before = DirEntries(dir_);
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{{}, {"--type=gpu-process"}}) {
    const pid_t pid = Spawn(args, false);
    ASSERT_GT(pid, 0);
    EXPECT_EQ(WaitForExit(pid), args.empty() ? 255 : 0);
  }
  EXPECT_EQ(DirEntries(dir_), before);
}

TEST_F(HelperProcessTest, UnwritableTraceIsIgnored) {
  // Set before Spawn, which copies it into the environment. The parent folder does not exist, so
  // the file cannot be created, yet the exit code must still be 0.
  trace_ = dir_ + "/missing folder/trace.txt";
  const pid_t pid = Spawn({"--type=utility"});
  ASSERT_GT(pid, 0);
  EXPECT_EQ(WaitForExit(pid), 0);
}

}  // namespace

#else
// The DISABLED_ prefix makes the test framework report the test as disabled instead of running it,
// so a build without the helper stays visible in the results.
TEST(HelperProcessTest, DISABLED_NoHelperExecutableInThisBuild) {}
#endif  // ZARVEL_SUBPROCESS_PATH
