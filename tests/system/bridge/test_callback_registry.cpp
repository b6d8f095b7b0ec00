// bridge/callback_registry.h: the Python callables pages reach by id: ids,
// invocation on the main thread, errors and reference counts.
#include "callback_helpers.h"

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

using callbacks_test::CallOnMainExpectingNoPendingError;
using callbacks_test::Callbacks;
using callbacks_test::ConvertedRepr;
using callbacks_test::ConvertToMain;
using callbacks_test::IntList;
using callbacks_test::List;
using callbacks_test::NewList;
using callbacks_test::Register;

// ---------------------------------------------------------------------------
// Ids

// Runs `scenario` and ends the process with 0 when it reports no problem.
// Used inside death tests, whose child is a fresh process with a fresh
// singleton.
void RunInFreshProcess(std::string (*scenario)()) {
  // The scenario reports through its returned text and not through gtest assertions: it runs in
  // the child, and the parent sees just the exit status and what was written to stderr.
  const std::string problems = scenario();
  std::fputs(problems.c_str(), stderr);
  std::fflush(stderr);
  // _exit skips static destructors and exit handlers, so the status depends on the scenario alone
  // and not on how the interpreter or the Qt objects shut down. The flush above has to come first.
  _exit(problems.empty() ? 0 : 1);
}

// Needs a local std::string named problems. A failed condition is added as text and the scenario
// goes on, so one child run can report several failures.
#define CHECK_IN_CHILD(condition) \
  if (!(condition))               \
    problems += "failed: " #condition "\n";

// Traces one callable through ids 0, 1, 2 and 3. Id 0 is given back after the second registration,
// so ids 1, 2 and 3 are live at the end: three entries and three references above the base, taken
// before the first registration.
std::string IdsCountFromZero() {
  std::string problems;
  BridgeHost::Get();
  RunPython("import sys\ndef f(*args): pass\nbase = sys.getrefcount(f)\n");
  CHECK_IN_CHILD(PythonInt("bridge_register(f)") == 0);
  CHECK_IN_CHILD(PythonInt("bridge_register(f)") == 1);  // same object again
  // Registering the same object twice makes two entries, and each holds a reference of its own.
  CHECK_IN_CHILD(PythonInt("sys.getrefcount(f) - base") == 2);
  RunPython("bridge_unregister(0)");
  CHECK_IN_CHILD(PythonInt("bridge_register(f)") == 2);  // 0 is not reused
  // The entry is already gone, so this must neither drop another reference nor hand id 0 back to
  // the counter; the checks below would show 2 references or a repeated id.
  RunPython("bridge_unregister(0)");                      // a second time
  CHECK_IN_CHILD(PythonInt("bridge_register(f)") == 3);
  CHECK_IN_CHILD(PythonInt("sys.getrefcount(f) - base") == 3);
  CHECK_IN_CHILD(MayaBridgeSingletonPeer::CallbackCount() == 3);
  return problems;
}

// The signal carries the id as an int while the registry counts in unsigned 32-bit values. With
// the counter set to 4294967295, g gets that id, and a call with -1 must reach it because -1
// converted to uint32_t is 4294967295.
std::string MinusOneFindsTheLastId() {
  std::string problems;
  BridgeHost::Get();
  RunPython(
      "got, wrong = [], []\n"
      "def g(*args): got.append(args)\n"
      "def other(*args): wrong.append(args)\n");
  CHECK_IN_CHILD(PythonInt("bridge_register(other)") == 0);
  // Jumps to the last value before the wrap, because four billion registrations would take too
  // long.
  MayaBridgeSingletonPeer::SetNextCallbackId(4294967295u);
  CHECK_IN_CHILD(PythonInt("bridge_register(g)") == 4294967295LL);
  CallOnMain(-1, IntList(7));
  CallOnMain(2147483647, IntList(8));  // not handed out: nothing
  CHECK_IN_CHILD(PythonRepr("got") == "[(7,)]");
  // The callable other sits at id 0. Its empty list shows that neither -1 nor the unused id was
  // turned into a call to the first entry.
  CHECK_IN_CHILD(PythonRepr("wrong") == "[]");
  // The counter wraps past ids still in use.
  CHECK_IN_CHILD(PythonInt("bridge_register(g)") == 1);
  // After 4294967295 the counter goes to 0, which other still holds, so the registration above had
  // to skip it and return 1.
  return problems;
}

