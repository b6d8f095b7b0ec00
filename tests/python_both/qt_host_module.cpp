// zarvel_qt_host: the smallest Qt host a test needs, as an extension module
// for whichever interpreter the build uses. Python 2.7 has no PySide2, and
// the host application is a Qt application with native windows whose
// handles it gives the module, and an event loop it pumps.
//
//   start(name)            the QApplication (once, on the calling thread)
//   window(w, h, title)    a shown top-level QWidget -> its native window id
//   process_events()       one turn of Qt's event loop
//   children(window_id)    the X ids of a window's children, bottom to top
//   viewable(window_id)    whether X shows the window
//   finish()               destroys the windows and the QApplication
#define PY_SSIZE_T_CLEAN
#include <Python.h>

// Qt before X11: Xlib's macros (None, Bool, Status) break Qt's headers.
#include <QApplication>
#include <QWidget>

#include <X11/Xlib.h>

#include <memory>
#include <string>
#include <vector>

namespace {

std::unique_ptr<QApplication> g_app;
std::vector<std::unique_ptr<QWidget>> g_windows;
Display* g_display = nullptr;

bool RequireApp() {
  if (g_app)
    return true;
  PyErr_SetString(PyExc_RuntimeError, "zarvel_qt_host: call start() first");
  return false;
}

PyObject* Start(PyObject*, PyObject* args) {
  const char* name = "qt_host";
  if (!PyArg_ParseTuple(args, "|s:start", &name))
    return nullptr;
  if (g_app || QCoreApplication::instance()) {
    PyErr_SetString(PyExc_RuntimeError, "zarvel_qt_host: already started");
    return nullptr;
  }
  static std::string app_name;
  static char* argv[2] = {nullptr, nullptr};
  static int argc = 1;
  app_name = name;
  argv[0] = &app_name[0];
  g_app.reset(new QApplication(argc, argv));
  g_display = XOpenDisplay(nullptr);
  if (!g_display) {
    PyErr_SetString(PyExc_RuntimeError, "zarvel_qt_host: no X display");
    return nullptr;
  }
  Py_RETURN_NONE;
}

PyObject* ShowWindow(PyObject*, PyObject* args) {
  int width = 0;
  int height = 0;
  const char* title = "host window";
  if (!PyArg_ParseTuple(args, "ii|s:window", &width, &height, &title))
    return nullptr;
  if (!RequireApp())
    return nullptr;
  if (width <= 0 || height <= 0 || width > 10000 || height > 10000) {
    PyErr_SetString(PyExc_ValueError, "window: size out of range");
    return nullptr;
  }
  std::unique_ptr<QWidget> widget(new QWidget());
  widget->setWindowTitle(QString::fromUtf8(title));
  widget->resize(width, height);
  widget->show();
  const WId id = widget->winId();
  g_windows.push_back(std::move(widget));
  return PyLong_FromUnsignedLong(static_cast<unsigned long>(id));
}

PyObject* ProcessEvents(PyObject*, PyObject*) {
  if (!RequireApp())
    return nullptr;
  QApplication::processEvents();
  Py_RETURN_NONE;
}

bool WindowArg(PyObject* args, const char* format, unsigned long* window) {
  return PyArg_ParseTuple(args, format, window) && RequireApp();
}

PyObject* Children(PyObject*, PyObject* args) {
  unsigned long window = 0;
  if (!WindowArg(args, "k:children", &window))
    return nullptr;
  ::Window root = 0;
  ::Window parent = 0;
  ::Window* kids = nullptr;
  unsigned int count = 0;
  PyObject* list = PyList_New(0);
  if (!list)
    return nullptr;
  XSync(g_display, False);
  // An unknown window answers nothing: an empty list.
  if (XQueryTree(g_display, window, &root, &parent, &kids, &count)) {
    for (unsigned int i = 0; i < count; ++i) {
      PyObject* id = PyLong_FromUnsignedLong(kids[i]);
      if (!id || PyList_Append(list, id) < 0) {
        Py_XDECREF(id);
        Py_DECREF(list);
        XFree(kids);
        return nullptr;
      }
      Py_DECREF(id);
    }
    if (kids)
      XFree(kids);
  }
  return list;
}

int g_x_error = 0;
int RecordXError(Display*, XErrorEvent* event) {
  g_x_error = event->error_code;
  return 0;
}

PyObject* Viewable(PyObject*, PyObject* args) {
  unsigned long window = 0;
  if (!WindowArg(args, "k:viewable", &window))
    return nullptr;
  XWindowAttributes attributes;
  XSync(g_display, False);
  g_x_error = 0;
  XErrorHandler previous = XSetErrorHandler(RecordXError);
  const Status got = XGetWindowAttributes(g_display, window, &attributes);
  XSync(g_display, False);
  XSetErrorHandler(previous);
  return PyBool_FromLong(got && !g_x_error &&
                         attributes.map_state == IsViewable);
}

PyObject* Finish(PyObject*, PyObject*) {
  g_windows.clear();
  if (g_display) {
    XCloseDisplay(g_display);
    g_display = nullptr;
  }
  g_app.reset();
  Py_RETURN_NONE;
}

PyMethodDef g_methods[] = {
    {"start", Start, METH_VARARGS, "start(name): the QApplication."},
    {"window", ShowWindow, METH_VARARGS,
     "window(width, height, title): a shown top-level widget's window id."},
    {"process_events", ProcessEvents, METH_NOARGS, "One turn of the loop."},
    {"children", Children, METH_VARARGS, "children(window_id): X children."},
    {"viewable", Viewable, METH_VARARGS, "viewable(window_id): mapped."},
    {"finish", Finish, METH_NOARGS, "Destroy the windows and the app."},
    {nullptr, nullptr, 0, nullptr}};

const char kDoc[] = "A minimal Qt host for tests.";

}  // namespace

#if PY_MAJOR_VERSION >= 3
PyModuleDef g_module = {PyModuleDef_HEAD_INIT, "zarvel_qt_host", kDoc, -1,
                        g_methods, nullptr, nullptr, nullptr, nullptr};
PyMODINIT_FUNC PyInit_zarvel_qt_host() {
  return PyModule_Create(&g_module);
}
#else
extern "C" __attribute__((visibility("default"))) void initzarvel_qt_host() {
  Py_InitModule3("zarvel_qt_host", g_methods, kDoc);
}
#endif
