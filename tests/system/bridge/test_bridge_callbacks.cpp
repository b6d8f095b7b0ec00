// The Python callback registry: ids, invocation on the main thread, the
// conversion of list elements into arguments, errors and reference counts.
#include "support/bridge_host.h"

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using bridge_test::BridgeHost;
using bridge_test::CallOnMain;
using bridge_test::EmitFromOtherThread;
using bridge_test::PythonInt;
using bridge_test::PythonRepr;
using bridge_test::PythonStderrCapture;
using bridge_test::RunPython;

::testing::Environment* const host_environment =
    ::testing::AddGlobalTestEnvironment(new bridge_test::BridgeHostEnvironment);

// Copies of a List share one reference-counted object, so a lambda that captures a List by value
// keeps it alive until the call has run on the other thread.
typedef CefRefPtr<CefListValue> List;

List NewList() { return CefListValue::Create(); }

List IntList(int value) {
  List list = NewList();
  list->SetInt(0, value);
  return list;
}

// The expression is pasted into Python source, so it can be a name, a literal or a constructor
// call. The cast narrows the id to the int that the signal and slot take; an id above INT_MAX
// would come out negative, 4294967295 as -1.
int Register(const std::string& expression) {
  return static_cast<int>(PythonInt("bridge_register(" + expression + ")"));
}

// Converts `list` into a tuple of `slot_count` slot_count (the list's size when
// negative) and stores it in __main__ as `converted`.
void ConvertToMain(List list, Py_ssize_t slot_count = -1) {
  // Held to the end of the function, since nearly every step below is a call into the Python C
  // API.
  GilGuard gil;
  // A null list is usable only with an explicit slot_count, because the default reads the list's
  // size.
  if (slot_count < 0)
    slot_count = static_cast<Py_ssize_t>(list->GetSize());
  PyObject* tuple = PyTuple_New(slot_count);
  // ASSERT_NE leaves the function with a plain return, which compiles only in a function returning
  // void. That is why ConvertedRepr fetches its text in a separate step.
  ASSERT_NE(tuple, nullptr);
  FillPyTupleFromList(list, tuple);
  EXPECT_EQ(PyErr_Occurred(), nullptr);
  // PyTuple_New leaves its slots NULL. One that the conversion skipped would break later Python
  // code that reads the tuple, so each slot is checked here.
  for (Py_ssize_t i = 0; i < slot_count; ++i)
    EXPECT_NE(PyTuple_GET_ITEM(tuple, i), nullptr) << "slot " << i;
  // Both calls return borrowed references, so neither result is released.
  PyObject* main_dict = PyModule_GetDict(PyImport_AddModule("__main__"));
  PyDict_SetItemString(main_dict, "converted", tuple);
  // The dictionary took its own reference, so dropping this one leaves `converted` as the holder
  // of the tuple.
  Py_DECREF(tuple);
}

std::string ConvertedRepr(List list, Py_ssize_t slot_count = -1) {
  ConvertToMain(list, slot_count);
  return PythonRepr("converted");
}

// Calls the slot on the main thread with the interpreter lock held around
// it, so that an exception the slot failed to clear would still be seen.
void CallOnMainExpectingNoPendingError(int callback_id, List list) {
  BridgeHost::Get().RunOnMain([callback_id, list] {
    GilGuard gil;
    MayaBridgeSingleton::instance()->execute_python_callback(
        callback_id, CefListValueWrapper(list));
    EXPECT_EQ(PyErr_Occurred(), nullptr);
    // Clears a leaked exception after reporting it, so that it fails this check and does not
    // surface in some later, unrelated Python call.
    PyErr_Clear();
  });
}

// SetUp gives each test an empty `calls` list, but the singleton with its entries and id counter
// lives on from test to test. Tests on this fixture therefore compare ids and entry counts with
// values read beforehand, and unregister what they added.
class Callbacks : public ::testing::Test {
 protected:
  void SetUp() override {
    BridgeHost::Get();
    RunPython(
        "import gc, sys, threading, weakref\n"
        "calls = []\n"
        "def record(*args):\n"
        "    calls.append(args)\n"
        "def forget_last_error():\n"
        "    for name in ('last_type', 'last_value', 'last_traceback', 'last_exc'):\n"
        "        if hasattr(sys, name):\n"
        "            delattr(sys, name)\n"
        "    gc.collect()\n");
  }
};

