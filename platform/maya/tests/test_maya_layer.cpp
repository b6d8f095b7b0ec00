// The OpenMaya stand-in: MString, MStatus, the MEL journal behind
// MGlobal::executeCommand and Python commands in the embedded interpreter.
#include "support/python_test.h"

#include <gtest/gtest.h>
#include <maya/MGlobal.h>
#include <maya/MStatus.h>
#include <maya/MString.h>
#include <maya/testing/MelJournal.h>
#include <pthread.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <filesystem>
#include <iterator>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

using openmaya_testing::JournalEntry;

unsigned long CurrentIdent() { return static_cast<unsigned long>(pthread_self()); }

// ---------------------------------------------------------------- MString

struct WideCase {
  std::wstring wide;
  std::string utf8;
  unsigned int chars;
};

TEST(MString, WideTextIsStoredAsUtf8) {
  const std::vector<WideCase> cases = {
      {L"", "", 0},
      {L"plain", "plain", 5},
      {L"caf\u00e9", "caf\xc3\xa9", 4},
      {L"\u65e5\u672c\u8a9e", "\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e", 3},
      {L"a\U0001F600b", "a\xf0\x9f\x98\x80" "b", 3},
      {L"\U00010348\U0010FFFF", "\xf0\x90\x8d\x88\xf4\x8f\xbf\xbf", 2},
      {L"\u007f\u0080\u07ff\u0800\uffff",
       "\x7f\xc2\x80\xdf\xbf\xe0\xa0\x80\xef\xbf\xbf", 5},
  };
  for (const WideCase& c : cases) {
    SCOPED_TRACE(c.utf8);
    MString text(c.wide.c_str());
    EXPECT_EQ(std::string(text.asUTF8()), c.utf8);
    EXPECT_EQ(std::string(text.asChar()), c.utf8);
    EXPECT_EQ(text.length(), c.utf8.size());
    EXPECT_EQ(text.numChars(), c.chars);
    // Back through the UTF-8 setter: the same string.
    MString again;
    EXPECT_EQ(again.setUTF8(text.asUTF8()), MS::kSuccess);
    EXPECT_TRUE(again == text);
  }
}

TEST(MString, InvalidWideUnitsBecomeReplacementCharacters) {
  const std::string replacement = "\xef\xbf\xbd";
  const wchar_t lone_high[] = {L'x', static_cast<wchar_t>(0xD800), L'y', 0};
  const wchar_t lone_low[] = {static_cast<wchar_t>(0xDC00), 0};
  const wchar_t too_large[] = {static_cast<wchar_t>(0x110000), L'z', 0};
  EXPECT_EQ(std::string(MString(lone_high).asUTF8()), "x" + replacement + "y");
  EXPECT_EQ(std::string(MString(lone_low).asUTF8()), replacement);
  EXPECT_EQ(std::string(MString(too_large).asUTF8()), replacement + "z");
  EXPECT_EQ(MString(static_cast<const wchar_t*>(nullptr)).length(), 0u);
}

TEST(MString, ByteTextIsKeptAsGiven) {
  // Not valid UTF-8: kept byte for byte, each lead byte counted.
  const char bytes[] = "a\xff\xc3\xa9z";
  MString text(bytes);
  EXPECT_EQ(std::string(text.asChar()), std::string(bytes));
  EXPECT_EQ(text.length(), 5u);
  EXPECT_EQ(text.numChars(), 4u);

  MString counted("abc\0def", 7);
  EXPECT_EQ(counted.length(), 7u);
  EXPECT_EQ(std::string(counted.asChar(), counted.length()), std::string("abc\0def", 7));
  EXPECT_EQ(MString("abc", -1).length(), 0u);
  EXPECT_EQ(MString(static_cast<const char*>(nullptr)).length(), 0u);
  EXPECT_EQ(MString(static_cast<const char*>(nullptr), 3).length(), 0u);
}