// The counter lives in the process-wide singleton, which other tests in this program advance. Only
// a new process can show that the first id is 0.
TEST(CallbackIds, CountFromZeroInAFreshProcessAndAreNeverReused) {
  // This style starts the program again for the child. A plain fork would copy just the calling
  // thread, leaving locks held by the others locked for good in the child.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RunInFreshProcess(&IdsCountFromZero),
              ::testing::ExitedWithCode(0), "");
}

// Runs in a child because moving the counter to its end and wrapping it would upset the id
// arithmetic of the tests that share this process.
TEST(CallbackIds, MinusOneLooksUpTheLargestUnsignedId) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(RunInFreshProcess(&MinusOneFindsTheLastId),
              ::testing::ExitedWithCode(0), "");
}

// Compares ids with each other, since the starting value depends on the tests run before. If first
// is 10, second is 11, and third is 12 although 11 was just given back.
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
  // Counted before the registration, so one registration and the effective unregistration cancel
  // out, and a repeated or unknown id that removed something else would show as a lower count.
  const size_t entries = MayaBridgeSingletonPeer::CallbackCount();
  const int id = Register("record");
  PythonStderrCapture stderr_capture;
  RunPython(
      "bridge_unregister(" + std::to_string(id) + ")\n"
      "bridge_unregister(" + std::to_string(id) + ")\n"
      "bridge_unregister(4000000000)\n");
  // Goes through the C++ entry point with an id the counter has not reached, where the script
  // above used the Python function.
  MayaBridgeSingleton::instance()->unregister_callback(
      MayaBridgeSingletonPeer::NextCallbackId() + 5);
  EXPECT_EQ(stderr_capture.Text(), "");
  EXPECT_EQ(MayaBridgeSingletonPeer::CallbackCount(), entries);
}

// Covers two ways to find nothing: ids without an entry (the first three cases) and entries whose
// object can't be called (the last four). Both must end without a call, a message or a Python
// error left pending.
TEST_F(Callbacks, CallsThatFindNoCallableDoNothingAndPrintNothing) {
  const int unregistered = Register("record");
  RunPython("bridge_unregister(" + std::to_string(unregistered) + ")");
  // A null pointer still gets an id, and calling that id must be as quiet as calling the other
  // objects that aren't callable.
  const uint32_t none_id = MayaBridgeSingleton::instance()->register_callback(nullptr);
  struct Case {
    const char* name;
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
  // Each case has its own capture and trace, so output or a stray call is reported under the case
  // that caused it.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PythonStderrCapture stderr_capture;
    CallOnMainExpectingNoPendingError(c.id, IntList(1));
    EXPECT_EQ(stderr_capture.Text(), "");
    EXPECT_EQ(PythonRepr("calls"), "[]");
  }
  // The list also holds ids without an entry, which unregistering ignores; here -1 becomes
  // 4294967295. The loop therefore needs no test for which cases were registered.
  for (const Case& c : cases)
    MayaBridgeSingleton::instance()->unregister_callback(static_cast<uint32_t>(c.id));
}

// The lookup has to happen when the queued call runs, not when the signal is emitted. The order
// here builds exactly that gap: hold the main thread, emit, unregister, then let go.
TEST_F(Callbacks, IdUnregisteredWhileTheCallWasQueuedIsNotCalled) {
  const int id = Register("record");
  // Until the promise is set the main thread can't take the call from its queue, so the
  // unregistration below is certain to come first.
  std::promise<void> release = bridge_test::HoldMainThread();
  EmitFromOtherThread([id](MayaBridgeSignals& sender) {
    Q_EMIT sender.execute_python_callback(id, CefListValueWrapper(IntList(1)));
  });
  RunPython("bridge_unregister(" + std::to_string(id) + ")");
  release.set_value();
  // An empty task queued behind the call: once it has run, the call has been dealt with, and an
  // empty list means it was dropped and not merely late.
  BridgeHost::Get().RunOnMain([] {});
  EXPECT_EQ(PythonRepr("calls"), "[]");
}

// ---------------------------------------------------------------------------
// Calls

