// Command lines of the CEF layer, in Chromium's POSIX conventions.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "include/cef_command_line.h"
#include "src/command_line/command_line_internal.h"

namespace {

typedef std::vector<std::string> Strings;

// The pointers borrow from args, so they stay good only while args lives; here they are used just
// for the InitFromArgv call. No closing null is added, because the count is passed along.
CefRefPtr<CefCommandLine> FromArgv(const Strings& args) {
  std::vector<const char*> argv;
  for (const std::string& a : args)
    argv.push_back(a.c_str());
  CefRefPtr<CefCommandLine> line = CefCommandLine::CreateCommandLine();
  line->InitFromArgv(static_cast<int>(argv.size()), argv.data());
  return line;
}

// Converts to plain strings so that EXPECT_EQ can compare whole lists. GetArgv appends to the
// vector it is given, so each call starts from a new one.
Strings Argv(CefRefPtr<CefCommandLine> line) {
  std::vector<CefString> argv;
  line->GetArgv(argv);
  Strings out;
  for (const CefString& a : argv)
    out.push_back(a.ToString());
  return out;
}

// Gives the arguments without the program, the switches or the first "--": for app page.html -- x
// the result is page.html, x.
Strings Arguments(CefRefPtr<CefCommandLine> line) {
  CefCommandLine::ArgumentList args;
  line->GetArguments(args);
  Strings out;
  for (const CefString& a : args)
    out.push_back(a.ToString());
  return out;
}

// The map holds one entry per name, so a repeated switch shows just its last value. Use Argv where
// the number or order of repeats matters.
std::map<std::string, std::string> Switches(CefRefPtr<CefCommandLine> line) {
  CefCommandLine::SwitchMap switches;
  line->GetSwitches(switches);
  std::map<std::string, std::string> out;
  for (const auto& s : switches)
    out[s.first.ToString()] = s.second.ToString();
  return out;
}

// One row of the parse table. The first entry of argv also serves as the expected program, so argv
// must not be empty.
struct ParseCase {
  const char* name;
  Strings input;
  Strings argv;  // after parsing
  std::map<std::string, std::string> switches;
  Strings arguments;
};

TEST(CefCommandLine, InitFromArgvParsesSwitchesAndArguments) {
  // Some forms come back changed. "--e=" returns as "--e", since an empty value reads the same as
  // none. "-d=x=y" is split at the first "=", giving d with value x=y. "---x" loses two dashes,
  // which leaves the name "-x".
  const ParseCase cases[] = {
      {"program only", {"/bin/app"}, {"/bin/app"}, {}, {}},
      {"switch forms",
       {"app", "--a", "--b=1", "-c", "-d=x=y", "--e="},
       {"app", "--a", "--b=1", "-c", "-d=x=y", "--e"},
       {{"a", ""}, {"b", "1"}, {"c", ""}, {"d", "x=y"}, {"e", ""}},
       {}},
      {"switches move before arguments",
       {"app", "file1", "--flag", "file2", "--v=2"},
       {"app", "--flag", "--v=2", "file1", "file2"},
       {{"flag", ""}, {"v", "2"}},
       {"file1", "file2"}},
      {"terminator ends switch parsing and stays in argv",
       {"app", "--a", "--", "--b", "-c", "--"},
       {"app", "--a", "--", "--b", "-c", "--"},
       {{"a", ""}},
       {"--b", "-c", "--"}},
      {"lone dash is an argument", {"app", "-", "x"}, {"app", "-", "x"}, {}, {"-", "x"}},
      {"case is kept", {"app", "--Mixed=Case"}, {"app", "--Mixed=Case"},
       {{"Mixed", "Case"}}, {}},
      {"repeated switch: two entries, last value",
       {"app", "--v=1", "--v=2", "--v"},
       {"app", "--v=1", "--v=2", "--v"},
       {{"v", ""}},
       {}},
      {"entries are trimmed", {" app ", "  --a=1 ", " arg\t"},
       {"app", "--a=1", "arg"}, {{"a", "1"}}, {"arg"}},
      {"value keeps inner blanks", {"app", "--title=a b"}, {"app", "--title=a b"},
       {{"title", "a b"}}, {}},
      {"triple dash", {"app", "---x"}, {"app", "---x"}, {{"-x", ""}}, {}},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.name);
    CefRefPtr<CefCommandLine> line = FromArgv(c.input);
    EXPECT_EQ(Argv(line), c.argv);
    EXPECT_EQ(Switches(line), c.switches);
    EXPECT_EQ(Arguments(line), c.arguments);
    // Both flags are derived from the expected lists, so a row needs no extra fields for them.
    EXPECT_EQ(line->HasSwitches(), !c.switches.empty());
    EXPECT_EQ(line->HasArguments(), !c.arguments.empty());
    EXPECT_EQ(line->GetProgram().ToString(), c.argv[0]);
    for (const auto& s : c.switches) {
      EXPECT_TRUE(line->HasSwitch(s.first)) << s.first;
      EXPECT_EQ(line->GetSwitchValue(s.first).ToString(), s.second);
    }
    // Parsing the result again gives the same command line.
    EXPECT_EQ(Argv(FromArgv(c.argv)), c.argv);
  }
}