TEST(MString, CopyAssignAppendAndCompare) {
  MString original("left");
  MString copy(original);
  copy += MString(" right");
  copy += " \xf0\x9f\x98\x80";
  copy += static_cast<const char*>(nullptr);
  EXPECT_TRUE(original == "left");
  EXPECT_TRUE(copy == "left right \xf0\x9f\x98\x80");
  EXPECT_EQ(copy.numChars(), 12u);
  EXPECT_TRUE(copy != original);
  EXPECT_TRUE(copy != "left right");

  MString assigned;
  assigned = copy;
  EXPECT_TRUE(assigned == copy);
  assigned = "other";
  EXPECT_TRUE(assigned == MString("other"));
  EXPECT_TRUE(copy == "left right \xf0\x9f\x98\x80");

  MString self("self");
  MString& alias = self;
  self = alias;
  EXPECT_TRUE(self == "self");
  self += alias;
  EXPECT_TRUE(self == "selfself");

  EXPECT_TRUE(MString() == "");
  EXPECT_TRUE(MString() == static_cast<const char*>(nullptr));
}

TEST(MString, NullInputToSettersClearsAndReportsInvalidParameter) {
  MString text("something");
  EXPECT_EQ(text.set(nullptr), MS::kInvalidParameter);
  EXPECT_EQ(text.length(), 0u);
  text = "again";
  EXPECT_EQ(text.setUTF8(nullptr), MS::kInvalidParameter);
  EXPECT_STREQ(text.asUTF8(), "");
  EXPECT_EQ(text.set("set"), MS::kSuccess);
  EXPECT_STREQ(text.asChar(), "set");
}

// ---------------------------------------------------------------- MStatus

TEST(MStatus, CodesConvertAndCompare) {
  const MStatus::MStatusCode codes[] = {
      MStatus::kSuccess,         MStatus::kFailure,          MStatus::kInsufficientMemory,
      MStatus::kInvalidParameter, MStatus::kLicenseFailure,  MStatus::kUnknownParameter,
      MStatus::kNotImplemented,  MStatus::kNotFound,         MStatus::kEndOfFile};
  for (int i = 0; i < 9; ++i) EXPECT_EQ(static_cast<int>(codes[i]), i);

  for (MStatus::MStatusCode code : codes) {
    SCOPED_TRACE(static_cast<int>(code));
    MStatus status(code);
    const bool success = code == MS::kSuccess;
    EXPECT_EQ(static_cast<bool>(status), success);
    EXPECT_EQ(status.error(), !success);
    EXPECT_EQ(status.statusCode(), code);
    EXPECT_TRUE(status == code);
    EXPECT_TRUE(code == status);
    EXPECT_EQ(status.errorString().length() == 0, success);
    MStatus copy = status;
    EXPECT_TRUE(copy == status);
    copy.clear();
    EXPECT_TRUE(copy == MS::kSuccess);
    EXPECT_EQ(copy != status, !success);
  }
  EXPECT_TRUE(MStatus() == MS::kSuccess);
}

// ----------------------------------------------------------- MEL journal

class MelJournal : public ::testing::Test {
 protected:
  void SetUp() override {
    openmaya_testing::ClearMelJournal();
    openmaya_testing::ClearMelFailures();
  }
  void TearDown() override {
    openmaya_testing::ClearMelFailures();
    openmaya_testing::ClearMelJournal();
  }
};

TEST_F(MelJournal, RecordsTextFlagsAndCallingThread) {
  struct Call {
    const char* text;
    bool display;
    bool undo;
  };
  const Call calls[] = {{"sphere", false, false},
                        {"select -cl", true, false},
                        {"undoInfo -st true", false, true},
                        {"print \"both\"", true, true},
                        {"", false, false}};
  for (const Call& call : calls)
    EXPECT_EQ(MGlobal::executeCommand(call.text, call.display, call.undo), MS::kSuccess);
  EXPECT_EQ(MGlobal::executeCommand("defaults"), MS::kSuccess);

  const std::vector<JournalEntry> journal = openmaya_testing::MelJournal();
  ASSERT_EQ(journal.size(), 6u);
  for (std::size_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(calls[i].text);
    EXPECT_EQ(journal[i].command, calls[i].text);
    EXPECT_EQ(journal[i].displayEnabled, calls[i].display);
    EXPECT_EQ(journal[i].undoEnabled, calls[i].undo);
  }
  EXPECT_EQ(journal[5].command, "defaults");
  EXPECT_FALSE(journal[5].displayEnabled);
  EXPECT_FALSE(journal[5].undoEnabled);
  for (const JournalEntry& entry : journal) {
    EXPECT_EQ(entry.thread, std::this_thread::get_id());
    EXPECT_EQ(entry.threadIdent, CurrentIdent());
    EXPECT_FALSE(entry.failed);
  }

  openmaya_testing::ClearMelJournal();
  EXPECT_TRUE(openmaya_testing::MelJournal().empty());
}

