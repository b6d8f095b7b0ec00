#include "support/engine_x11.h"

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>

namespace engine_test {

namespace {

// One connection of the test's own, apart from the engine's.
Display* TestDisplay() {
  static Display* display = XOpenDisplay(nullptr);
  return display;
}

std::mutex& DisplayMutex() {
  static std::mutex mutex;
  return mutex;
}

int IgnoreErrors(Display*, XErrorEvent*) {
  return 0;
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
  XErrorHandler previous = XSetErrorHandler(&IgnoreErrors);
  XDestroyWindow(display, window);
  XSync(display, False);
  XSetErrorHandler(previous);
}

Geometry GetGeometry(unsigned long window) {
  std::lock_guard<std::mutex> lock(DisplayMutex());
  Geometry result;
  Display* display = TestDisplay();
  if (!display || !window)
    return result;
  XErrorHandler previous = XSetErrorHandler(&IgnoreErrors);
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
  XSetErrorHandler(previous);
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
