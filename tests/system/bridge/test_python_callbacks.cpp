// bridge/python_callbacks.h: the interpreter lock guard and the conversion
// of list elements into call arguments.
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
// The interpreter lock

TEST_F(Callbacks, GilGuardTakesTheLockOnAnyThreadAndNests) {
  // Each flag starts at the value its expectation rejects, so a step that never ran on the thread
  // cannot pass by default.
  bool held_outer = false, held_inner = false, held_after_inner = false,
       held_after = true, locked = false;
  // The lock is taken on a plain std::thread, which Python did not create, rather than on a thread
  // the interpreter already knows.
  std::thread plain([&] {
    {
      GilGuard outer;
      locked = outer.locked();
      held_outer = zarvel_test::HoldsLock();
      {
        // Taking the lock again on the thread that holds it must not deadlock, and the end of this
        // scope must leave the outer hold in place, which held_after_inner records.
        GilGuard inner;
        held_inner = zarvel_test::HoldsLock();
      }
      held_after_inner = zarvel_test::HoldsLock();
    }
    held_after = zarvel_test::HoldsLock();
  });
  // The flags are locals written by the thread, so they are read only after the join.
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
  // The lists are built from the inside out. CEF's SetList takes over a value that nothing owns
  // yet and invalidates the reference passed in, so each list is filled before it goes into its
  // parent.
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

// The expected text is the repr of the whole tuple, which checks types as well as values: True is
// not 1, and 2.0 is not 2.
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
         // The explicit length carries the NUL into the CefString; a bare literal would already
         // end there in C++. Of the three characters of "a\0b" only 'a' is left, and "\0x" becomes
         // the empty str.
         l->SetString(0, CefString(std::string("a\0b", 3)));
         l->SetString(1, CefString(std::string("\0x", 2)));
         l->SetString(2, "");
       },
       "('a', '', '')"},
      {"32-bit integers keep their value",
       [](List l) {
         // Both ends of the range are covered. On Python 2 the missing L suffix in the expected
         // text also means that the values are int, not long.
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
         // These three values are exact in binary, so their repr is short and the same on both
         // Python versions.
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
         // SetSize makes three null elements, and only the last is then given a value, so slots 0
         // and 1 must come out as None.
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
  // ConvertToMain leaves the tuple in __main__ as `converted`, where the Python expressions below
  // read it.
  emoji->SetString(0, "\xF0\x9F\x98\x80");
  ConvertToMain(emoji);
  EXPECT_EQ(PythonInt("len(converted[0])"), zarvel_test::kPython2 ? 4 : 1);
  EXPECT_EQ(PythonRepr("type(converted[0]).__name__"), "'str'");
}

// The second argument is the size of the tuple to fill. The list's two elements in four slots are
// padded with None, one slot takes just the first element, and a null list gives None throughout.
// PyTuple_New leaves its slots NULL, so a slot that is not filled would be no object at all.
TEST_F(Callbacks, EverySlotHoldsAnObjectWhateverTheSizes) {
  List two = NewList();
  two->SetInt(0, 1);
  two->SetInt(1, 2);
  EXPECT_EQ(ConvertedRepr(two, 4), "(1, 2, None, None)");
  EXPECT_EQ(ConvertedRepr(two, 1), "(1,)");
  EXPECT_EQ(ConvertedRepr(List(), 2), "(None, None)");

  // A target that is not a tuple is left alone.
  GilGuard gil;
  // The Python C API is called directly from here on, which is why the guard above is held to the
  // end of the test. PyList_New returns a new reference, given back below.
  PyObject* not_a_tuple = PyList_New(0);
  FillPyTupleFromList(two, not_a_tuple);
  EXPECT_EQ(PyList_GET_SIZE(not_a_tuple), 0);
  Py_DECREF(not_a_tuple);
  FillPyTupleFromList(two, nullptr);
  // Neither the wrong type nor the null target may leave an exception pending, as it would surface
  // in some later, unrelated Python call.
  EXPECT_EQ(PyErr_Occurred(), nullptr);
}

TEST_F(Callbacks, DeepNestingConvertsCompletely) {
  // This is deeper than Python's default recursion limit of 1000, so the result is walked with a
  // loop below instead of being compared by its repr, which recurses.
  const int depth = 3000;
  List root = NewList();
  List level = root;
  for (int d = 0; d < depth; ++d) {
    level->SetList(0, NewList());
    level = level->GetList(0);  // shares the parent's storage
  }
  // After the loop |level| is the innermost list. The integer in it ends the Python walk, since 42
  // is not a tuple.
  level->SetInt(0, 42);
  ConvertToMain(root);
  RunPython(
      "level, depth = converted, 0\n"
      "while isinstance(level, tuple):\n"
      "    level, depth = level[0], depth + 1\n");
  // The root plus the 3000 lists put under it make 3001 tuples.
  EXPECT_EQ(PythonInt("depth"), depth + 1);
  EXPECT_EQ(PythonInt("level"), 42);
  // Both names live in __main__, which outlasts the test; deleting them lets go of the deep tuple
  // here.
  RunPython("del converted, level");
}

}  // namespace
