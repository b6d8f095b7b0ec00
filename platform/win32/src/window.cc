// The window functions on X11 windows, through one process-wide Xlib
// connection opened on first use.
#include <windows.h>

#include <X11/Xlib.h>

#include <algorithm>
#include <mutex>

#include "x_connection.h"

namespace {

// X11 resource ids have their top three bits clear; anything larger would
// be truncated on the wire and could name some other window.
constexpr unsigned long kMaxResourceId = 0x1FFFFFFFul;

std::mutex g_mutex;  // guards the connection and g_error_code
Display* g_display = nullptr;
int g_error_code = 0;  // first X error on g_display in this call

bool ValidId(HWND window) {
  return window != 0 && window <= kMaxResourceId;
}

// One call into Xlib: holds the lock and tells whether the server accepted
// every request made during the call.
class XCall {
 public:
  XCall() : lock_(g_mutex) {
    static std::once_flag threads_once;
    std::call_once(threads_once, [] { XInitThreads(); });
    // Opened lazily and retried, so a display that appears later is found.
    if (!g_display)
      g_display = win32_layer::OpenRecordingDisplay(&g_error_code);
    g_error_code = 0;
  }
  XCall(const XCall&) = delete;
  XCall& operator=(const XCall&) = delete;

  Display* display() const { return g_display; }

  // Waits for the server to process everything sent; true if no request
  // failed.
  bool Succeeded() {
    XSync(g_display, False);
    return g_error_code == 0;
  }

 private:
  std::lock_guard<std::mutex> lock_;
};

int ClampSize(int size) {
  return std::clamp(size, 1, 32767);
}
int ClampPosition(int position) {
  return std::clamp(position, -32768, 32767);
}

}  // namespace

extern "C" BOOL GetClientRect(HWND hWnd, LPRECT lpRect) {
  if (!lpRect || !ValidId(hWnd))
    return FALSE;
  XCall call;
  if (!call.display())
    return FALSE;
  XWindowAttributes attributes;
  const Status ok = XGetWindowAttributes(call.display(), hWnd, &attributes);
  if (!call.Succeeded() || !ok)
    return FALSE;
  lpRect->left = 0;
  lpRect->top = 0;
  lpRect->right = attributes.width;
  lpRect->bottom = attributes.height;
  return TRUE;
}

extern "C" BOOL SetWindowPos(HWND hWnd,
                             HWND hWndInsertAfter,
                             int X,
                             int Y,
                             int cx,
                             int cy,
                             UINT uFlags) {
  const bool move = !(uFlags & SWP_NOMOVE);
  const bool size = !(uFlags & SWP_NOSIZE);
  const bool restack = !(uFlags & SWP_NOZORDER);
  if (!ValidId(hWnd))
    return FALSE;
  if (restack && hWndInsertAfter > 1 && !ValidId(hWndInsertAfter))
    return FALSE;
  XCall call;
  Display* display = call.display();
  if (!display)
    return FALSE;

  if (move && size) {
    XMoveResizeWindow(display, hWnd, ClampPosition(X), ClampPosition(Y),
                      static_cast<unsigned>(ClampSize(cx)),
                      static_cast<unsigned>(ClampSize(cy)));
  } else if (move) {
    XMoveWindow(display, hWnd, ClampPosition(X), ClampPosition(Y));
  } else if (size) {
    XResizeWindow(display, hWnd, static_cast<unsigned>(ClampSize(cx)),
                  static_cast<unsigned>(ClampSize(cy)));
  }
  if (restack) {
    if (hWndInsertAfter == 0) {
      XRaiseWindow(display, hWnd);
    } else if (hWndInsertAfter == 1) {
      XLowerWindow(display, hWnd);
    } else {
      XWindowChanges changes;
      changes.sibling = hWndInsertAfter;
      changes.stack_mode = Below;
      XConfigureWindow(display, hWnd, CWSibling | CWStackMode, &changes);
    }
  }
  if (!move && !size && !restack) {
    // Nothing to change: still report whether the window exists.
    XWindowAttributes attributes;
    XGetWindowAttributes(display, hWnd, &attributes);
  }
  return call.Succeeded() ? TRUE : FALSE;
}

extern "C" HWND CreateWindowExW(DWORD /*dwExStyle*/,
                                LPCWSTR /*lpClassName*/,
                                LPCWSTR /*lpWindowName*/,
                                DWORD dwStyle,
                                int X,
                                int Y,
                                int nWidth,
                                int nHeight,
                                HWND hWndParent,
                                HMENU /*hMenu*/,
                                HINSTANCE /*hInstance*/,
                                LPVOID /*lpParam*/) {
  if (hWndParent != 0 && !ValidId(hWndParent))
    return 0;
  XCall call;
  Display* display = call.display();
  if (!display)
    return 0;
  const Window parent =
      hWndParent ? hWndParent : DefaultRootWindow(display);
  const Window window = XCreateSimpleWindow(
      display, parent, ClampPosition(X), ClampPosition(Y),
      static_cast<unsigned>(ClampSize(nWidth)),
      static_cast<unsigned>(ClampSize(nHeight)), 0, 0, 0);
  if (dwStyle & WS_VISIBLE)
    XMapWindow(display, window);
  if (!call.Succeeded()) {
    XDestroyWindow(display, window);
    XSync(display, False);
    return 0;
  }
  return window;
}

extern "C" HWND SetParent(HWND hWndChild, HWND hWndNewParent) {
  if (!ValidId(hWndChild) || (hWndNewParent != 0 && !ValidId(hWndNewParent)))
    return 0;
  XCall call;
  Display* display = call.display();
  if (!display)
    return 0;
  Window root = 0, previous = 0;
  Window* children = nullptr;
  unsigned count = 0;
  XWindowAttributes attributes;
  if (!XQueryTree(display, hWndChild, &root, &previous, &children, &count) ||
      !XGetWindowAttributes(display, hWndChild, &attributes)) {
    call.Succeeded();
    return 0;
  }
  if (children)
    XFree(children);
  XReparentWindow(display, hWndChild, hWndNewParent ? hWndNewParent : root,
                  attributes.x, attributes.y);
  return call.Succeeded() ? previous : 0;
}

extern "C" BOOL DestroyWindow(HWND hWnd) {
  if (!ValidId(hWnd))
    return FALSE;
  XCall call;
  if (!call.display())
    return FALSE;
  XDestroyWindow(call.display(), hWnd);
  return call.Succeeded() ? TRUE : FALSE;
}