// ---------------------------------------------------------------------------
// The interpreter lock

TEST_F(Callbacks, GilGuardTakesTheLockOnAnyThreadAndNests) {
  // Each flag starts as the opposite of what is expected, so a thread body that did not run would
  // fail the checks. The flags are read after join, which makes the plain variables sufficient.
  bool held_outer = false, held_inner = false, held_after_inner = false,
       held_after = true, locked = false;
  std::thread plain([&] {
    {
      GilGuard outer;
      locked = outer.locked();
      held_outer = zarvel_test::HoldsLock();
      {
        // Taking the lock again on the same thread must not deadlock, and the end of this inner
        // scope must not release the lock that `outer` still needs.
        GilGuard inner;
        held_inner = zarvel_test::HoldsLock();
      }
      held_after_inner = zarvel_test::HoldsLock();
    }
    held_after = zarvel_test::HoldsLock();
  });
  plain.join();
  EXPECT_TRUE(locked);
  EXPECT_TRUE(held_outer);
  EXPECT_TRUE(held_inner);
  EXPECT_TRUE(held_after_inner);
  EXPECT_FALSE(held_after);
}

// ---------------------------------------------------------------------------
// Conversion

TEST_F(Callbacks, PageExampleBecomesNestedTuples) {
  // The lists are built from the inside out, each filled before it is placed in its parent. The
  // expected text has (3,) because Python writes a one-element tuple with a trailing comma.
  List inner = NewList();
  inner->SetInt(0, 3);
  List middle = NewList();
  middle->SetInt(0, 2);
  middle->SetList(1, inner);
  List list = NewList();
  list->SetInt(0, 1);
  list->SetString(1, "a");
  list->SetBool(2, true);
  list->SetList(3, middle);
  EXPECT_EQ(ConvertedRepr(list), "(1, 'a', True, (2, (3,)))");
}

