// The Python 2/3 seam, checked against the embedded interpreter the build
// uses: str decoded from UTF-8 on Python 3, a byte string of the UTF-8
// bytes on Python 2 (the host application's).
#include <gtest/gtest.h>

#include <string>

#include "bridge/python_compat.h"
#include "support/python_test.h"

namespace {

using zarvel_test::kPython2;

class PythonCompat : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { zarvel_test::StartPython(); }
  void SetUp() override { gil_ = PyGILState_Ensure(); }
  void TearDown() override { PyGILState_Release(gil_); }

 private:
  PyGILState_STATE gil_;
};

std::string Repr(PyObject* object) {
  PyObject* repr = PyObject_Repr(object);
  std::string text = zarvel_test::Utf8Or(repr);
  Py_XDECREF(repr);
  return text;
}

TEST_F(PythonCompat, TextIsTheNativeStrOfTheUtf8) {
  const std::string utf8 = "caf\xC3\xA9 \xF0\x9F\x98\x80";
  PyObject* text = zarvel::py::TextFromUtf8(utf8);
  ASSERT_NE(text, nullptr);
  EXPECT_TRUE(zarvel_test::IsNativeStr(text));
  // Six characters on Python 3; the ten UTF-8 bytes on Python 2.
  EXPECT_EQ(zarvel_test::NativeStrLength(text), kPython2 ? 10 : 6);
  EXPECT_EQ(zarvel_test::Utf8Or(text), utf8);
  Py_DECREF(text);
}

TEST_F(PythonCompat, MalformedUtf8IsReplacedOrKeptNotAnError) {
  PyObject* text = zarvel::py::TextFromUtf8(std::string("a\xFF" "b"));
  ASSERT_NE(text, nullptr);
  // Python 3 decodes with U+FFFD for the bad byte; Python 2's byte string
  // keeps it as it came.
  EXPECT_EQ(Repr(text), kPython2 ? "'a\\xffb'" : "'a\xEF\xBF\xBD" "b'");
  Py_DECREF(text);
  EXPECT_EQ(PyErr_Occurred(), nullptr);
}

TEST_F(PythonCompat, EmbeddedNulIsKept) {
  PyObject* text = zarvel::py::TextFromUtf8(std::string("a\0b", 3));
  EXPECT_EQ(zarvel_test::NativeStrLength(text), 3);
  Py_DECREF(text);
}

TEST_F(PythonCompat, IntegersKeepTheirValue) {
  // Python 2 gives long above 2147483647 (its repr carries the L), int
  // below, as for the module's callback ids.
  struct Case {
    PyObject* object;
    const char* repr;
    const char* repr2;
  } cases[] = {
      {zarvel::py::IntFromLong(-1), "-1", "-1"},
      {zarvel::py::IntFromLong(2147483647), "2147483647", "2147483647"},
      {zarvel::py::IntFromUnsigned32(4294967295u), "4294967295", "4294967295L"},
      {zarvel::py::IntFromUnsigned32(2147483647u), "2147483647", "2147483647"},
      {zarvel::py::IntFromUnsigned32(2147483648u), "2147483648", "2147483648L"},
      {zarvel::py::IntFromUnsigned32(0), "0", "0"},
  };
  for (const Case& c : cases) {
    ASSERT_NE(c.object, nullptr);
    EXPECT_TRUE(zarvel_test::IsInteger(c.object));
    EXPECT_EQ(Repr(c.object), kPython2 ? c.repr2 : c.repr);
    Py_DECREF(c.object);
  }
}

}  // namespace
