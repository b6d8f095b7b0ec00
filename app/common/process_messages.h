// The renderer-to-browser messages of the page bridge. The renderer side
// (V8FunctionHandler) writes them; the browser side reads the argument list
// by index.
#ifndef ZARVEL_APP_COMMON_PROCESS_MESSAGES_H_
#define ZARVEL_APP_COMMON_PROCESS_MESSAGES_H_

namespace zarvel {

// Index 0: string, the MEL command text unchanged.
const char kExecuteMayaMelMessage[] = "ExecuteMayaMel";
// Index 0: string, the Python source text unchanged.
const char kExecuteMayaPythonMessage[] = "ExecuteMayaPython";
// Index 0: integer (32-bit signed), the callback id; index 1: list, the
// page's array converted by ConvertV8ArrayToList.
const char kExecuteCallPythonCallbackMessage[] = "ExecuteCallPythonCallback";

}  // namespace zarvel

#endif  // ZARVEL_APP_COMMON_PROCESS_MESSAGES_H_