TEST_F(MelJournal, KeepsUtf8TextIntact) {
  const std::string utf8 =
      "print(\"\xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80 \xf0\x90\x8d\x88 \xc3\xa9\");";
  MGlobal::executeCommand(MString(utf8.c_str()));
  MString wide(L"print(\"\u65e5\u672c \U0001F600 \U00010348 \u00e9\");");
  MGlobal::executeCommand(wide);
  MString set;
  set.setUTF8(utf8.c_str());
  MGlobal::executeCommand(set);

  const std::vector<JournalEntry> journal = openmaya_testing::MelJournal();
  ASSERT_EQ(journal.size(), 3u);
  for (const JournalEntry& entry : journal) EXPECT_EQ(entry.command, utf8);
}

TEST_F(MelJournal, KeepsEachThreadsOrderAndRecordsTheThread) {
  constexpr int kThreads = 4;
  constexpr int kCommands = 250;
  std::vector<std::thread::id> ids(kThreads);
  std::vector<unsigned long> idents(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &ids, &idents] {
      ids[t] = std::this_thread::get_id();
      idents[t] = CurrentIdent();
      for (int i = 0; i < kCommands; ++i)
        MGlobal::executeCommand(
            MString(("thread" + std::to_string(t) + " " + std::to_string(i)).c_str()),
            t % 2 == 0, i % 2 == 0);
    });
  }
  for (std::thread& thread : threads) thread.join();

  const std::vector<JournalEntry> journal = openmaya_testing::MelJournal();
  ASSERT_EQ(journal.size(), static_cast<std::size_t>(kThreads * kCommands));
  std::vector<int> next(kThreads, 0);
  for (const JournalEntry& entry : journal) {
    int t = -1;
    int i = -1;
    ASSERT_EQ(std::sscanf(entry.command.c_str(), "thread%d %d", &t, &i), 2) << entry.command;
    ASSERT_GE(t, 0);
    ASSERT_LT(t, kThreads);
    EXPECT_EQ(i, next[t]) << "out of order for thread " << t;
    next[t] = i + 1;
    EXPECT_EQ(entry.thread, ids[t]);
    EXPECT_EQ(entry.threadIdent, idents[t]);
    EXPECT_EQ(entry.displayEnabled, t % 2 == 0);
    EXPECT_EQ(entry.undoEnabled, i % 2 == 0);
  }
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(next[t], kCommands);
}

TEST_F(MelJournal, CommandsInSequenceAcrossThreadsKeepThatSequence) {
  // Each thread starts after the previous one has finished: the journal
  // must show the same sequence.
  for (int t = 0; t < 5; ++t)
    std::thread([t] { MGlobal::executeCommand(MString(std::to_string(t).c_str())); }).join();
  const std::vector<JournalEntry> journal = openmaya_testing::MelJournal();
  ASSERT_EQ(journal.size(), 5u);
  for (int t = 0; t < 5; ++t) {
    EXPECT_EQ(journal[t].command, std::to_string(t));
    EXPECT_NE(journal[t].thread, std::this_thread::get_id());
  }
}

TEST_F(MelJournal, FailNextFailsExactlyThatManyCommands) {
  openmaya_testing::FailNextMelCommands(2);
  EXPECT_EQ(MGlobal::executeCommand("one"), MS::kFailure);
  EXPECT_EQ(MGlobal::executeCommand("two", true, true), MS::kFailure);
  EXPECT_EQ(MGlobal::executeCommand("three"), MS::kSuccess);
  openmaya_testing::FailNextMelCommands(1);
  openmaya_testing::FailNextMelCommands(0);  // cancels
  EXPECT_EQ(MGlobal::executeCommand("four"), MS::kSuccess);
  openmaya_testing::FailNextMelCommands(-3);  // treated as 0
  EXPECT_EQ(MGlobal::executeCommand("five"), MS::kSuccess);

  const std::vector<JournalEntry> journal = openmaya_testing::MelJournal();
  ASSERT_EQ(journal.size(), 5u);
  const bool failed[] = {true, true, false, false, false};
  for (int i = 0; i < 5; ++i) EXPECT_EQ(journal[i].failed, failed[i]) << journal[i].command;
  EXPECT_TRUE(journal[1].displayEnabled && journal[1].undoEnabled);
}

