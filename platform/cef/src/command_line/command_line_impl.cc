// Chromium's command-line conventions on POSIX: switches are "--name",
// "--name=value" or "-name"; "--" ends switch parsing (and stays in argv);
// switches are kept before the plain arguments; names are case-sensitive.
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "include/cef_command_line.h"
#include "src/command_line/command_line_internal.h"

namespace cef_layer {
namespace {

const char kSwitchTerminator[] = "--";
const char kSwitchValueSeparator = '=';
const char kWhitespace[] = " \t\n\v\f\r";

std::string TrimWhitespace(const std::string& s) {
  size_t first = s.find_first_not_of(kWhitespace);
  if (first == std::string::npos)
    return std::string();
  size_t last = s.find_last_not_of(kWhitespace);
  return s.substr(first, last - first + 1);
}

// Length of the "--" or "-" that starts |arg|, 0 if none.
size_t SwitchPrefixLength(const std::string& arg) {
  if (arg.compare(0, 2, "--") == 0)
    return 2;
  if (arg.compare(0, 1, "-") == 0)
    return 1;
  return 0;
}

// Splits a switch into its name (with prefix) and value. A lone prefix is
// not a switch.
bool IsSwitch(const std::string& arg, std::string* name, std::string* value) {
  name->clear();
  value->clear();
  size_t prefix = SwitchPrefixLength(arg);
  if (prefix == 0 || prefix == arg.size())
    return false;
  size_t equals = arg.find(kSwitchValueSeparator);
  *name = arg.substr(0, equals);
  if (equals != std::string::npos)
    *value = arg.substr(equals + 1);
  return true;
}

// Windows' rules for splitting a command line into arguments: blanks
// separate; double quotes group; 2n backslashes before a quote give n
// backslashes and a quoting quote, 2n+1 give n and a literal quote; other
// backslashes are literal; "" inside quotes is a literal quote. The
// program (first word) takes quotes but no escapes.
std::vector<std::string> SplitWindowsCommandLine(const std::string& line) {
  std::vector<std::string> out;
  size_t i = 0;
  const size_t n = line.size();
  auto is_blank = [](char c) { return c == ' ' || c == '\t'; };

  std::string program;
  bool quoted = false;
  for (; i < n; ++i) {
    char c = line[i];
    if (c == '"') {
      quoted = !quoted;
    } else if (!quoted && is_blank(c)) {
      break;
    } else {
      program.push_back(c);
    }
  }
  out.push_back(program);

  while (true) {
    while (i < n && is_blank(line[i]))
      ++i;
    if (i >= n)
      break;
    std::string arg;
    quoted = false;
    for (; i < n; ++i) {
      char c = line[i];
      if (c == '\\') {
        size_t slashes = 0;
        while (i < n && line[i] == '\\') {
          ++slashes;
          ++i;
        }
        if (i < n && line[i] == '"') {
          arg.append(slashes / 2, '\\');
          if (slashes % 2 == 1) {
            arg.push_back('"');
            continue;
          }
          --i;  // the quote is handled by the next round
        } else {
          arg.append(slashes, '\\');
          --i;
        }
      } else if (c == '"') {
        if (quoted && i + 1 < n && line[i + 1] == '"') {
          arg.push_back('"');
          ++i;
        } else {
          quoted = !quoted;
        }
      } else if (!quoted && is_blank(c)) {
        break;
      } else {
        arg.push_back(c);
      }
    }
    out.push_back(arg);
  }
  return out;
}

struct CommandLineData {
  // argv[0] is the program; switches occupy [1, begin_args), then the
  // arguments (including any "--").
  std::vector<std::string> argv{std::string()};
  std::map<std::string, std::string> switches;
  size_t begin_args = 1;

  void Reset(const std::string& program) {
    argv.assign(1, program);
    switches.clear();
    begin_args = 1;
  }

  void AppendSwitch(const std::string& name, const std::string& value) {
    size_t prefix = SwitchPrefixLength(name);
    switches[name.substr(prefix)] = value;
    // Keep a prefix the caller gave; otherwise add "--".
    std::string entry = prefix == 0 ? "--" + name : name;
    if (!value.empty())
      entry += kSwitchValueSeparator + value;
    argv.insert(argv.begin() + static_cast<ptrdiff_t>(begin_args++), entry);
  }

  void AppendArgument(const std::string& arg) { argv.push_back(arg); }

  void InitFromArgv(const std::vector<std::string>& args) {
    Reset(args.empty() ? std::string() : TrimWhitespace(args[0]));
    bool parse_switches = true;
    for (size_t i = 1; i < args.size(); ++i) {
      std::string arg = TrimWhitespace(args[i]);
      std::string name, value;
      parse_switches = parse_switches && arg != kSwitchTerminator;
      if (parse_switches && IsSwitch(arg, &name, &value))
        AppendSwitch(name, value);
      else
        AppendArgument(arg);
    }
  }

  // The arguments without the first "--".
  std::vector<std::string> Arguments() const {
    std::vector<std::string> args(
        argv.begin() + static_cast<ptrdiff_t>(begin_args), argv.end());
    for (auto it = args.begin(); it != args.end(); ++it) {
      if (*it == kSwitchTerminator) {
        args.erase(it);
        break;
      }
    }
    return args;
  }
};

class CommandLineImpl : public CefCommandLine {
 public:
  CommandLineImpl(std::shared_ptr<CommandLineData> data, bool read_only)
      : data_(std::move(data)), read_only_(read_only) {}

  bool IsValid() override { return true; }
  bool IsReadOnly() override { return read_only_; }

  CefRefPtr<CefCommandLine> Copy() override {
    return new CommandLineImpl(std::make_shared<CommandLineData>(*data_),
                               false);
  }

