// A program's command line: program, switches ("--name[=value]") and
// plain arguments, in Chromium's conventions.
#ifndef CEF_INCLUDE_CEF_COMMAND_LINE_H_
#define CEF_INCLUDE_CEF_COMMAND_LINE_H_
#pragma once

#include <map>
#include <vector>

#include "include/cef_base.h"

class CefCommandLine : public virtual CefBaseRefCounted {
 public:
  typedef std::vector<CefString> ArgumentList;
  typedef std::map<CefString, CefString> SwitchMap;

  // An empty, writable command line.
  static CefRefPtr<CefCommandLine> CreateCommandLine();
  // The current process's command line (read-only: changes are ignored).
  static CefRefPtr<CefCommandLine> GetGlobalCommandLine();

  virtual bool IsValid() = 0;
  virtual bool IsReadOnly() = 0;
  // A writable copy.
  virtual CefRefPtr<CefCommandLine> Copy() = 0;

  // argv[0] is the program; each entry is trimmed of blanks.
  virtual void InitFromArgv(int argc, const char* const* argv) = 0;
  // Splits |command_line| with Windows' quoting rules.
  virtual void InitFromString(const CefString& command_line) = 0;
  // Drops everything except the program.
  virtual void Reset() = 0;

  // Appends the program, then every switch and argument in order.
  virtual void GetArgv(std::vector<CefString>& argv) = 0;
  // The argv entries joined by blanks (no quoting, as on POSIX).
  virtual CefString GetCommandLineString() = 0;
  virtual CefString GetProgram() = 0;
  virtual void SetProgram(const CefString& program) = 0;

  virtual bool HasSwitches() = 0;
  virtual bool HasSwitch(const CefString& name) = 0;
  // Empty if the switch is absent or has no value.
  virtual CefString GetSwitchValue(const CefString& name) = 0;
  // Adds every switch (name without prefix) to |switches|.
  virtual void GetSwitches(SwitchMap& switches) = 0;
  // Switches go before the arguments; a name without "-" or "--" gets
  // "--". Appending a switch again adds another entry; the last value wins.
  virtual void AppendSwitch(const CefString& name) = 0;
  virtual void AppendSwitchWithValue(const CefString& name,
                                     const CefString& value) = 0;

  virtual bool HasArguments() = 0;
  // Appends the arguments (without the first "--").
  virtual void GetArguments(ArgumentList& arguments) = 0;
  virtual void AppendArgument(const CefString& argument) = 0;

  // Puts |wrapper| (split at spaces) in front of the program, e.g. a
  // debugger invocation.
  virtual void PrependWrapper(const CefString& wrapper) = 0;
};

#endif  // CEF_INCLUDE_CEF_COMMAND_LINE_H_
