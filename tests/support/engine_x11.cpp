#include "support/engine_x11.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>

#include <X11/Xlibint.h>

namespace engine_test {

namespace {

Bool IgnoreError(Display*, XErrorEvent*, xError*) {
  return False;
}

// One connection of the test's own, apart from the engine's. Its errors
// (windows already gone) are dropped on this connection alone; the
// process-wide handler belongs to the toolkit on the engine's thread.
Display* TestDisplay() {
  static Display* display = []() {
    Display* opened = XOpenDisplay(nullptr);
    if (opened) {
      for (int code = 1; code < 256; ++code)
        XESetWireToError(opened, code, &IgnoreError);
    }
    return opened;
  }();
  return display;
}

std::mutex& DisplayMutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

unsigned long CreateHostWindow(int x, int y, int width, int height) {
  std::lock_guard<std::mutex> lock(DisplayMutex());
  Display* display = TestDisplay();
  if (!display)
    return 0;
  const int screen = DefaultScreen(display);
  Window window = XCreateSimpleWindow(
      display, RootWindow(display, screen), x, y, width, height, 0,
      BlackPixel(display, screen), 0x336699);
  XMapWindow(display, window);
  XSync(display, False);
  return window;
}

void DestroyHostWindow(unsigned long window) {
  std::lock_guard<std::mutex> lock(DisplayMutex());
  Display* display = TestDisplay();
  if (!display || !window)
    return;
  XDestroyWindow(display, window);
  XSync(display, False);
}

Geometry GetGeometry(unsigned long window) {
  std::lock_guard<std::mutex> lock(DisplayMutex());
  Geometry result;
  Display* display = TestDisplay();
  if (!display || !window)
    return result;
  XWindowAttributes attributes;
  if (XGetWindowAttributes(display, window, &attributes)) {
    result.exists = true;
    result.mapped = attributes.map_state == IsViewable;
    result.x = attributes.x;
    result.y = attributes.y;
    result.width = attributes.width;
    result.height = attributes.height;
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (XQueryTree(display, window, &root, &parent, &children, &count)) {
      result.parent = parent;
      if (children)
        XFree(children);
    }
    Window child = 0;
    XTranslateCoordinates(display, window, attributes.root, 0, 0,
                          &result.root_x, &result.root_y, &child);
  }
  XSync(display, False);
  return result;
}

bool Click(int x, int y, int button) {
  std::lock_guard<std::mutex> lock(DisplayMutex());
  Display* display = TestDisplay();
  int event_base, error_base, major, minor;
  if (!display ||
      !XTestQueryExtension(display, &event_base, &error_base, &major, &minor)) {
    return false;
  }
  XTestFakeMotionEvent(display, -1, x, y, CurrentTime);
  XSync(display, False);
  usleep(50 * 1000);
  XTestFakeButtonEvent(display, static_cast<unsigned>(button), True,
                       CurrentTime);
  XSync(display, False);
  usleep(50 * 1000);
  XTestFakeButtonEvent(display, static_cast<unsigned>(button), False,
                       CurrentTime);
  XSync(display, False);
  return true;
}

bool Screenshot(const std::string& png_path) {
  const std::string command =
      "xwd -root -silent | /usr/bin/convert xwd:- '" + png_path + "'";
  return std::system(command.c_str()) == 0;
}

}  // namespace engine_test