  void InitFromArgv(int argc, const char* const* argv) override {
    if (read_only_)
      return;
    std::vector<std::string> args;
    for (int i = 0; argv && i < argc; ++i)
      args.push_back(argv[i] ? argv[i] : "");
    data_->InitFromArgv(args);
  }

  // Splits with Windows' quoting rules, the form the real runtime takes
  // this call in. An empty line changes nothing.
  void InitFromString(const CefString& command_line) override {
    if (read_only_)
      return;
    std::string line = TrimWhitespace(command_line.ToString());
    if (line.empty())
      return;
    data_->InitFromArgv(SplitWindowsCommandLine(line));
  }

  void Reset() override {
    if (read_only_)
      return;
    data_->Reset(data_->argv[0]);
  }

  void GetArgv(std::vector<CefString>& argv) override {
    for (const std::string& arg : data_->argv)
      argv.push_back(arg);
  }

  // Entries joined by blanks without quoting, as Chromium does on POSIX.
  CefString GetCommandLineString() override {
    std::string line;
    for (size_t i = 0; i < data_->argv.size(); ++i) {
      if (i > 0)
        line.push_back(' ');
      line += data_->argv[i];
    }
    return line;
  }

  CefString GetProgram() override { return data_->argv[0]; }

  void SetProgram(const CefString& program) override {
    if (read_only_)
      return;
    data_->argv[0] = TrimWhitespace(program.ToString());
  }

  bool HasSwitches() override { return !data_->switches.empty(); }

  bool HasSwitch(const CefString& name) override {
    return data_->switches.count(name.ToString()) > 0;
  }

  CefString GetSwitchValue(const CefString& name) override {
    auto it = data_->switches.find(name.ToString());
    return it == data_->switches.end() ? CefString() : CefString(it->second);
  }

  void GetSwitches(SwitchMap& switches) override {
    for (const auto& entry : data_->switches)
      switches.insert(
          std::make_pair(CefString(entry.first), CefString(entry.second)));
  }

  // An empty name is ignored (it would read back as "--").
  void AppendSwitch(const CefString& name) override {
    AppendSwitchWithValue(name, CefString());
  }

  void AppendSwitchWithValue(const CefString& name,
                             const CefString& value) override {
    std::string switch_name = name.ToString();
    if (read_only_ || switch_name.empty())
      return;
    data_->AppendSwitch(switch_name, value.ToString());
  }

  bool HasArguments() override { return !data_->Arguments().empty(); }

  void GetArguments(ArgumentList& arguments) override {
    for (const std::string& arg : data_->Arguments())
      arguments.push_back(arg);
  }

  void AppendArgument(const CefString& argument) override {
    if (read_only_)
      return;
    data_->AppendArgument(argument.ToString());
  }

  // The wrapper is split at single blanks, as Chromium does.
  void PrependWrapper(const CefString& wrapper) override {
    std::string text = wrapper.ToString();
    if (read_only_ || text.empty())
      return;
    std::vector<std::string> words;
    size_t start = 0;
    while (true) {
      size_t blank = text.find(' ', start);
      words.push_back(TrimWhitespace(text.substr(start, blank - start)));
      if (blank == std::string::npos)
        break;
      start = blank + 1;
    }
    data_->argv.insert(data_->argv.begin(), words.begin(), words.end());
    data_->begin_args += words.size();
  }

 private:
  std::shared_ptr<CommandLineData> data_;
  const bool read_only_;

  IMPLEMENT_REFCOUNTING(CommandLineImpl);
};

std::mutex g_global_mutex;
std::shared_ptr<CommandLineData> g_global_data;

std::vector<std::string> ReadProcessCommandLine() {
  std::vector<std::string> args;
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  if (!in)
    return args;
  std::string all((std::istreambuf_iterator<char>(in)),
                  std::istreambuf_iterator<char>());
  size_t start = 0;
  while (start < all.size()) {
    size_t end = all.find('\0', start);
    if (end == std::string::npos)
      end = all.size();
    args.push_back(all.substr(start, end - start));
    start = end + 1;
  }
  return args;
}

// The global data, read from the process on first use.
std::shared_ptr<CommandLineData> GlobalData() {
  std::lock_guard<std::mutex> lock(g_global_mutex);
  if (!g_global_data) {
    g_global_data = std::make_shared<CommandLineData>();
    g_global_data->InitFromArgv(ReadProcessCommandLine());
  }
  return g_global_data;
}

}  // namespace

void InitGlobalCommandLine(int argc, const char* const* argv) {
  std::vector<std::string> args;
  for (int i = 0; argv && i < argc; ++i)
    args.push_back(argv[i] ? argv[i] : "");
  std::lock_guard<std::mutex> lock(g_global_mutex);
  if (!g_global_data)
    g_global_data = std::make_shared<CommandLineData>();
  g_global_data->InitFromArgv(args);
}

CefRefPtr<CefCommandLine> GetWritableGlobalCommandLine() {
  return new CommandLineImpl(GlobalData(), false);
}

void ResetGlobalCommandLineForTesting() {
  std::lock_guard<std::mutex> lock(g_global_mutex);
  if (g_global_data)
    *g_global_data = CommandLineData();
  g_global_data.reset();
}

}  // namespace cef_layer

CefRefPtr<CefCommandLine> CefCommandLine::CreateCommandLine() {
  return new cef_layer::CommandLineImpl(
      std::make_shared<cef_layer::CommandLineData>(), false);
}

CefRefPtr<CefCommandLine> CefCommandLine::GetGlobalCommandLine() {
  return new cef_layer::CommandLineImpl(cef_layer::GlobalData(), true);
}
