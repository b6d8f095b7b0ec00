#include "src/runtime/process_setup.h"

#include <cstring>

#include "src/command_line/command_line_internal.h"
#include "src/scheme/custom_schemes.h"

namespace cef_layer {

std::string ProcessTypeFromArgs(const CefMainArgs& args) {
  if (!args.argv)
    return std::string();
  for (int i = 1; i < args.argc; ++i) {
    const char* arg = args.argv[i];
    if (!arg)
      continue;
    // Switches end at a bare "--", as in Chromium's parser.
    if (std::strcmp(arg, "--") == 0)
      break;
    for (const char* prefix : {"--type=", "-type="}) {
      const size_t length = std::strlen(prefix);
      if (std::strncmp(arg, prefix, length) == 0)
        return std::string(arg + length);
    }
  }
  return std::string();
}

void ApplyProcessPolicy(const CefMainArgs& args,
                        const CefString& process_type,
                        CefRefPtr<CefApp> application) {
  // The application edits the global command line itself, so its changes
  // are what the rest of the process reads.
  if (args.argv && args.argc > 0)
    InitGlobalCommandLine(args.argc, args.argv);
  CefRefPtr<CefCommandLine> command_line = GetWritableGlobalCommandLine();
  if (application)
    application->OnBeforeCommandLineProcessing(process_type, command_line);

  if (application) {
    scheme::SchemeRegistrarImpl registrar;
    application->OnRegisterCustomSchemes(&registrar);
  }
}

}  // namespace cef_layer