// Each case fills a fresh list and compares the repr of the resulting tuple, which shows type as
// well as value: True differs from 1, and 2.0 from 2.
TEST_F(Callbacks, EveryElementTypeBecomesAnObject) {
  struct Case {
    const char* name;
    std::function<void(List)> fill;
    const char* expected;
  };
  const Case cases[] = {
      {"text outside ASCII and beyond the BMP",
       [](List l) {
         l->SetString(0, "caf\xC3\xA9");
         l->SetString(1, "\xE6\x97\xA5\xE6\x9C\xAC");
         l->SetString(2, "\xF0\x9F\x98\x80");
       },
       // Python 2's str holds the UTF-8 bytes.
       zarvel_test::kPython2
           ? "('caf\\xc3\\xa9', '\\xe6\\x97\\xa5\\xe6\\x9c\\xac', "
             "'\\xf0\\x9f\\x98\\x80')"
           : "('caf\xC3\xA9', '\xE6\x97\xA5\xE6\x9C\xAC', '\xF0\x9F\x98\x80')"},
      {"text ends at its first NUL",
       [](List l) {
         // The explicit lengths keep the NUL inside the std::string; built from the bare literal
         // it would already end there. The conversion then cuts "a\0b" to 'a' and "\0x" to ''.
         l->SetString(0, CefString(std::string("a\0b", 3)));
         l->SetString(1, CefString(std::string("\0x", 2)));
         l->SetString(2, "");
       },
       "('a', '', '')"},
      {"32-bit integers keep their value",
       [](List l) {
         l->SetInt(0, INT_MIN);
         l->SetInt(1, -1);
         l->SetInt(2, 0);
         l->SetInt(3, INT_MAX);
       },
       "(-2147483648, -1, 0, 2147483647)"},
      {"booleans",
       [](List l) {
         l->SetBool(0, false);
         l->SetBool(1, true);
       },
       "(False, True)"},
      {"doubles become floats",
       [](List l) {
         l->SetDouble(0, 1.5);
         l->SetDouble(1, -0.25);
         l->SetDouble(2, 2.0);
       },
       "(1.5, -0.25, 2.0)"},
      {"null, binary and dictionary become None",
       [](List l) {
         l->SetNull(0);
         l->SetBinary(1, CefBinaryValue::Create("xy", 2));
         CefRefPtr<CefDictionaryValue> dict = CefDictionaryValue::Create();
         dict->SetInt("k", 1);
         l->SetDictionary(2, dict);
       },
       "(None, None, None)"},
      {"gaps left by skipped elements are None",
       [](List l) {
         // SetSize(3) creates elements 0 and 1 without a value, and only element 2 is set. The
         // first two must still fill their slots with None.
         l->SetSize(3);
         l->SetInt(2, 5);
       },
       "(None, None, 5)"},
      {"empty and nested empty lists",
       [](List l) {
         l->SetList(0, NewList());
         List holder = NewList();
         holder->SetList(0, NewList());
         holder->SetNull(1);
         l->SetList(1, holder);
       },
       "((), ((), None))"},
      {"no elements", [](List) {}, "()"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    List list = NewList();
    c.fill(list);
    EXPECT_EQ(ConvertedRepr(list), c.expected);
  }
  // A character beyond the BMP is one character, not a surrogate pair (on
  // Python 2 its four UTF-8 bytes).
  List emoji = NewList();
  // The character is the four UTF-8 bytes F0 9F 98 80, hence a length of 4 where str holds bytes
  // and 1 where it holds characters.
  emoji->SetString(0, "\xF0\x9F\x98\x80");
  ConvertToMain(emoji);
  EXPECT_EQ(PythonInt("len(converted[0])"), zarvel_test::kPython2 ? 4 : 1);
  EXPECT_EQ(PythonRepr("type(converted[0]).__name__"), "'str'");
}

TEST_F(Callbacks, EverySlotHoldsAnObjectWhateverTheSizes) {
  List two = NewList();
  two->SetInt(0, 1);
  two->SetInt(1, 2);
  // With two elements and four slots the spare slots get None; with one slot the second element is
  // dropped. A null list counts as having no elements, so both of its slots get None.
  EXPECT_EQ(ConvertedRepr(two, 4), "(1, 2, None, None)");
  EXPECT_EQ(ConvertedRepr(two, 1), "(1,)");
  EXPECT_EQ(ConvertedRepr(List(), 2), "(None, None)");

  // A target that is not a tuple is left alone.
  GilGuard gil;
  // The list must stay at size 0 and no exception may be pending, which shows that the function
  // returns early instead of raising. A null target is treated the same way.
  PyObject* not_a_tuple = PyList_New(0);
  FillPyTupleFromList(two, not_a_tuple);
  EXPECT_EQ(PyList_GET_SIZE(not_a_tuple), 0);
  Py_DECREF(not_a_tuple);
  FillPyTupleFromList(two, nullptr);
  EXPECT_EQ(PyErr_Occurred(), nullptr);
}

TEST_F(Callbacks, DeepNestingConvertsCompletely) {
  // 3000 levels exceed Python's usual recursion limit of 1000. That is why the result is walked
  // with a loop instead of being compared through repr, which recurses.
  const int depth = 3000;
  List root = NewList();
  List level = root;
  for (int d = 0; d < depth; ++d) {
    level->SetList(0, NewList());
    level = level->GetList(0);  // shares the parent's storage
  }
  level->SetInt(0, 42);
  ConvertToMain(root);
  RunPython(
      "level, depth = converted, 0\n"
      "while isinstance(level, tuple):\n"
      "    level, depth = level[0], depth + 1\n");
  // The root and the 3000 lists below it each become a tuple, so the loop peels off 3001 tuples
  // before it reaches 42.
  EXPECT_EQ(PythonInt("depth"), depth + 1);
  EXPECT_EQ(PythonInt("level"), 42);
  RunPython("del converted, level");
}

// ---------------------------------------------------------------------------
// Ids

// Runs `scenario` and ends the process with 0 when it reports no problem.
// Used inside death tests, whose child is a fresh process with a fresh
// singleton.
void RunInFreshProcess(std::string (*scenario)()) {
  const std::string problems = scenario();
  std::fputs(problems.c_str(), stderr);
  std::fflush(stderr);
  // _exit skips static destructors and exit handlers, so tearing down Qt or the interpreter cannot
  // change the status that the parent checks.
  _exit(problems.empty() ? 0 : 1);
}

// Expects a local string named `problems`. A failed condition appends its own source text and the
// scenario carries on, so one run reports all failures; the exit status then carries the result to
// the parent process.
#define CHECK_IN_CHILD(condition) \
  if (!(condition))               \
    problems += "failed: " #condition "\n";

// The registrations return 0 and 1, holding two references to f. Removing 0 leaves one, and the
// next registration returns 2. The repeated removal of 0 changes nothing, so after id 3 the
// entries 1, 2 and 3 remain, with three references.
std::string IdsCountFromZero() {
  std::string problems;
  BridgeHost::Get();
  RunPython("import sys\ndef f(*args): pass\nbase = sys.getrefcount(f)\n");
  CHECK_IN_CHILD(PythonInt("bridge_register(f)") == 0);
  CHECK_IN_CHILD(PythonInt("bridge_register(f)") == 1);  // same object again
  CHECK_IN_CHILD(PythonInt("sys.getrefcount(f) - base") == 2);
  RunPython("bridge_unregister(0)");
  CHECK_IN_CHILD(PythonInt("bridge_register(f)") == 2);  // 0 is not reused
  RunPython("bridge_unregister(0)");                      // a second time
  CHECK_IN_CHILD(PythonInt("bridge_register(f)") == 3);
  CHECK_IN_CHILD(PythonInt("sys.getrefcount(f) - base") == 3);
  CHECK_IN_CHILD(MayaBridgeSingletonPeer::CallbackCount() == 3);
  return problems;
}

// The slot takes an int, and -1 converted to 32-bit unsigned is 4294967295, the id given to g.
// `other` occupies id 0 beforehand for two reasons: it would record a call that went astray, and
// it makes the wrapped counter step over 0 and hand out 1.
std::string MinusOneFindsTheLastId() {
  std::string problems;
  BridgeHost::Get();
  RunPython(
      "got, wrong = [], []\n"
      "def g(*args): got.append(args)\n"
      "def other(*args): wrong.append(args)\n");
  CHECK_IN_CHILD(PythonInt("bridge_register(other)") == 0);
  MayaBridgeSingletonPeer::SetNextCallbackId(4294967295u);
  CHECK_IN_CHILD(PythonInt("bridge_register(g)") == 4294967295LL);
  CallOnMain(-1, IntList(7));
  CallOnMain(2147483647, IntList(8));  // not handed out: nothing
  CHECK_IN_CHILD(PythonRepr("got") == "[(7,)]");
  CHECK_IN_CHILD(PythonRepr("wrong") == "[]");
  // The counter wraps past ids still in use.
  CHECK_IN_CHILD(PythonInt("bridge_register(g)") == 1);
  return problems;
}

TEST(CallbackIds, CountFromZeroInAFreshProcessAndAreNeverReused) {
  // The threadsafe style starts the program anew for the child instead of only forking, so ids
  // registered by earlier tests do not shift the counter.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RunInFreshProcess(&IdsCountFromZero),
              ::testing::ExitedWithCode(0), "");
}

