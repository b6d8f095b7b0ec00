// The Win32 stand-in: window functions on real X11 windows (run under
// Xvfb), environment variables with Win32's return values.
#include <gtest/gtest.h>  // before Xlib, whose macros (None, Bool) clash with it
#include <windows.h>

#include <X11/Xlib.h>

#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <type_traits>
#include <vector>

#include "include/internal/cef_types_linux.h"

namespace {

// ------------------------------------------------------- types and values

static_assert(std::is_same<HWND, cef_window_handle_t>::value,
              "HWND and CefWindowHandle must convert freely");
static_assert(sizeof(DWORD) == 4 && std::is_unsigned<DWORD>::value, "DWORD is 32-bit unsigned");
static_assert(sizeof(LONG) == 4 && std::is_signed<LONG>::value, "LONG is 32-bit signed");
static_assert(sizeof(RECT) == 16, "RECT is four LONGs");

TEST(Win32Values, MatchWindows) {
  struct Value {
    const char* name;
    unsigned long actual;
    unsigned long windows;
  };
  const Value values[] = {
      {"WS_CHILD", WS_CHILD, 0x40000000},
      {"WS_VISIBLE", WS_VISIBLE, 0x10000000},
      {"WS_CLIPSIBLINGS", WS_CLIPSIBLINGS, 0x04000000},
      {"WS_CLIPCHILDREN", WS_CLIPCHILDREN, 0x02000000},
      {"WS_TABSTOP", WS_TABSTOP, 0x00010000},
      {"WS_OVERLAPPED", WS_OVERLAPPED, 0},
      {"WS_CAPTION", WS_CAPTION, 0x00C00000},
      {"WS_SYSMENU", WS_SYSMENU, 0x00080000},
      {"WS_THICKFRAME", WS_THICKFRAME, 0x00040000},
      {"WS_MINIMIZEBOX", WS_MINIMIZEBOX, 0x00020000},
      {"WS_MAXIMIZEBOX", WS_MAXIMIZEBOX, 0x00010000},
      {"WS_OVERLAPPEDWINDOW", WS_OVERLAPPEDWINDOW, 0x00CF0000},
      {"SWP_NOSIZE", SWP_NOSIZE, 0x0001},
      {"SWP_NOMOVE", SWP_NOMOVE, 0x0002},
      {"SWP_NOZORDER", SWP_NOZORDER, 0x0004},
      {"SWP_NOACTIVATE", SWP_NOACTIVATE, 0x0010},
      {"TRUE", TRUE, 1},
      {"FALSE", FALSE, 0},
  };
  for (const Value& v : values) EXPECT_EQ(v.actual, v.windows) << v.name;
  EXPECT_EQ(CW_USEDEFAULT, INT_MIN);
  // A style word fits a DWORD, as CefWindowInfo keeps it.
  const DWORD style = WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN | WS_CLIPSIBLINGS | WS_TABSTOP;
  EXPECT_EQ(style, 0x56010000u);
  HWND window = kNullWindowHandle;
  cef_window_handle_t handle = window;
  EXPECT_EQ(handle, 0ul);
}

// ---------------------------------------------------------- environment

class Environment : public ::testing::Test {
 protected:
  static constexpr const char* kName = "ZARVEL_TEST_WIN32_ENV";
  void SetUp() override { unsetenv(kName); }
  void TearDown() override { unsetenv(kName); }
};

TEST_F(Environment, GetReturnsWin32Counts) {
  struct Case {
    const char* label;
    const char* value;  // null: unset
    DWORD buffer_size;
    DWORD expected_result;
    bool filled;
  };
  const Case cases[] = {
      {"roomy buffer", "hello", 64, 5, true},
      {"exact fit", "hello", 6, 5, true},
      {"short by one", "hello", 5, 6, false},
      {"short by many", "hello", 1, 6, false},
      {"size query", "hello", 0, 6, false},
      {"utf-8 counts bytes", "\xc3\xa9\xf0\x9f\x98\x80", 8, 6, true},
      {"utf-8 short by one", "\xc3\xa9\xf0\x9f\x98\x80", 6, 7, false},
      {"unset", nullptr, 64, 0, false},
      {"empty is unset", "", 64, 0, false},
      {"spaces are a value", "  ", 3, 2, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    if (c.value)
      ASSERT_EQ(setenv(kName, c.value, 1), 0);
    else
      unsetenv(kName);
    std::vector<char> buffer(80, '#');
    const DWORD result = GetEnvironmentVariableA(kName, buffer.data(), c.buffer_size);
    EXPECT_EQ(result, c.expected_result);
    if (c.filled) {
      EXPECT_EQ(std::string(buffer.data()), c.value);
      EXPECT_EQ(buffer[result], '\0');
      EXPECT_EQ(buffer[result + 1], '#');
    } else {
      EXPECT_EQ(std::string(buffer.begin(), buffer.end()), std::string(80, '#'));
    }
  }
}

TEST_F(Environment, NullBufferOnlyReportsTheSize) {
  ASSERT_EQ(setenv(kName, "abc", 1), 0);
  EXPECT_EQ(GetEnvironmentVariableA(kName, nullptr, 0), 4u);
  EXPECT_EQ(GetEnvironmentVariableA(kName, nullptr, 100), 4u);
}

TEST_F(Environment, LongValues) {
  for (std::size_t length : {255u, 256u, 4096u, 100000u}) {
    SCOPED_TRACE(length);
    std::string value(length, 'x');
    for (std::size_t i = 0; i < length; ++i) value[i] = static_cast<char>('a' + i % 26);
    ASSERT_EQ(setenv(kName, value.c_str(), 1), 0);

    const DWORD needed = GetEnvironmentVariableA(kName, nullptr, 0);
    ASSERT_EQ(needed, length + 1);
    std::vector<char> buffer(needed, '#');
    EXPECT_EQ(GetEnvironmentVariableA(kName, buffer.data(), needed - 1), needed);
    EXPECT_EQ(buffer[0], '#');
    EXPECT_EQ(GetEnvironmentVariableA(kName, buffer.data(), needed), length);
    EXPECT_EQ(std::string(buffer.data()), value);
  }
}

TEST_F(Environment, BadNamesGiveZeroOrFalse) {
  ASSERT_EQ(setenv(kName, "a=b", 1), 0);
  char buffer[16] = "untouched";
  const std::string prefixed = std::string(kName).substr(0, 6) + "=x";
  for (const char* name : {static_cast<const char*>(nullptr), "", "=", prefixed.c_str()}) {
    EXPECT_EQ(GetEnvironmentVariableA(name, buffer, sizeof buffer), 0u);
    EXPECT_FALSE(SetEnvironmentVariableA(name, "value"));
  }
  EXPECT_STREQ(buffer, "untouched");
  // An '=' in the value is fine.
  EXPECT_EQ(GetEnvironmentVariableA(kName, buffer, sizeof buffer), 3u);
  EXPECT_STREQ(buffer, "a=b");
}

TEST_F(Environment, SetThenGetAndRemove) {
  char buffer[32];
  EXPECT_TRUE(SetEnvironmentVariableA(kName, "first"));
  EXPECT_STREQ(std::getenv(kName), "first");
  EXPECT_EQ(GetEnvironmentVariableA(kName, buffer, sizeof buffer), 5u);
  EXPECT_STREQ(buffer, "first");
  EXPECT_TRUE(SetEnvironmentVariableA(kName, "second value"));
  EXPECT_EQ(GetEnvironmentVariableA(kName, buffer, sizeof buffer), 12u);
  EXPECT_STREQ(buffer, "second value");
  EXPECT_TRUE(SetEnvironmentVariableA(kName, ""));
  EXPECT_EQ(GetEnvironmentVariableA(kName, buffer, sizeof buffer), 0u);
  EXPECT_TRUE(SetEnvironmentVariableA(kName, nullptr));
  EXPECT_EQ(std::getenv(kName), nullptr);
  EXPECT_EQ(GetEnvironmentVariableA(kName, buffer, sizeof buffer), 0u);
}

// ---------------------------------------------------------- X11 windows

struct Geometry {
  int x = 0;
  int y = 0;
  unsigned width = 0;
  unsigned height = 0;
  bool operator==(const Geometry& o) const {
    return x == o.x && y == o.y && width == o.width && height == o.height;
  }
};

std::ostream& operator<<(std::ostream& out, const Geometry& g) {
  return out << g.width << "x" << g.height << "+" << g.x << "+" << g.y;
}

// The test's own connection: it creates the windows and reads them back,
// independently of the layer's connection.
class X11Windows : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::getenv("DISPLAY") || !*std::getenv("DISPLAY"))
      GTEST_SKIP() << "DISPLAY is not set; run the X11 tests under `xvfb-run -a`";
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr) << "cannot open DISPLAY=" << std::getenv("DISPLAY");
    root_ = DefaultRootWindow(display_);
  }

  void TearDown() override {
    if (!display_) return;
    for (Window window : created_) {
      if (Exists(window)) XDestroyWindow(display_, window);
    }
    XCloseDisplay(display_);
  }

  Window Create(int x, int y, unsigned width, unsigned height, Window parent = 0) {
    Window window = XCreateSimpleWindow(display_, parent ? parent : root_, x, y, width, height,
                                        0, 0, 0);
    XSync(display_, False);  // the layer's connection must see it
    created_.push_back(window);
    return window;
  }

  Geometry GeometryOf(Window window) {
    Window root;
    Geometry g;
    unsigned border = 0;
    unsigned depth = 0;
    EXPECT_TRUE(XGetGeometry(display_, window, &root, &g.x, &g.y, &g.width, &g.height, &border,
                             &depth));
    return g;
  }

  // Children of `parent`, bottom of the stack first.
  std::vector<Window> Children(Window parent) {
    Window root = 0;
    Window parent_of = 0;
    Window* children = nullptr;
    unsigned count = 0;
    std::vector<Window> result;
    if (XQueryTree(display_, parent, &root, &parent_of, &children, &count)) {
      result.assign(children, children + count);
      if (children) XFree(children);
    }
    return result;
  }

  // Whether the window is anywhere in the tree; found by walking it, so the
  // test itself causes no X error.
  bool Exists(Window window, Window under = 0) {
    for (Window child : Children(under ? under : root_))
      if (child == window || Exists(window, child)) return true;
    return false;
  }

  Display* display_ = nullptr;
  Window root_ = 0;
  std::vector<Window> created_;
};

