// The window functions' own X connection. Kept apart from <windows.h>,
// whose BOOL clashes with Xlib's internal headers.
#ifndef WIN32_LAYER_SRC_X_CONNECTION_H_
#define WIN32_LAYER_SRC_X_CONNECTION_H_

#include <X11/Xlib.h>

namespace win32_layer {

// Opens a connection whose X errors never reach the process-wide error
// handler: each one is stored in *error_code if that holds 0. The
// process-wide handler is shared with the host's toolkit and is never
// swapped, since swapping it from two threads can lose a handler or chain
// two into a loop. The caller serialises all use of the connection, which
// also guards *error_code.
Display* OpenRecordingDisplay(int* error_code);

}  // namespace win32_layer

#endif  // WIN32_LAYER_SRC_X_CONNECTION_H_
