// A tiny application for the page engine's tests, used by the test binary
// (browser process) and by the test helper executable (renderer role in
// WebKit's web processes). Its renderer side installs the "enginetest"
// extension whose native functions report to the browser process.
#ifndef ZARVEL_TESTS_CPP_SUPPORT_ENGINE_APP_H_
#define ZARVEL_TESTS_CPP_SUPPORT_ENGINE_APP_H_

#include "include/cef_app.h"

namespace engine_test {

// The custom scheme the tests' pages come from (standard, secure, CORS).
constexpr const char kScheme[] = "enginetest";
// Added by the browser process to every renderer's command line.
constexpr const char kRendererSwitch[] = "engine-test-switch";
constexpr const char kRendererSwitchValue[] = "42";

// Page script API, installed in every frame:
//   enginetest.send(name, ...values)  -> process message |name| whose
//       arguments are [meta, ...values]; meta is a dictionary:
//       frame_url, is_main, browser_id, process_type, switch_value,
//       extra_info (list), webkit_initialized (int), receiver_global (bool),
//       context_same (bool: current and entered context agree),
//       types (list of strings: the CefV8Value kind of each value).
//   enginetest.echo(value)   -> value back through the native handler
//   enginetest.fail(message) -> throws Error(message) from the handler
//   enginetest.call(fn)      -> fn("from native") called by the handler
//   enginetest.declined()    -> the handler returns false
//   enginetest.describe(indices, array) -> "<length>|<i>:<kind>,..." with
//       "-" for an index the converted array has no value at
// A "ping" message from the browser is answered with "pong" carrying the
// same arguments.
CefRefPtr<CefApp> CreateApp();

// "int", "uint", "double", "string", ... for a CefV8Value.
const char* ValueKind(CefRefPtr<CefV8Value> value);

}  // namespace engine_test

#endif  // ZARVEL_TESTS_CPP_SUPPORT_ENGINE_APP_H_