TEST_F(MelJournal, FailCommandMatchesExactTextUntilCleared) {
  openmaya_testing::FailMelCommand("deleteUI zarvelPanel");
  openmaya_testing::FailMelCommand("\xf0\x9f\x98\x80");
  struct Case {
    const char* text;
    bool fails;
  };
  const Case cases[] = {{"deleteUI zarvelPanel", true},  {"deleteUI zarvelPanel ", false},
                        {"deleteUI zarvelpanel", false}, {"deleteUI", false},
                        {"deleteUI zarvelPanel", true},  {"\xf0\x9f\x98\x80", true},
                        {"", false}};
  for (const Case& c : cases)
    EXPECT_EQ(MGlobal::executeCommand(c.text) == MS::kFailure, c.fails) << c.text;
  openmaya_testing::ClearMelFailures();
  EXPECT_EQ(MGlobal::executeCommand("deleteUI zarvelPanel"), MS::kSuccess);

  const std::vector<JournalEntry> journal = openmaya_testing::MelJournal();
  ASSERT_EQ(journal.size(), std::size(cases) + 1);
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(journal[i].command, cases[i].text);
    EXPECT_EQ(journal[i].failed, cases[i].fails) << cases[i].text;
  }
  EXPECT_FALSE(journal.back().failed);
}

TEST_F(MelJournal, BothSwitchesTogether) {
  openmaya_testing::FailMelCommand("bad");
  openmaya_testing::FailNextMelCommands(1);
  EXPECT_EQ(MGlobal::executeCommand("good"), MS::kFailure);  // used up the count
  EXPECT_EQ(MGlobal::executeCommand("good"), MS::kSuccess);
  EXPECT_EQ(MGlobal::executeCommand("bad"), MS::kFailure);
}

TEST_F(MelJournal, WaitForSeesCommandsFromOtherThreads) {
  EXPECT_FALSE(openmaya_testing::WaitForMelJournal(1, 0));
  EXPECT_TRUE(openmaya_testing::WaitForMelJournal(0, 0));
  std::thread producer([] {
    for (int i = 0; i < 3; ++i) MGlobal::executeCommand("late");
  });
  EXPECT_TRUE(openmaya_testing::WaitForMelJournal(3, 60000));
  producer.join();
  EXPECT_EQ(openmaya_testing::MelJournal().size(), 3u);
}

// -------------------------------------------------------- Python commands

// Starts the interpreter once, then lets go of the GIL, so that no thread
// holds it between calls, as in the host application when idle.
void EnsurePython() {
  static std::once_flag once;
  std::call_once(once, [] { zarvel_test::StartPython(); });
}

// str() of a global of __main__, or nothing when it is unset.
std::optional<std::string> MainGlobal(const char* name) {
  PyGILState_STATE gil = PyGILState_Ensure();
  std::optional<std::string> result;
  PyObject* globals = PyModule_GetDict(PyImport_AddModule("__main__"));
  PyObject* value = PyDict_GetItemString(globals, name);  // borrowed
  if (value) {
    PyObject* text = PyObject_Str(value);
    std::string utf8;
    if (zarvel_test::Utf8Of(text, &utf8)) result = utf8;
    Py_XDECREF(text);
  }
  PyErr_Clear();
  PyGILState_Release(gil);
  return result;
}

bool PythonErrorPending() {
  PyGILState_STATE gil = PyGILState_Ensure();
  bool pending = PyErr_Occurred() != nullptr;
  PyGILState_Release(gil);
  return pending;
}

class PythonCommand : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { EnsurePython(); }

  // Runs `source` with sys.stderr captured; returns what was written.
  static std::string CapturedStderr(const char* source, MStatus* status) {
    EXPECT_TRUE(MGlobal::executePythonCommand(
        "import sys\n"
        "_zv_saved_stderr = sys.stderr\n"
        "sys.stderr = zv_text_buffer()\n"));
    *status = MGlobal::executePythonCommand(source);
    EXPECT_TRUE(MGlobal::executePythonCommand(
        "_zv_captured = sys.stderr.getvalue()\n"
        "sys.stderr = _zv_saved_stderr\n"));
    return MainGlobal("_zv_captured").value_or("<nothing captured>");
  }
};

