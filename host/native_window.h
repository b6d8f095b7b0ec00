// The few places where the module meets the platform's window system: how a
// window handle from Python widens to a native handle, and how the runtime's
// window information is filled for a child view and for developer tools.
#ifndef CEF_ZARVEL_HOST_NATIVE_WINDOW_H_
#define CEF_ZARVEL_HOST_NATIVE_WINDOW_H_

#include <windows.h>

#include "include/cef_app.h"
#include "include/internal/cef_types_wrappers.h"

namespace zarvel {
namespace host {

// No window: null on Windows, window id 0 on X11.
const CefWindowHandle kNoWindow = 0;

// A window that is never shown, to keep views in until they are needed.
inline CefWindowHandle CreateHiddenWindow() {
  return CreateWindowExW(0, L"Static", L"", WS_POPUP, 0, 0, 1, 1, kNoWindow,
                         NULL, NULL, NULL);
}

#if defined(OS_WIN)

// Handles from Python are signed 32-bit values; widen with their sign.
inline CefWindowHandle WidenWindowHandle(int value) {
  return reinterpret_cast<CefWindowHandle>(static_cast<INT_PTR>(value));
}

inline void SetAsChildView(CefWindowInfo& info,
                           CefWindowHandle parent,
                           const RECT& rect) {
  info.SetAsChild(parent, rect);
}

inline void SetAsDevToolsWindow(CefWindowInfo& info, CefWindowHandle owner) {
  info.SetAsPopup(owner, "DevTools");
}

// Main arguments with no module instance handle.
struct NullMainArgs : public CefMainArgs {
  NullMainArgs() : CefMainArgs(static_cast<HINSTANCE>(NULL)) {}
};

#else

// An X11 window id is unsigned long; long -> unsigned long keeps the bits of
// the sign-extended value.
inline CefWindowHandle WidenWindowHandle(int value) {
  return static_cast<CefWindowHandle>(static_cast<long>(value));
}

inline void SetAsChildView(CefWindowInfo& info,
                           CefWindowHandle parent,
                           const RECT& rect) {
  info.SetAsChild(parent, CefRect(rect.left, rect.top, rect.right - rect.left,
                                  rect.bottom - rect.top));
}

// No popup style here: developer tools get a top-level window of their own,
// the runtime's default.
inline void SetAsDevToolsWindow(CefWindowInfo& /*info*/,
                                CefWindowHandle /*owner*/) {}

// Main arguments with no command line of their own.
struct NullMainArgs : public CefMainArgs {
  NullMainArgs() : CefMainArgs(0, nullptr) {}
};

#endif

}  // namespace host
}  // namespace zarvel

#endif  // CEF_ZARVEL_HOST_NATIVE_WINDOW_H_
