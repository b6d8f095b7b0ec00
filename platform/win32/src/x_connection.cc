#include "x_connection.h"

#include <X11/Xlibint.h>

namespace win32_layer {

namespace {

int* g_error_code = nullptr;

Bool RecordError(Display*, XErrorEvent* event, xError*) {
  if (g_error_code && *g_error_code == 0)
    *g_error_code = event->error_code;
  return False;  // handled here
}

}  // namespace

Display* OpenRecordingDisplay(int* error_code) {
  Display* display = XOpenDisplay(nullptr);
  if (!display)
    return nullptr;
  g_error_code = error_code;
  for (int code = 1; code < 256; ++code)
    XESetWireToError(display, code, &RecordError);
  return display;
}

}  // namespace win32_layer
