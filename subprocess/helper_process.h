// The work of the helper executable, apart from the platform's entry point.
#ifndef ZARVEL_SUBPROCESS_HELPER_PROCESS_H_
#define ZARVEL_SUBPROCESS_HELPER_PROCESS_H_

#include "include/cef_app.h"

namespace zarvel {

// Diagnostic of our own, off unless set: when this environment variable
// names a file, the helper appends one line per step to it:
//   "register-scheme-handler-factories"  (before that call)
//   "execute-process"                    (before CefExecuteProcess)
//   "argv <entry>"                       (the process's command line as the
//                                         runtime left it, one line each,
//                                         program first)
//   "exit <code>"                        (what CefExecuteProcess returned)
// It changes nothing else; a file that cannot be opened is ignored.
const char kHelperTraceVariable[] = "CEF_ZARVEL_HELPER_TRACE";

// Creates the application object, registers the "client" scheme handler
// factories once and runs the process role named on the command line.
// Returns the value of CefExecuteProcess unchanged: -1 when there is no
// process type, else the role's exit code.
int RunHelperProcess(const CefMainArgs& main_args);

}  // namespace zarvel

#endif  // ZARVEL_SUBPROCESS_HELPER_PROCESS_H_