TEST_F(PythonCommand, RunsInMainAndKeepsItsGlobals) {
  EXPECT_EQ(MGlobal::executePythonCommand("zv_counter = 41\nzv_name = __name__"),
            MS::kSuccess);
  EXPECT_EQ(MGlobal::executePythonCommand("zv_counter += 1", true, true), MS::kSuccess);
  EXPECT_EQ(MainGlobal("zv_counter"), std::optional<std::string>("42"));
  EXPECT_EQ(MainGlobal("zv_name"), std::optional<std::string>("__main__"));
  // Statements, not an expression: definitions and loops are fine.
  EXPECT_TRUE(MGlobal::executePythonCommand(
      "def zv_square(x):\n"
      "    return x * x\n"
      "zv_sum = 0\n"
      "for i in range(4):\n"
      "    zv_sum += zv_square(i)\n"));
  EXPECT_EQ(MainGlobal("zv_sum"), std::optional<std::string>("14"));
  // Nothing goes into the MEL journal.
  openmaya_testing::ClearMelJournal();
  MGlobal::executePythonCommand("pass");
  EXPECT_TRUE(openmaya_testing::MelJournal().empty());
}

TEST_F(PythonCommand, Utf8SourceReachesPythonIntact) {
  MString source(L"zv_text = '\u65e5\u672c \U0001F600'\nzv_len = len(zv_text)");
  EXPECT_TRUE(MGlobal::executePythonCommand(source));
  // Python 2's str literal holds the UTF-8 bytes, Python 3's the characters.
  EXPECT_EQ(MainGlobal("zv_len"),
            std::optional<std::string>(zarvel_test::kPython2 ? "11" : "4"));
  EXPECT_EQ(MainGlobal("zv_text"),
            std::optional<std::string>("\xe6\x97\xa5\xe6\x9c\xac \xf0\x9f\x98\x80"));
}

TEST_F(PythonCommand, RunsFromAThreadThatDoesNotHoldTheGil) {
  unsigned long ident = 0;
  MStatus status = MS::kFailure;
  std::thread worker([&] {
    ident = CurrentIdent();
    status = MGlobal::executePythonCommand(
        "zv_worker_ident = zv_thread_ident()");
  });
  worker.join();
  EXPECT_EQ(status, MS::kSuccess);
  EXPECT_EQ(MainGlobal("zv_worker_ident"), std::optional<std::string>(std::to_string(ident)));
}

TEST_F(PythonCommand, RunsWhenTheCallerAlreadyHoldsTheGil) {
  PyGILState_STATE gil = PyGILState_Ensure();
  MStatus status = MGlobal::executePythonCommand("zv_nested = 'ok'");
  EXPECT_TRUE(zarvel_test::HoldsLock());  // still held after the call
  PyGILState_Release(gil);
  EXPECT_EQ(status, MS::kSuccess);
  EXPECT_EQ(MainGlobal("zv_nested"), std::optional<std::string>("ok"));
}

TEST_F(PythonCommand, ManyThreadsAtOnce) {
  ASSERT_TRUE(MGlobal::executePythonCommand("zv_items = []"));
  constexpr int kThreads = 4;
  constexpr int kCalls = 50;
  std::vector<int> failures(kThreads, 0);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([t, &failures] {
      for (int i = 0; i < kCalls; ++i)
        if (!MGlobal::executePythonCommand(
                MString(("zv_items.append(" + std::to_string(t) + ")").c_str())))
          ++failures[t];
    });
  for (std::thread& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0);
  ASSERT_TRUE(MGlobal::executePythonCommand(
      "zv_counts = sorted(zv_items.count(t) for t in range(4))"));
  EXPECT_EQ(MainGlobal("zv_counts"), std::optional<std::string>("[50, 50, 50, 50]"));
}

struct FailingSource {
  const char* name;
  const char* source;
  std::vector<std::string> printed;
};

TEST_F(PythonCommand, ExceptionFailsPrintsTracebackAndNextCallWorks) {
  const std::vector<FailingSource> cases = {
      {"raise",
       "def zv_fail():\n"
       "    raise ValueError('zv boom')\n"
       "zv_fail()\n",
       {"Traceback (most recent call last)", "in zv_fail", "ValueError: zv boom"}},
      {"syntax", "def (:\n", {"SyntaxError"}},
      {"name", "zv_undefined_name + 1", {"Traceback", "NameError", "zv_undefined_name"}},
      {"exit", "raise SystemExit(3)", {"Traceback", "SystemExit: 3"}},
      // ModuleNotFoundError came with Python 3.6.
      {"import", "import zv_no_such_module",
       {zarvel_test::kPython2 ? "ImportError" : "ModuleNotFoundError",
        "zv_no_such_module"}},
  };
  for (const FailingSource& c : cases) {
    SCOPED_TRACE(c.name);
    MStatus status;
    const std::string printed = CapturedStderr(c.source, &status);
    EXPECT_EQ(status, MS::kFailure);
    for (const std::string& expected : c.printed)
      EXPECT_NE(printed.find(expected), std::string::npos)
          << "missing \"" << expected << "\" in:\n" << printed;
    EXPECT_FALSE(PythonErrorPending());
    EXPECT_EQ(MGlobal::executePythonCommand(
                  (std::string("zv_after = '") + c.name + "'").c_str()),
              MS::kSuccess);
    EXPECT_EQ(MainGlobal("zv_after"), std::optional<std::string>(c.name));
  }
}

