// The Python 2/3 seam, checked against the embedded Python 3.
#include <gtest/gtest.h>

#include <string>

#include "bridge/python_compat.h"

namespace {

class PythonCompat : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!Py_IsInitialized())
      Py_Initialize();
  }
};

std::string Repr(PyObject* object) {
  PyObject* repr = PyObject_Repr(object);
  std::string text = PyUnicode_AsUTF8(repr);
  Py_DECREF(repr);
  return text;
}

TEST_F(PythonCompat, TextIsStrDecodedFromUtf8) {
  const std::string utf8 = "caf\xC3\xA9 \xF0\x9F\x98\x80";
  PyObject* text = zarvel::py::TextFromUtf8(utf8);
  ASSERT_NE(text, nullptr);
  EXPECT_TRUE(PyUnicode_Check(text));
  EXPECT_EQ(PyUnicode_GetLength(text), 6);
  EXPECT_EQ(std::string(PyUnicode_AsUTF8(text)), utf8);
  Py_DECREF(text);
}

TEST_F(PythonCompat, MalformedUtf8IsReplacedNotAnError) {
  PyObject* text = zarvel::py::TextFromUtf8(std::string("a\xFF" "b"));
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(Repr(text), "'a\xEF\xBF\xBD" "b'");
  Py_DECREF(text);
  EXPECT_EQ(PyErr_Occurred(), nullptr);
}

TEST_F(PythonCompat, EmbeddedNulIsKept) {
  PyObject* text = zarvel::py::TextFromUtf8(std::string("a\0b", 3));
  EXPECT_EQ(PyUnicode_GetLength(text), 3);
  Py_DECREF(text);
}

TEST_F(PythonCompat, IntegersKeepTheirValue) {
  struct Case {
    PyObject* object;
    const char* repr;
  } cases[] = {
      {zarvel::py::IntFromLong(-1), "-1"},
      {zarvel::py::IntFromLong(2147483647), "2147483647"},
      {zarvel::py::IntFromUnsigned32(4294967295u), "4294967295"},
      {zarvel::py::IntFromUnsigned32(0), "0"},
  };
  for (const Case& c : cases) {
    EXPECT_TRUE(PyLong_Check(c.object));
    EXPECT_EQ(Repr(c.object), c.repr);
    Py_DECREF(c.object);
  }
}

}  // namespace