TEST_F(X11Windows, GetClientRectGivesTheWindowSize) {
  const Geometry sizes[] = {{0, 0, 1, 1}, {5, 7, 200, 100}, {-20, 30, 640, 480},
                            {0, 0, 32767, 3}};
  for (const Geometry& g : sizes) {
    SCOPED_TRACE(::testing::Message() << g);
    Window window = Create(g.x, g.y, g.width, g.height);
    RECT rect = {9, 9, 9, 9};
    ASSERT_TRUE(GetClientRect(window, &rect));
    EXPECT_EQ(rect.left, 0);
    EXPECT_EQ(rect.top, 0);
    EXPECT_EQ(rect.right, static_cast<LONG>(g.width));
    EXPECT_EQ(rect.bottom, static_cast<LONG>(g.height));
  }
  Window parent = Create(0, 0, 400, 300);
  Window child = Create(10, 10, 120, 80, parent);
  RECT rect;
  ASSERT_TRUE(GetClientRect(child, &rect));
  EXPECT_EQ(rect.right, 120);
  EXPECT_EQ(rect.bottom, 80);
  EXPECT_FALSE(GetClientRect(child, nullptr));
}

TEST_F(X11Windows, SetWindowPosMovesAndResizes) {
  struct Case {
    const char* label;
    int x, y, cx, cy;
    UINT flags;
    Geometry expected;  // starting from 50,60 320x240
  };
  const Case cases[] = {
      {"move and resize", 10, 20, 300, 200, SWP_NOZORDER, {10, 20, 300, 200}},
      {"no move", 10, 20, 300, 200, SWP_NOZORDER | SWP_NOMOVE, {50, 60, 300, 200}},
      {"no size", 10, 20, 300, 200, SWP_NOZORDER | SWP_NOSIZE, {10, 20, 320, 240}},
      {"neither", 10, 20, 300, 200, SWP_NOZORDER | SWP_NOMOVE | SWP_NOSIZE, {50, 60, 320, 240}},
      {"no activate", 1, 2, 3, 4, SWP_NOZORDER | SWP_NOACTIVATE, {1, 2, 3, 4}},
      {"negative position", -15, -25, 100, 90, SWP_NOZORDER, {-15, -25, 100, 90}},
      {"zero size becomes one", 0, 0, 0, 0, SWP_NOZORDER, {0, 0, 1, 1}},
      {"negative size becomes one", 0, 0, -5, 40, SWP_NOZORDER, {0, 0, 1, 40}},
      {"beyond X11's range is clamped", 100000, -100000, 100000, 70000, SWP_NOZORDER,
       {32767, -32768, 32767, 32767}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Window window = Create(50, 60, 320, 240);
    EXPECT_TRUE(SetWindowPos(window, 0, c.x, c.y, c.cx, c.cy, c.flags));
    EXPECT_EQ(GeometryOf(window), c.expected);
    RECT rect;
    ASSERT_TRUE(GetClientRect(window, &rect));
    EXPECT_EQ(rect.right, static_cast<LONG>(c.expected.width));
    EXPECT_EQ(rect.bottom, static_cast<LONG>(c.expected.height));
  }
}

TEST_F(X11Windows, ChildPositionIsRelativeToItsParent) {
  Window parent = Create(100, 100, 500, 400);
  Window child = Create(0, 0, 10, 10, parent);
  ASSERT_TRUE(SetWindowPos(child, 0, 25, 35, 200, 150, SWP_NOZORDER));
  EXPECT_EQ(GeometryOf(child), (Geometry{25, 35, 200, 150}));
  EXPECT_EQ(GeometryOf(parent), (Geometry{100, 100, 500, 400}));
}

TEST_F(X11Windows, SetWindowPosRestacksUnlessNoZorder) {
  Window parent = Create(0, 0, 300, 300);
  Window a = Create(0, 0, 50, 50, parent);
  Window b = Create(0, 0, 50, 50, parent);
  Window c = Create(0, 0, 50, 50, parent);
  ASSERT_EQ(Children(parent), (std::vector<Window>{a, b, c}));
  const UINT keep = SWP_NOMOVE | SWP_NOSIZE;

  ASSERT_TRUE(SetWindowPos(a, 0, 0, 0, 0, 0, keep));  // to the top
  EXPECT_EQ(Children(parent), (std::vector<Window>{b, c, a}));
  ASSERT_TRUE(SetWindowPos(a, 1, 0, 0, 0, 0, keep));  // to the bottom
  EXPECT_EQ(Children(parent), (std::vector<Window>{a, b, c}));
  ASSERT_TRUE(SetWindowPos(c, b, 0, 0, 0, 0, keep));  // just below b
  EXPECT_EQ(Children(parent), (std::vector<Window>{a, c, b}));
  ASSERT_TRUE(SetWindowPos(a, c, 0, 0, 0, 0, keep | SWP_NOZORDER));  // ignored
  EXPECT_EQ(Children(parent), (std::vector<Window>{a, c, b}));

  // A window that is not a sibling cannot be a stacking reference.
  Window stranger = Create(0, 0, 10, 10);
  EXPECT_FALSE(SetWindowPos(a, stranger, 0, 0, 0, 0, keep));
  EXPECT_FALSE(SetWindowPos(a, ~0ul, 0, 0, 0, 0, keep));  // HWND_TOPMOST's bits
  EXPECT_EQ(Children(parent), (std::vector<Window>{a, c, b}));
  // The layer's connection works on after a refused request.
  RECT rect;
  EXPECT_TRUE(GetClientRect(a, &rect));
}

TEST_F(X11Windows, DestroyWindowRemovesItAndItsChildren) {
  Window parent = Create(0, 0, 100, 100);
  Window child = Create(0, 0, 10, 10, parent);
  Window other = Create(0, 0, 20, 20);
  ASSERT_TRUE(Exists(parent));
  ASSERT_TRUE(Exists(child));

  EXPECT_TRUE(DestroyWindow(parent));
  EXPECT_FALSE(Exists(parent));
  RECT rect = {1, 2, 3, 4};
  EXPECT_FALSE(GetClientRect(child, &rect));
  EXPECT_EQ(rect.left, 1);
  EXPECT_EQ(rect.bottom, 4);
  EXPECT_FALSE(DestroyWindow(parent));
  EXPECT_FALSE(DestroyWindow(child));
  EXPECT_TRUE(Exists(other));
  EXPECT_EQ(GeometryOf(other), (Geometry{0, 0, 20, 20}));
}

TEST_F(X11Windows, CreateWindowExMakesAHiddenOrShownChild) {
  Window parent = Create(0, 0, 100, 100);
  HWND hidden = CreateWindowExW(0, L"Static", L"", WS_POPUP, 5, 6, 30, 20,
                                parent, nullptr, nullptr, nullptr);
  HWND shown = CreateWindowExW(0, L"Static", L"", WS_CHILD | WS_VISIBLE, 0, 0,
                               0, 0, parent, nullptr, nullptr, nullptr);
  ASSERT_NE(hidden, 0u);
  ASSERT_NE(shown, 0u);
  created_.push_back(hidden);
  created_.push_back(shown);
  EXPECT_EQ(Children(parent), (std::vector<Window>{hidden, shown}));
  EXPECT_EQ(GeometryOf(hidden), (Geometry{5, 6, 30, 20}));
  EXPECT_EQ(GeometryOf(shown), (Geometry{0, 0, 1, 1}));  // clamped
  XWindowAttributes attributes;
  XGetWindowAttributes(display_, hidden, &attributes);
  EXPECT_EQ(attributes.map_state, IsUnmapped);
  XGetWindowAttributes(display_, shown, &attributes);
  EXPECT_NE(attributes.map_state, IsUnmapped);
  // A parent that is not there: nothing is made.
  DestroyWindow(parent);
  EXPECT_EQ(CreateWindowExW(0, L"Static", L"", WS_POPUP, 0, 0, 10, 10, parent,
                            nullptr, nullptr, nullptr),
            0u);
}

TEST_F(X11Windows, SetParentMovesAWindowAndReturnsTheOldParent) {
  Window first = Create(0, 0, 100, 100);
  Window second = Create(0, 0, 100, 100);
  Window child = Create(7, 8, 10, 10, first);
  EXPECT_EQ(SetParent(child, second), first);
  EXPECT_TRUE(Children(first).empty());
  EXPECT_EQ(Children(second), (std::vector<Window>{child}));
  EXPECT_EQ(GeometryOf(child), (Geometry{7, 8, 10, 10}));
  // Gone windows on either side: nothing moves.
  Window gone = Create(0, 0, 10, 10);
  XDestroyWindow(display_, gone);
  XSync(display_, False);
  EXPECT_EQ(SetParent(child, gone), 0u);
  EXPECT_EQ(SetParent(gone, first), 0u);
  EXPECT_EQ(Children(second), (std::vector<Window>{child}));
}

TEST_F(X11Windows, BadWindowIdsGiveFalseWithoutHarm) {
  Window keep = Create(10, 10, 64, 48);
  Window gone = Create(0, 0, 10, 10);
  XDestroyWindow(display_, gone);
  XSync(display_, False);
  Pixmap pixmap = XCreatePixmap(display_, root_, 4, 4, DefaultDepth(display_, DefaultScreen(display_)));
  XSync(display_, False);

  const struct {
    const char* label;
    HWND id;
  } bad[] = {
      {"null", 0},
      {"destroyed", gone},
      {"pixmap, not a window", pixmap},
      {"beyond 29 bits", 0x20000000ul},
      {"all bits", ~0ul},
      {"aliases a live window in its low 32 bits", (1ul << 32) | keep},
  };
  for (const auto& b : bad) {
    SCOPED_TRACE(b.label);
    RECT rect = {7, 7, 7, 7};
    EXPECT_FALSE(GetClientRect(b.id, &rect));
    EXPECT_EQ(rect.left, 7);
    EXPECT_EQ(rect.top, 7);
    EXPECT_EQ(rect.right, 7);
    EXPECT_EQ(rect.bottom, 7);
    EXPECT_FALSE(SetWindowPos(b.id, 0, 1, 1, 5, 5, SWP_NOZORDER));
    EXPECT_FALSE(SetWindowPos(b.id, 0, 1, 1, 5, 5, SWP_NOZORDER | SWP_NOMOVE | SWP_NOSIZE));
    EXPECT_FALSE(DestroyWindow(b.id));
  }
  XFreePixmap(display_, pixmap);
  // Nothing reached the live window.
  EXPECT_TRUE(Exists(keep));
  EXPECT_EQ(GeometryOf(keep), (Geometry{10, 10, 64, 48}));
  RECT rect;
  EXPECT_TRUE(GetClientRect(keep, &rect));
  EXPECT_EQ(rect.right, 64);
}

std::atomic<int> g_process_handler_calls{0};
int CountingHandler(Display*, XErrorEvent*) {
  ++g_process_handler_calls;
  return 0;
}

// The process-wide handler belongs to the host's toolkit, which runs on
// another thread: the functions neither swap it (two threads swapping can
// lose it or chain two handlers into a loop) nor send it their own errors.
int TrapHandler(Display*, XErrorEvent*) { return 0; }

TEST_F(X11Windows, ProcessErrorHandlerIsNeitherSwappedNorCalled) {
  XErrorHandler before = XSetErrorHandler(CountingHandler);
  g_process_handler_calls = 0;
  std::atomic<bool> done{false};
  std::thread caller([&done] {
    RECT rect;
    for (int i = 0; i < 200; ++i) {
      EXPECT_FALSE(GetClientRect(0x1FFFFFF0ul, &rect));
      EXPECT_FALSE(SetWindowPos(0x1FFFFFF0ul, 0, 1, 1, 5, 5, SWP_NOZORDER));
      EXPECT_FALSE(DestroyWindow(0x1FFFFFF0ul));
    }
    done = true;
  });
  // Meanwhile a toolkit pushes and pops a handler of its own, as toolkits
  // do around their own requests.
  while (!done) {
    XErrorHandler previous = XSetErrorHandler(TrapHandler);
    XSetErrorHandler(previous);
  }
  caller.join();
  EXPECT_EQ(g_process_handler_calls.load(), 0);
  EXPECT_EQ(XSetErrorHandler(before), CountingHandler);
}

TEST_F(X11Windows, ManyThreadsAtOnce) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 50;
  std::vector<Window> windows;
  for (int t = 0; t < kThreads; ++t) windows.push_back(Create(0, 0, 10, 10));
  std::vector<int> failures(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &windows, &failures] {
      for (int i = 1; i <= kRounds; ++i) {
        if (!SetWindowPos(windows[t], 0, t, i, 10 + t, 10 + i, SWP_NOZORDER)) ++failures[t];
        RECT rect;
        if (!GetClientRect(windows[t], &rect) || rect.right != 10 + t || rect.bottom != 10 + i)
          ++failures[t];
        if (GetClientRect(0x20000000ul, &rect)) ++failures[t];
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) {
    EXPECT_EQ(failures[t], 0) << "thread " << t;
    EXPECT_EQ(GeometryOf(windows[t]),
              (Geometry{t, kRounds, static_cast<unsigned>(10 + t), 10u + kRounds}));
  }
}

// Runs in a fresh process (the death-test child) with no DISPLAY: the
// window functions report failure instead of ending the process.
[[noreturn]] void CallWindowFunctionsWithoutDisplay() {
  unsetenv("DISPLAY");
  RECT rect = {3, 3, 3, 3};
  const bool ok = !GetClientRect(0x400001, &rect) && rect.right == 3 &&
                  !SetWindowPos(0x400001, 0, 0, 0, 10, 10, SWP_NOZORDER) &&
                  !DestroyWindow(0x400001);
  std::_Exit(ok ? 0 : 1);
}

// Needs no X server.
TEST(X11WindowsWithoutDisplay, ReturnFalse) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(CallWindowFunctionsWithoutDisplay(), ::testing::ExitedWithCode(0), "");
}

}  // namespace