TEST(CefCommandLine, AbsentSwitchesReadEmpty) {
  CefRefPtr<CefCommandLine> line = FromArgv({"app", "--a=1", "--", "--b=2"});
  // "--b=2" follows the "--", so it is an argument and no switch named b exists.
  EXPECT_FALSE(line->HasSwitch("b"));
  EXPECT_FALSE(line->HasSwitch("--a"));  // names are given without prefix
  EXPECT_FALSE(line->HasSwitch("A"));
  // An absent switch reads as empty, just like a switch without a value. Only HasSwitch tells the
  // two apart.
  EXPECT_TRUE(line->GetSwitchValue("b").empty());
  EXPECT_TRUE(line->GetSwitchValue("missing").empty());
}

// New switches go in behind the existing ones and ahead of page.html, while a new argument goes to
// the very end, even past the "--".
TEST(CefCommandLine, AppendSwitchGoesBeforeArguments) {
  CefRefPtr<CefCommandLine> line = FromArgv({"app", "--first", "page.html", "--", "x"});
  line->AppendSwitch("disable-gpu");
  line->AppendSwitch("disable-gpu-compositing");
  // The leading blank must survive: a value given here is not trimmed, unlike whole entries passed
  // to InitFromArgv. The text between percent signs is kept literally too.
  line->AppendSwitchWithValue("user-data-dir", " C:/Users/%USERNAME%/cef_zarvel");
  line->AppendSwitch("disable-gpu");  // appended again, not deduplicated
  line->AppendSwitchWithValue("-single", "v");  // a given prefix is kept
  line->AppendSwitchWithValue("empty", "");
  line->AppendArgument("last arg");
  EXPECT_EQ(Argv(line),
            (Strings{"app", "--first", "--disable-gpu", "--disable-gpu-compositing",
                     "--user-data-dir= C:/Users/%USERNAME%/cef_zarvel",
                     "--disable-gpu", "-single=v", "--empty", "page.html", "--",
                     "x", "last arg"}));
  EXPECT_EQ(line->GetSwitchValue("user-data-dir").ToString(),
            " C:/Users/%USERNAME%/cef_zarvel");
  EXPECT_TRUE(line->HasSwitch("single"));
  EXPECT_TRUE(line->HasSwitch("empty"));
  // Argv above still lists the "--", but GetArguments leaves it out.
  EXPECT_EQ(Arguments(line), (Strings{"page.html", "x", "last arg"}));

  line->AppendSwitchWithValue("first", "2");
  EXPECT_EQ(line->GetSwitchValue("first").ToString(), "2");
  // The program is at index 0 and the seven earlier switches, counting the repeated one, fill 1 to
  // 7. The new entry therefore lands at 8, and the old "--first" stays at 1 while lookups give the
  // newer value.
  EXPECT_EQ(Argv(line)[8], "--first=2");

  // An empty name is ignored.
  size_t before = Argv(line).size();
  line->AppendSwitch("");
  EXPECT_EQ(Argv(line).size(), before);
}

