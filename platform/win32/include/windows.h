// The small part of the Win32 API that the system uses, for the Linux build.
// On Linux a native window is an X11 window, so HWND is an X11 window id,
// the same integer type as CEF's CefWindowHandle (0 is no window); the
// window functions act on real X11 windows of the display named by DISPLAY.
// On Windows the real <windows.h> is used instead of this file.
#ifndef ZARVEL_WIN32_STANDIN_WINDOWS_H_
#define ZARVEL_WIN32_STANDIN_WINDOWS_H_

#include <cstdint>

// Integer widths as on Windows (LLP64): DWORD and LONG are 32 bits.
typedef int BOOL;
typedef unsigned int UINT;
typedef std::uint32_t DWORD;
typedef std::int32_t LONG;
typedef const char* LPCSTR;
typedef char* LPSTR;
typedef const wchar_t* LPCWSTR;
typedef void* LPVOID;
typedef std::uintptr_t WPARAM;
typedef std::intptr_t LPARAM;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

typedef unsigned long HWND;  // X11 Window; same as CefWindowHandle on Linux
typedef struct HINSTANCE__* HINSTANCE;
typedef struct HMENU__* HMENU;

typedef struct tagRECT {
  LONG left;
  LONG top;
  LONG right;
  LONG bottom;
} RECT, *LPRECT;

// Window styles.
#define WS_OVERLAPPED 0x00000000L
#define WS_POPUP 0x80000000L
#define WS_CHILD 0x40000000L
#define WS_VISIBLE 0x10000000L
#define WS_CLIPSIBLINGS 0x04000000L
#define WS_CLIPCHILDREN 0x02000000L
#define WS_CAPTION 0x00C00000L
#define WS_SYSMENU 0x00080000L
#define WS_THICKFRAME 0x00040000L
#define WS_MINIMIZEBOX 0x00020000L
#define WS_MAXIMIZEBOX 0x00010000L
#define WS_TABSTOP 0x00010000L
#define WS_OVERLAPPEDWINDOW                                                   \
  (WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | WS_MINIMIZEBOX | \
   WS_MAXIMIZEBOX)

#define CW_USEDEFAULT ((int)0x80000000)

// SetWindowPos flags.
#define SWP_NOSIZE 0x0001
#define SWP_NOMOVE 0x0002
#define SWP_NOZORDER 0x0004
#define SWP_NOACTIVATE 0x0010

extern "C" {

// {0, 0, width, height} of the window. FALSE, leaving *lpRect alone, for a
// window that does not exist or when there is no display.
BOOL GetClientRect(HWND hWnd, LPRECT lpRect);

// Moves and resizes the window (X, Y relative to its parent), unless
// SWP_NOMOVE / SWP_NOSIZE. Sizes are clamped to what X11 allows (1..32767):
// a 0 width or height gives 1. Without SWP_NOZORDER, hWndInsertAfter 0
// raises the window to the top, 1 lowers it to the bottom, and a sibling
// window puts it just below that sibling (other values give FALSE).
// SWP_NOACTIVATE has nothing to do: the window is never activated. FALSE
// for a window that does not exist, a bad sibling, or no display.
BOOL SetWindowPos(HWND hWnd,
                  HWND hWndInsertAfter,
                  int X,
                  int Y,
                  int cx,
                  int cy,
                  UINT uFlags);

// A new window, child of hWndParent (the root window when 0) at the
// rectangle, mapped only with WS_VISIBLE. The class, names, extended style
// and the last three arguments are not used. NULL (0) when there is no
// display or the parent does not exist.
HWND CreateWindowExW(DWORD dwExStyle,
                     LPCWSTR lpClassName,
                     LPCWSTR lpWindowName,
                     DWORD dwStyle,
                     int X,
                     int Y,
                     int nWidth,
                     int nHeight,
                     HWND hWndParent,
                     HMENU hMenu,
                     HINSTANCE hInstance,
                     LPVOID lpParam);

// Makes hWndNewParent (the root window when 0) the window's parent,
// keeping its position relative to the parent. Returns the previous
// parent, or NULL (0) when either window does not exist.
HWND SetParent(HWND hWndChild, HWND hWndNewParent);

// Destroys the window and its children. FALSE for a window that does not
// exist or when there is no display.
BOOL DestroyWindow(HWND hWnd);

// Copies the variable's value and its NUL into lpBuffer when nSize is large
// enough and returns its length without the NUL; otherwise leaves the buffer
// alone and returns the size needed, NUL included. Returns 0 when the
// variable is unset or empty (both mean "not set" to the system), or for a
// null, empty or '='-containing name.
DWORD GetEnvironmentVariableA(LPCSTR lpName, LPSTR lpBuffer, DWORD nSize);

// Sets the variable, or removes it when lpValue is null. FALSE for a null,
// empty or '='-containing name.
BOOL SetEnvironmentVariableA(LPCSTR lpName, LPCSTR lpValue);

}  // extern "C"

#endif  // ZARVEL_WIN32_STANDIN_WINDOWS_H_