TEST(CallbackIds, MinusOneLooksUpTheLargestUnsignedId) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RunInFreshProcess(&MinusOneFindsTheLastId),
              ::testing::ExitedWithCode(0), "");
}

// Earlier tests may have used up ids, so only the distances are checked. The second id is given
// back before the third registration, which must still move on by one.
TEST_F(Callbacks, IdsFollowEachOtherAndNeverComeBack) {
  const int first = Register("record");
  const int second = Register("record");
  EXPECT_EQ(second, first + 1);
  RunPython("bridge_unregister(" + std::to_string(second) + ")");
  const int third = Register("record");
  EXPECT_EQ(third, second + 1);
  RunPython("bridge_unregister(" + std::to_string(first) + ")\n"
            "bridge_unregister(" + std::to_string(third) + ")");
}

// ---------------------------------------------------------------------------
// Calls that find nothing to call

TEST_F(Callbacks, UnregisteringAnUnknownIdIsSilent) {
  // Read before the registration, so one registration and one effective removal bring the count
  // back to this value. Removing the id again, or removing ids that were not handed out, must not
  // lower it further.
  const size_t entries = MayaBridgeSingletonPeer::CallbackCount();
  const int id = Register("record");
  PythonStderrCapture stderr_capture;
  RunPython(
      "bridge_unregister(" + std::to_string(id) + ")\n"
      "bridge_unregister(" + std::to_string(id) + ")\n"
      "bridge_unregister(4000000000)\n");
  MayaBridgeSingleton::instance()->unregister_callback(
      MayaBridgeSingletonPeer::NextCallbackId() + 5);
  EXPECT_EQ(stderr_capture.Text(), "");
  EXPECT_EQ(MayaBridgeSingletonPeer::CallbackCount(), entries);
}

