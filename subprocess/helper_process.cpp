#include "subprocess/helper_process.h"

#include <cstdio>
#include <string>
#include <vector>

#include "app/cef_zarvel_app.h"
#include "common/process_environment.h"
#include "schemes/scheme_registration.h"

namespace zarvel {

namespace {

// Appends lines to the file named by kHelperTraceVariable, if any.
class HelperTrace {
 public:
  HelperTrace() {
    enabled_ =
        ReadEnvironmentVariable(kHelperTraceVariable, &path_) && !path_.empty();
  }

  bool enabled() const { return enabled_; }

  void Line(const std::string& text) {
    if (!enabled_)
      return;
    std::FILE* file = Open();
    if (!file)
      return;
    std::fputs(text.c_str(), file);
    std::fputc('\n', file);
    std::fclose(file);
  }

  void CommandLine() {
    if (!enabled_)
      return;
    CefRefPtr<CefCommandLine> command_line =
        CefCommandLine::GetGlobalCommandLine();
    if (!command_line)
      return;
    std::vector<CefString> argv;
    command_line->GetArgv(argv);
    for (size_t i = 0; i < argv.size(); ++i)
      Line("argv " + argv[i].ToString());
  }

 private:
  std::FILE* Open() {
#if defined(OS_WIN)
    std::FILE* file = nullptr;
    if (_wfopen_s(&file, path_.ToWString().c_str(), L"ab") != 0)
      return nullptr;
    return file;
#else
    return std::fopen(path_.ToString().c_str(), "ab");
#endif
  }

  bool enabled_;
  CefString path_;
};

}  // namespace

int RunHelperProcess(const CefMainArgs& main_args) {
  HelperTrace trace;
  CefRefPtr<CefZarvelApp> app(new CefZarvelApp());

  trace.Line("register-scheme-handler-factories");
  RegisterSchemeHandlerFactories();

  // Blocks for as long as the process's role runs.
  trace.Line("execute-process");
  const int exit_code =
      CefExecuteProcess(main_args, CefRefPtr<CefApp>(app.get()), nullptr);

  trace.CommandLine();
  trace.Line("exit " + std::to_string(exit_code));
  app = nullptr;
  return exit_code;
}

}  // namespace zarvel