TEST_F(Callbacks, QueuedCallPassesTheElementsAsArguments) {
  // Three calls in one go: a list with elements, an empty list and a wrapper made without a list.
  // The last two must both arrive as a call with no arguments, and the recorded order must be the
  // order of emission.
  const int id = Register("record");
  List example = NewList();
  // Holds two-byte and four-byte UTF-8 sequences. The four-byte one needs a surrogate pair in
  // UTF-16, so a conversion that handles one unit at a time would spoil it.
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

TEST_F(Callbacks, RaisingCallablePrintsItsTracebackAndTheNextCallWorks) {
  // The state is in calls: empty on the first call, so the function notes 'raised' and raises; no
  // longer empty on the second, so it records (2,). One registered id thus shows both a failure
  // and the recovery after it.
  RunPython(
      "def fails_once(*args):\n"
      "    if not calls:\n"
      "        calls.append('raised')\n"
      "        raise ValueError('boom', *args)\n"
      "    calls.append(args)\n");
  const int id = Register("fails_once");
  {
    // The block ends this capture before the next one starts, so the first traceback can't be
    // taken for output of the second call.
    PythonStderrCapture stderr_capture;
    CallOnMainExpectingNoPendingError(id, IntList(1));
    const std::string printed = stderr_capture.Text();
    EXPECT_NE(printed.find("Traceback (most recent call last):"), std::string::npos) << printed;
    EXPECT_NE(printed.find("in fails_once"), std::string::npos) << printed;
    // An exception with two arguments prints them as a tuple, so this text also proves that the
    // element 1 reached the callable.
    EXPECT_NE(printed.find("ValueError: ('boom', 1)"), std::string::npos) << printed;
  }
  {
    PythonStderrCapture stderr_capture;
    CallOnMainExpectingNoPendingError(id, IntList(2));
    EXPECT_EQ(stderr_capture.Text(), "");
  }
  EXPECT_EQ(PythonRepr("calls"), "['raised', (2,)]");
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
  // A call to another entry after the printed exit shows that the process and its event loop still
  // work, which the captured text alone would not.
  const int next = Register("record");
  CallOnMain(next, IntList(4));
  EXPECT_EQ(PythonRepr("calls"), "[(4,)]");
  RunPython("bridge_unregister(" + std::to_string(id) + ")\n"
            "bridge_unregister(" + std::to_string(next) + ")");
}

// The registry holds the only reference to the callable, which drops it by
// unregistering itself in the middle of its own call.
TEST_F(Callbacks, CallableThatUnregistersItselfFinishes) {
  // The closure reaches the dictionary own, which holds the id but not the function, so there is
  // no cycle to keep once alive. When the maker returns, the registry has the only strong
  // reference and the weak one shows when it goes.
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
  // The call removes its own entry and then still appends to calls. This works only if the caller
  // holds a reference of its own until the function has returned.
  CallOnMainExpectingNoPendingError(id, IntList(9));
  EXPECT_EQ(PythonRepr("calls"), "[('finished', (9,))]");
  EXPECT_EQ(MayaBridgeSingletonPeer::CallbackCount(), entries - 1);
  EXPECT_EQ(PythonRepr("self_ref() is None"), "True");  // released after the call
  // The entry is gone, so the same id now finds nothing: calls keeps its single element and
  // nothing is printed.
  CallOnMainExpectingNoPendingError(id, IntList(10));
  EXPECT_EQ(PythonInt("len(calls)"), 1);
  EXPECT_EQ(stderr_capture.Text(), "");
}

// Releasing an entry may run a finaliser that uses the registry again.
TEST_F(Callbacks, FinaliserRunByUnregisterMayUseTheRegistry) {
  // The instance is passed as a temporary, so unregistering drops its last reference and runs
  // __del__ inside that very call. The finaliser then registers a new entry and unregisters own_id
  // once more, which must find the entry already removed.
  RunPython(
      "class Reentrant:\n"
      "    def __del__(self):\n"
      "        calls.append(bridge_register(record))\n"
      "        bridge_unregister(own_id)\n"
      "own_id = bridge_register(Reentrant())\n");
  const size_t entries = MayaBridgeSingletonPeer::CallbackCount();
  // Read before the unregistration, because the finaliser's registration takes this id while that
  // call is still in progress.
  const long long expected_new_id = MayaBridgeSingletonPeer::NextCallbackId();
  RunPython("bridge_unregister(own_id)");
  EXPECT_EQ(PythonRepr("calls"), "[" + std::to_string(expected_new_id) + "]");
  EXPECT_EQ(MayaBridgeSingletonPeer::CallbackCount(), entries);  // -1 +1
  RunPython("bridge_unregister(calls[0])");
}

// ---------------------------------------------------------------------------
// Reference counts

TEST_F(Callbacks, RegistrationHoldsExactlyOneReferencePerEntry) {
  // getrefcount also counts its own argument. Taking the difference to base cancels that, so the
  // numbers below are the registry's references alone: 2, then 1, then 0.
  RunPython("target = object()\nbase = sys.getrefcount(target)\n"
            "a = bridge_register(target)\nb = bridge_register(target)\n");
  EXPECT_EQ(PythonInt("sys.getrefcount(target) - base"), 2);
  RunPython("bridge_unregister(a)");
  EXPECT_EQ(PythonInt("sys.getrefcount(target) - base"), 1);
  // Gives b back twice; the count must end at 0 above the base and not at -1.
  RunPython("bridge_unregister(b)\nbridge_unregister(b)");
  EXPECT_EQ(PythonInt("sys.getrefcount(target) - base"), 0);
}

// The arguments a callable keeps must be held by nobody else: compared with
// a tuple of the same shape that Python built itself.
List SampleArguments() {
  // The values are chosen so that the interpreter doesn't share them: small integers are cached
  // and their counts would say nothing. The nested list checks that an inner tuple and its
  // elements are released as well.
  List nested = NewList();
  nested->SetInt(0, 987654321);
  nested->SetString(1, "nested text");
  List list = NewList();
  list->SetString(0, "\xC3\xA9l\xC3\xA9ment long text");
  list->SetInt(1, 123456789);
  list->SetList(2, nested);
  return list;
}

// Equal in value to SampleArguments, but built at run time with join and int(). Written as
// literals, the values would also be held by the constants of the compiled code and their counts
// would be higher.
void DefineControl() {
  RunPython(
      "control = (''.join([zv_native_str(b'\\xc3\\xa9l\\xc3\\xa9ment'), ' long text']),\n"
      "           int('123456789'),\n"
      "           (int('987654321'), ''.join(['nested', ' text'])))\n"
      "def counts(t):\n"
      "    return [sys.getrefcount(x) for x in t]\n");
}

// kept[0] is held by the list kept and control by the module's globals, one holder each, so equal
// counts mean that the bridge kept nothing. The tuple, its elements and the elements of the inner
// tuple are compared in turn.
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
  // Taken after registering, so the registry's own reference is on both sides of the comparison.
  // The count of result shows whether the call's return value was released.
  RunPython("before = (sys.getrefcount(keep), sys.getrefcount(result))");
  CallOnMainExpectingNoPendingError(id, SampleArguments());
  EXPECT_EQ(PythonRepr("(sys.getrefcount(keep), sys.getrefcount(result)) == before"), "True");
  DefineControl();
  ExpectKeptArgumentsHeldOnlyByTheCallable();
  RunPython("bridge_unregister(" + std::to_string(id) + ")");
}