TEST_F(Callbacks, CallsThatFindNoCallableDoNothingAndPrintNothing) {
  const int unregistered = Register("record");
  RunPython("bridge_unregister(" + std::to_string(unregistered) + ")");
  // Registering null still returns an id and takes up an entry, so the call finds something that
  // cannot be called rather than no entry at all.
  const uint32_t none_id = MayaBridgeSingleton::instance()->register_callback(nullptr);
  struct Case {
    const char* name;
    // The initialisers run in order, so the first id is computed before the int, str and list are
    // registered. The distance of 1000 keeps it clear of the ids they receive.
    int id;
  } cases[] = {
      {"never handed out", static_cast<int>(MayaBridgeSingletonPeer::NextCallbackId() + 1000)},
      {"-1, far beyond the ids handed out", -1},
      {"unregistered", unregistered},
      {"an int", Register("42")},
      {"a str", Register("'record'")},
      {"a list", Register("[record]")},
      {"None (a null registration)", static_cast<int>(none_id)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PythonStderrCapture stderr_capture;
    CallOnMainExpectingNoPendingError(c.id, IntList(1));
    EXPECT_EQ(stderr_capture.Text(), "");
    // An empty `calls` also shows that the string 'record' was not looked up as a function name
    // and that the list was not searched for a callable.
    EXPECT_EQ(PythonRepr("calls"), "[]");
  }
  // Some of these ids have no entry, which unregister_callback accepts silently, so the whole
  // table can be passed through it.
  for (const Case& c : cases)
    MayaBridgeSingleton::instance()->unregister_callback(static_cast<uint32_t>(c.id));
}

TEST_F(Callbacks, IdUnregisteredWhileTheCallWasQueuedIsNotCalled) {
  const int id = Register("record");
  // The main thread is held so that the emitted call stays in its queue. Without this it could run
  // before the id is unregistered, and the test would no longer show that the id is looked up at
  // call time.
  std::promise<void> release = bridge_test::HoldMainThread();
  EmitFromOtherThread([id](MayaBridgeSignals& sender) {
    Q_EMIT sender.execute_python_callback(id, CefListValueWrapper(IntList(1)));
  });
  RunPython("bridge_unregister(" + std::to_string(id) + ")");
  release.set_value();
  // The empty task is queued behind the pending call, so when it has run, the call has been
  // handled and `calls` can be read.
  BridgeHost::Get().RunOnMain([] {});
  EXPECT_EQ(PythonRepr("calls"), "[]");
}

// ---------------------------------------------------------------------------
// Calls

TEST_F(Callbacks, QueuedCallPassesTheElementsAsArguments) {
  const int id = Register("record");
  List example = NewList();
  example->SetString(0, "\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xF0\x9F\x98\x80");
  example->SetInt(1, -7);
  EmitFromOtherThread([id, example](MayaBridgeSignals& sender) {
    Q_EMIT sender.execute_python_callback(id, CefListValueWrapper(example));
    Q_EMIT sender.execute_python_callback(id, CefListValueWrapper(NewList()));
    Q_EMIT sender.execute_python_callback(id, CefListValueWrapper());
  });
  BridgeHost::Get().RunOnMain([] {});
  EXPECT_EQ(PythonRepr("calls"),
            "[(" +
                zarvel_test::StrRepr("\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5"
                                     "\xD1\x82 \xF0\x9F\x98\x80") +
                ", -7), (), ()]");
  RunPython("bridge_unregister(" + std::to_string(id) + ")");
}

// `calls` doubles as the first-time flag: it is empty on the first call, which adds 'raised'
// before raising. With the argument 1 the exception has two arguments, so Python prints
// ValueError: ('boom', 1).
TEST_F(Callbacks, RaisingCallablePrintsItsTracebackAndTheNextCallWorks) {
  RunPython(
      "def fails_once(*args):\n"
      "    if not calls:\n"
      "        calls.append('raised')\n"
      "        raise ValueError('boom', *args)\n"
      "    calls.append(args)\n");
  const int id = Register("fails_once");
  {
    PythonStderrCapture stderr_capture;
    CallOnMainExpectingNoPendingError(id, IntList(1));
    const std::string printed = stderr_capture.Text();
    EXPECT_NE(printed.find("Traceback (most recent call last):"), std::string::npos) << printed;
    EXPECT_NE(printed.find("in fails_once"), std::string::npos) << printed;
    EXPECT_NE(printed.find("ValueError: ('boom', 1)"), std::string::npos) << printed;
  }
  {
    // A fresh capture, so any text here would come from the second call and not from the traceback
    // already checked.
    PythonStderrCapture stderr_capture;
    CallOnMainExpectingNoPendingError(id, IntList(2));
    EXPECT_EQ(stderr_capture.Text(), "");
  }
  EXPECT_EQ(PythonRepr("calls"), "['raised', (2,)]");
  // The saved traceback keeps the frames of the failed call alive along with their arguments, so
  // it is dropped before later tests count references.
  RunPython("bridge_unregister(" + std::to_string(id) + ")\nforget_last_error()");
}

// SystemExit would make PyErr_Print end the host; it is only printed.
TEST_F(Callbacks, SystemExitIsPrintedAndTheHostKeepsRunning) {
  RunPython("def leaves(*args):\n    raise SystemExit(3)\n");
  const int id = Register("leaves");
  PythonStderrCapture stderr_capture;
  CallOnMainExpectingNoPendingError(id, NewList());
  const std::string printed = stderr_capture.Text();
  EXPECT_NE(printed.find("Traceback (most recent call last):"), std::string::npos) << printed;
  EXPECT_NE(printed.find("SystemExit: 3"), std::string::npos) << printed;
  // Reaching this line shows that the process survived, and the second callable shows that the
  // slot still works after the exit request.
  const int next = Register("record");
  CallOnMain(next, IntList(4));
  EXPECT_EQ(PythonRepr("calls"), "[(4,)]");
  RunPython("bridge_unregister(" + std::to_string(id) + ")\n"
            "bridge_unregister(" + std::to_string(next) + ")");
}

// The registry holds the only reference to the callable, which drops it by
// unregistering itself in the middle of its own call.
TEST_F(Callbacks, CallableThatUnregistersItselfFinishes) {
  // `own` holds the id and not the function, so there is no reference cycle. The function
  // therefore dies as soon as its last reference goes, and self_ref turns to None without a
  // garbage collection.
  RunPython(
      "def make_self_removing():\n"
      "    own = {}\n"
      "    def once(*args):\n"
      "        bridge_unregister(own['id'])\n"
      "        calls.append(('finished', args))\n"
      "    own['id'] = bridge_register(once)\n"
      "    return own['id'], weakref.ref(once)\n"
      "self_id, self_ref = make_self_removing()\n");
  const int id = static_cast<int>(PythonInt("self_id"));
  const size_t entries = MayaBridgeSingletonPeer::CallbackCount();
  EXPECT_EQ(PythonRepr("self_ref() is not None"), "True");
  PythonStderrCapture stderr_capture;
  CallOnMainExpectingNoPendingError(id, IntList(9));
  EXPECT_EQ(PythonRepr("calls"), "[('finished', (9,))]");
  // `entries` was read while the callable was registered, so its own removal lowers the count by
  // one. The slot must hold a reference of its own during the call, or the function would be freed
  // while running.
  EXPECT_EQ(MayaBridgeSingletonPeer::CallbackCount(), entries - 1);
  EXPECT_EQ(PythonRepr("self_ref() is None"), "True");  // released after the call
  CallOnMainExpectingNoPendingError(id, IntList(10));
  EXPECT_EQ(PythonInt("len(calls)"), 1);
  EXPECT_EQ(stderr_capture.Text(), "");
}

// Releasing an entry may run a finaliser that uses the registry again.
TEST_F(Callbacks, FinaliserRunByUnregisterMayUseTheRegistry) {
  // The instance is created inside the call, which leaves the registry as its holder, so
  // unregistering it runs __del__ at once. By then own_id must already be out of the registry: the
  // nested removal then finds nothing, and the nested registration gets the next id.
  RunPython(
      "class Reentrant:\n"
      "    def __del__(self):\n"
      "        calls.append(bridge_register(record))\n"
      "        bridge_unregister(own_id)\n"
      "own_id = bridge_register(Reentrant())\n");
  const size_t entries = MayaBridgeSingletonPeer::CallbackCount();
  const long long expected_new_id = MayaBridgeSingletonPeer::NextCallbackId();
  RunPython("bridge_unregister(own_id)");
  EXPECT_EQ(PythonRepr("calls"), "[" + std::to_string(expected_new_id) + "]");
  EXPECT_EQ(MayaBridgeSingletonPeer::CallbackCount(), entries);  // -1 +1
  RunPython("bridge_unregister(calls[0])");
}

// ---------------------------------------------------------------------------
// Reference counts

TEST_F(Callbacks, RegistrationHoldsExactlyOneReferencePerEntry) {
  // Two registrations of one object make two entries, each with its own reference. The count goes
  // from 2 to 1 to 0, and removing b a second time must not release a reference that is no longer
  // held, which would give -1.
  RunPython("target = object()\nbase = sys.getrefcount(target)\n"
            "a = bridge_register(target)\nb = bridge_register(target)\n");
  EXPECT_EQ(PythonInt("sys.getrefcount(target) - base"), 2);
  RunPython("bridge_unregister(a)");
  EXPECT_EQ(PythonInt("sys.getrefcount(target) - base"), 1);
  RunPython("bridge_unregister(b)\nbridge_unregister(b)");
  EXPECT_EQ(PythonInt("sys.getrefcount(target) - base"), 0);
}

// The arguments a callable keeps must be held by nobody else: compared with
// a tuple of the same shape that Python built itself.
List SampleArguments() {
  // CPython shares small integers such as 1 across the process, which would blur their reference
  // counts. Large numbers and longer texts give objects that belong to this call.
  List nested = NewList();
  nested->SetInt(0, 987654321);
  nested->SetString(1, "nested text");
  List list = NewList();
  list->SetString(0, "\xC3\xA9l\xC3\xA9ment long text");
  list->SetInt(1, 123456789);
  list->SetList(2, nested);
  return list;
}

// join and int build the values at run time. Literals would also be referenced by the compiled
// code's constants and would show higher counts than the converted arguments.
void DefineControl() {
  RunPython(
      "control = (''.join([zv_native_str(b'\\xc3\\xa9l\\xc3\\xa9ment'), ' long text']),\n"
      "           int('123456789'),\n"
      "           (int('987654321'), ''.join(['nested', ' text'])))\n"
      "def counts(t):\n"
      "    return [sys.getrefcount(x) for x in t]\n");
}

// Checks equality first, then the counts of the tuple, of its elements and of the nested elements.
// getrefcount adds the same temporary references on both sides, so a higher count for `kept` means
// that the conversion or the call kept one.
void ExpectKeptArgumentsHeldOnlyByTheCallable() {
  EXPECT_EQ(PythonRepr("kept[0] == control"), "True");
  EXPECT_EQ(PythonInt("sys.getrefcount(kept[0])"), PythonInt("sys.getrefcount(control)"));
  EXPECT_EQ(PythonRepr("counts(kept[0])"), PythonRepr("counts(control)"));
  EXPECT_EQ(PythonRepr("counts(kept[0][2])"), PythonRepr("counts(control[2])"));
}

TEST_F(Callbacks, ACallLeavesNoReferenceBehind) {
  RunPython(
      "kept = []\n"
      "result = object()\n"
      "def keep(*args):\n"
      "    kept.append(args)\n"
      "    return result\n");
  const int id = Register("keep");
  // Taken after the registration, so the registry's own reference is part of the baseline.
  // `result` outlives the call, so a return value that was not released would show up as one
  // reference too many.
  RunPython("before = (sys.getrefcount(keep), sys.getrefcount(result))");
  CallOnMainExpectingNoPendingError(id, SampleArguments());
  EXPECT_EQ(PythonRepr("(sys.getrefcount(keep), sys.getrefcount(result)) == before"), "True");
  DefineControl();
  ExpectKeptArgumentsHeldOnlyByTheCallable();
  RunPython("bridge_unregister(" + std::to_string(id) + ")");
}

// On this path the arguments are also held by the exception and by the traceback's frames, so they
// are counted only after those are gone.
TEST_F(Callbacks, ARaisingCallLeavesNoReferenceBehind) {
  RunPython(
      "kept = []\n"
      "def keep_and_raise(*args):\n"
      "    kept.append(args)\n"
      "    raise ValueError(*args)\n");
  const int id = Register("keep_and_raise");
  RunPython("before = sys.getrefcount(keep_and_raise)");
  {
    PythonStderrCapture stderr_capture;
    CallOnMainExpectingNoPendingError(id, SampleArguments());
    EXPECT_NE(stderr_capture.Text().find("ValueError"), std::string::npos);
  }
  // PyErr_Print keeps the last exception in sys.last_* for post-mortem
  // debugging; that is the interpreter's reference, not ours.
  RunPython("forget_last_error()");
  EXPECT_EQ(PythonInt("sys.getrefcount(keep_and_raise) - before"), 0);
  DefineControl();
  ExpectKeptArgumentsHeldOnlyByTheCallable();
  RunPython("bridge_unregister(" + std::to_string(id) + ")");
}

// ---------------------------------------------------------------------------
// A Python thread changing the registry while the main thread calls.

TEST_F(Callbacks, RegistryChangesOnAnotherPythonThreadDoNotDisturbCalls) {
  // noop_base is read before the thread starts, and the thread's rounds then overlap with the
  // registration and the emissions below. Each round adds an entry and removes it again.
  const int kCalls = 2000;
  RunPython(
      "def noop(*args): pass\n"
      "noop_base = sys.getrefcount(noop)\n"
      "def churn(rounds):\n"
      "    for i in range(rounds):\n"
      "        bridge_unregister(bridge_register(noop))\n"
      "churner = threading.Thread(target=churn, args=(20000,))\n"
      "churner.start()\n");
  const int id = Register("record");
  EmitFromOtherThread([id, kCalls](MayaBridgeSignals& sender) {
    for (int i = 0; i < kCalls; ++i) {
      // Each i sends one call to `record` and one to an id from id + 1 to id + 8; for i = 9 that
      // is id + 2. The second call finds noop or nothing, and neither adds to `calls`.
      Q_EMIT sender.execute_python_callback(id, CefListValueWrapper(IntList(i)));
      // Ids the other thread is handing out and taking back.
      Q_EMIT sender.execute_python_callback(id + 1 + i % 8, CefListValueWrapper(IntList(i)));
    }
  });
  BridgeHost::Get().RunOnMain([] {});
  // Joined before noop's references are counted, because a round still running could hold one
  // through the registry.
  RunPython("churner.join()");
  EXPECT_EQ(PythonInt("len(calls)"), kCalls);
  // Comparing the whole list shows that no call was lost, doubled, reordered or given another
  // call's argument.
  EXPECT_EQ(PythonRepr("calls == [(i,) for i in range(" + std::to_string(kCalls) + ")]"),
            "True");
  EXPECT_EQ(PythonInt("sys.getrefcount(noop) - noop_base"), 0);
  RunPython("bridge_unregister(" + std::to_string(id) + ")");
}

}  // namespace