TEST_F(PythonCommand, GlobalsSetBeforeAnExceptionStay) {
  MStatus status;
  CapturedStderr("zv_partial = 1\nraise RuntimeError('after')\nzv_partial = 2", &status);
  EXPECT_EQ(status, MS::kFailure);
  EXPECT_EQ(MainGlobal("zv_partial"), std::optional<std::string>("1"));
}

// Runs in a fresh process (the death-test child) where no interpreter has
// been started.
TEST(PythonCommandWithoutInterpreter, FailsWithAMessage) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        if (Py_IsInitialized()) std::_Exit(2);
        const bool ok = MGlobal::executePythonCommand("zv = 1");
        std::_Exit(ok ? 1 : 0);
      },
      ::testing::ExitedWithCode(0), "no Python interpreter is running");
}

// ---------------------------------------- one journal for every module

TEST_F(PythonCommand, TheJournalModuleSharesThisProcesssJournal) {
  const std::filesystem::path python_dir = std::filesystem::path(ZARVEL_BINARY_DIR) / "python";
  ASSERT_TRUE(std::filesystem::exists(python_dir / "openmaya_journal.so"))
      << "build the openmaya_journal target first";
  openmaya_testing::ClearMelJournal();
  openmaya_testing::ClearMelFailures();

  const MString path_command(
      ("import sys\nsys.path.insert(0, " + std::string("'") + python_dir.string() + "')\n"
       "import openmaya_journal")
          .c_str());
  ASSERT_TRUE(MGlobal::executePythonCommand(path_command));

  // C++ writes, Python reads.
  MGlobal::executeCommand("from C++ \xf0\x9f\x98\x80", true, false);
  ASSERT_TRUE(MGlobal::executePythonCommand(
      "zv_seen = [tuple(e) for e in openmaya_journal.entries()]\n"
      "zv_same_thread = zv_seen[0][3] == zv_thread_ident()\n"
      "zv_seen_text = zv_seen[0][0]\n"
      "zv_seen_flags = (zv_seen[0][1], zv_seen[0][2], openmaya_journal.entries()[0].failed)"));
  EXPECT_EQ(MainGlobal("zv_seen_text"), std::optional<std::string>("from C++ \xf0\x9f\x98\x80"));
  EXPECT_EQ(MainGlobal("zv_same_thread"), std::optional<std::string>("True"));
  EXPECT_EQ(MainGlobal("zv_seen_flags"), std::optional<std::string>("(True, False, False)"));

  // Python writes and sets a switch, C++ reads.
  ASSERT_TRUE(MGlobal::executePythonCommand(
      "openmaya_journal.fail_command('zv refused')\n"
      "zv_results = (openmaya_journal.execute_command('zv refused', undo=True),\n"
      "              openmaya_journal.execute_command('zv fine'))"));
  EXPECT_EQ(MainGlobal("zv_results"), std::optional<std::string>("(False, True)"));
  std::vector<JournalEntry> journal = openmaya_testing::MelJournal();
  ASSERT_EQ(journal.size(), 3u);
  EXPECT_EQ(journal[1].command, "zv refused");
  EXPECT_TRUE(journal[1].failed && journal[1].undoEnabled);
  EXPECT_EQ(journal[2].command, "zv fine");
  EXPECT_FALSE(journal[2].failed);

  ASSERT_TRUE(MGlobal::executePythonCommand(
      "openmaya_journal.clear()\nopenmaya_journal.clear_failures()"));
  EXPECT_TRUE(openmaya_testing::MelJournal().empty());
  EXPECT_EQ(MGlobal::executeCommand("zv refused"), MS::kSuccess);
  openmaya_testing::ClearMelJournal();
}

}  // namespace
