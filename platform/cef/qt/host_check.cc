// The host side of cef_layer's event-loop check, linked only into binaries
// that use Qt (never into the helper executable). A Qt application whose
// main thread uses the GLib event dispatcher iterates GLib's default
// context, which the runtime's UI thread must own alone.
#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QThread>

extern "C" const char* cef_layer_host_event_loop_problem() {
  QCoreApplication* app = QCoreApplication::instance();
  if (!app)
    return nullptr;
  QAbstractEventDispatcher* dispatcher =
      QAbstractEventDispatcher::instance(app->thread());
  if (dispatcher && dispatcher->inherits("QEventDispatcherGlib")) {
    return "the Qt application uses the GLib event dispatcher, which would "
           "share GLib's default main context with the runtime's UI thread; "
           "set QT_NO_GLIB=1 before creating the QCoreApplication";
  }
  return nullptr;
}