TEST_F(Callbacks, ARaisingCallLeavesNoReferenceBehind) {
  // The exception carries the same elements, and its traceback leads to the frame whose args is
  // the kept tuple. The counts can match the control only when the exception has been let go too.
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
  // The main thread works through 4000 queued calls, two per round, while the other thread
  // registers and unregisters 20000 times. Lookups and changes therefore have many chances to
  // overlap.
  const int kCalls = 2000;
  // noop takes any arguments and records nothing, so a queued call that happens to hit one of its
  // short-lived ids leaves calls untouched.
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
      // The second call below aims at id + 1 to id + 8; round 9, for example, uses id + 2. Only
      // this first one reaches record, so exactly kCalls entries are expected, in the order 0 to
      // 1999.
      Q_EMIT sender.execute_python_callback(id, CefListValueWrapper(IntList(i)));
      // Ids the other thread is handing out and taking back.
      Q_EMIT sender.execute_python_callback(id + 1 + i % 8, CefListValueWrapper(IntList(i)));
    }
  });
  BridgeHost::Get().RunOnMain([] {});
  // The churning thread must have ended before the count of noop is read, or a registration still
  // in progress would show as an extra reference.
  RunPython("churner.join()");
  EXPECT_EQ(PythonInt("len(calls)"), kCalls);
  EXPECT_EQ(PythonRepr("calls == [(i,) for i in range(" + std::to_string(kCalls) + ")]"),
            "True");
  EXPECT_EQ(PythonInt("sys.getrefcount(noop) - noop_base"), 0);
  RunPython("bridge_unregister(" + std::to_string(id) + ")");
}

}  // namespace