// Entries are joined with single blanks, so their borders are lost: "x y" can no longer be told
// from two arguments. The string is not a round trip for entries that hold blanks.
TEST(CefCommandLine, GetCommandLineStringJoinsWithoutQuoting) {
  CefRefPtr<CefCommandLine> line = FromArgv({"/opt/my app/bin", "--k=a b", "x y"});
  EXPECT_EQ(line->GetCommandLineString().ToString(), "/opt/my app/bin --k=a b x y");
  EXPECT_EQ(FromArgv({"app"})->GetCommandLineString().ToString(), "app");
}

TEST(CefCommandLine, InitFromStringUsesWindowsQuoting) {
  struct Case {
    const char* line;
    Strings argv;
  };
  // Backslashes are literal unless a quote follows them. In the third row a\\b stays as it is, \"
  // gives a plain quote, and four backslashes before a quote become two while the quote opens a
  // quoted part, giving e\\f g. An empty pair of quotes still makes an entry.
  const Case cases[] = {
      {"app --a=1 b", {"app", "--a=1", "b"}},
      {"\"C:\\Program Files\\app.exe\" --x \"two words\"",
       {"C:\\Program Files\\app.exe", "--x", "two words"}},
      {"app a\\\\b \"c\\\"d\" e\\\\\\\\\"f g\"", {"app", "a\\\\b", "c\"d", "e\\\\f g"}},
      {"app \"--title=a b\"   tail  ", {"app", "--title=a b", "tail"}},
      {"app \"\"", {"app", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    CefRefPtr<CefCommandLine> line = CefCommandLine::CreateCommandLine();
    line->InitFromString(c.line);
    EXPECT_EQ(Argv(line), c.argv);
  }
  // Starts from a filled command line, so that ignoring the blank string can be told from clearing
  // the line.
  CefRefPtr<CefCommandLine> line = FromArgv({"keep", "--k"});
  line->InitFromString("   ");
  EXPECT_EQ(Argv(line), (Strings{"keep", "--k"}));
}

TEST(CefCommandLine, ResetSetProgramAndPrependWrapper) {
  CefRefPtr<CefCommandLine> line = FromArgv({"app", "--a", "x"});
  // The wrapper text is split at the blank into two entries and its first word becomes the
  // program. The old program moves to index 2.
  line->PrependWrapper("gdb --args");
  EXPECT_EQ(Argv(line), (Strings{"gdb", "--args", "app", "--a", "x"}));
  EXPECT_EQ(line->GetProgram().ToString(), "gdb");
  line->AppendSwitch("b");  // still goes after the earlier switches
  EXPECT_EQ(Argv(line), (Strings{"gdb", "--args", "app", "--a", "--b", "x"}));

  line->SetProgram("  /usr/bin/other ");
  EXPECT_EQ(line->GetProgram().ToString(), "/usr/bin/other");
  // Reset drops switches and arguments but keeps the program set just before.
  line->Reset();
  EXPECT_EQ(Argv(line), (Strings{"/usr/bin/other"}));
  EXPECT_FALSE(line->HasSwitches());
  EXPECT_FALSE(line->HasArguments());
  EXPECT_FALSE(line->HasSwitch("a"));
}

TEST(CefCommandLine, OutputListsAreAppendedTo) {
  CefRefPtr<CefCommandLine> line = FromArgv({"app", "--s=1", "arg"});
  std::vector<CefString> argv{"before"};
  line->GetArgv(argv);
  // One entry was there already and the command line adds three: app, --s=1 and arg.
  EXPECT_EQ(argv.size(), 4u);
  EXPECT_EQ(argv[0].ToString(), "before");
  CefCommandLine::ArgumentList args{"before"};
  line->GetArguments(args);
  // An ASSERT, because the next line reads args[1].
  ASSERT_EQ(args.size(), 2u);
  EXPECT_EQ(args[1].ToString(), "arg");
}

TEST(CefCommandLine, CopyIsIndependentAndWritable) {
  CefRefPtr<CefCommandLine> line = FromArgv({"app", "--a=1", "x"});
  CefRefPtr<CefCommandLine> copy = line->Copy();
  EXPECT_TRUE(copy->IsValid());
  EXPECT_FALSE(copy->IsReadOnly());
  copy->AppendSwitchWithValue("a", "2");
  copy->AppendArgument("y");
  EXPECT_EQ(line->GetSwitchValue("a").ToString(), "1");
  EXPECT_EQ(Argv(line), (Strings{"app", "--a=1", "x"}));
  EXPECT_EQ(copy->GetSwitchValue("a").ToString(), "2");
}

// The global command line is state shared by the whole process. Resetting on both sides keeps
// these tests independent of whatever ran before and leaves nothing behind for later ones.
class GlobalCommandLineTest : public ::testing::Test {
 protected:
  void SetUp() override { cef_layer::ResetGlobalCommandLineForTesting(); }
  void TearDown() override { cef_layer::ResetGlobalCommandLineForTesting(); }
};

TEST_F(GlobalCommandLineTest, ReadsTheProcessCommandLineByDefault) {
  std::ifstream in("/proc/self/cmdline", std::ios::binary);
  ASSERT_TRUE(in);
  // Entries in this file are separated by NUL characters, so it is read whole into a std::string,
  // and the first NUL ends the program name. The extra parentheses keep the line from being parsed
  // as a function declaration.
  std::string all((std::istreambuf_iterator<char>(in)),
                  std::istreambuf_iterator<char>());
  std::string program = all.substr(0, all.find('\0'));

  CefRefPtr<CefCommandLine> global = CefCommandLine::GetGlobalCommandLine();
  ASSERT_TRUE(global);
  EXPECT_TRUE(global->IsValid());
  EXPECT_TRUE(global->IsReadOnly());
  EXPECT_EQ(global->GetProgram().ToString(), program);
}

TEST_F(GlobalCommandLineTest, InitialisedFromMainArgsAndReadOnly) {
  const char* argv[] = {"main", "--type=renderer", "url"};
  cef_layer::InitGlobalCommandLine(3, argv);
  CefRefPtr<CefCommandLine> global = CefCommandLine::GetGlobalCommandLine();
  EXPECT_EQ(Argv(global), (Strings{"main", "--type=renderer", "url"}));
  EXPECT_EQ(global->GetSwitchValue("type").ToString(), "renderer");

  // Every change through the read-only handle is ignored.
  global->AppendSwitch("x");
  global->AppendSwitchWithValue("y", "1");
  global->AppendArgument("z");
  global->SetProgram("other");
  global->PrependWrapper("w");
  global->Reset();
  const char* other[] = {"replaced"};
  global->InitFromArgv(1, other);
  global->InitFromString("replaced too");
  // One comparison covers all eight calls above; a single one taking effect would change the list.
  EXPECT_EQ(Argv(global), (Strings{"main", "--type=renderer", "url"}));

  // The writable handle changes what the global one shows.
  CefRefPtr<CefCommandLine> writable = cef_layer::GetWritableGlobalCommandLine();
  EXPECT_FALSE(writable->IsReadOnly());
  writable->AppendSwitch("disable-gpu");
  // Both the handle fetched before the change and a newly fetched one must show it.
  EXPECT_TRUE(global->HasSwitch("disable-gpu"));
  EXPECT_TRUE(CefCommandLine::GetGlobalCommandLine()->HasSwitch("disable-gpu"));

  // A copy of the global command line is the caller's own.
  CefRefPtr<CefCommandLine> copy = global->Copy();
  EXPECT_FALSE(copy->IsReadOnly());
  copy->AppendSwitch("only-in-copy");
  EXPECT_FALSE(global->HasSwitch("only-in-copy"));

  // Initialising again updates handles already given out.
  const char* again[] = {"main2"};
  cef_layer::InitGlobalCommandLine(1, again);
  EXPECT_EQ(Argv(global), (Strings{"main2"}));
}

TEST(CefCommandLine, BadArgvIsTolerated) {
  CefRefPtr<CefCommandLine> line = CefCommandLine::CreateCommandLine();
  line->InitFromArgv(0, nullptr);
  // With no entries at all the program still exists, as an empty string.
  EXPECT_EQ(Argv(line), (Strings{""}));
  const char* argv[] = {"app", nullptr, "--a"};
  line->InitFromArgv(3, argv);
  // The null entry reads as an empty argument, and parsing then moves it behind the switch "--a".
  EXPECT_EQ(Argv(line), (Strings{"app", "--a", ""}));
}

}  // namespace
