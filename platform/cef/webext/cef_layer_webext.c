/* The module WebKit loads into each of its web processes. It carries no
 * renderer code of its own: it loads the helper executable named by the
 * browser process (CefSettings.browser_subprocess_path, the program the real
 * runtime would start as its renderer), hands it this process's WebKit
 * extension object, and runs the helper's own main() with a renderer
 * command line. The helper's start-up path (its application object, its
 * scheme registration, CefExecuteProcess) thus runs unchanged; in a web
 * process CefExecuteProcess connects the renderer role to WebKit and
 * returns instead of waiting for the end of the process.
 *
 * Initialisation data from the browser process, a GVariant "(sasay)":
 *   the helper's path, its argv after argv[0], and the serialised extra
 *   information for CefRenderProcessHandler::OnRenderThreadCreated. */
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>

#include <webkit2/webkit-web-extension.h>

typedef int (*AttachFunction)(WebKitWebExtension* extension,
                              GVariant* user_data);
typedef int (*MainFunction)(int argc, char** argv);

G_MODULE_EXPORT void webkit_web_extension_initialize_with_user_data(
    WebKitWebExtension* extension,
    const GVariant* user_data) {
  GVariant* data = (GVariant*)user_data;
  if (!data || !g_variant_is_of_type(data, G_VARIANT_TYPE("(sasay)"))) {
    fprintf(stderr,
            "cef_layer web extension: no initialisation data from the browser "
            "process; this web process runs without the renderer role\n");
    return;
  }
  const gchar* helper_path = NULL;
  GVariant* switches = NULL;
  g_variant_get_child(data, 0, "&s", &helper_path);
  switches = g_variant_get_child_value(data, 1);
  if (!helper_path || !*helper_path) {
    fprintf(stderr,
            "cef_layer web extension: no helper executable configured "
            "(browser_subprocess_path); this web process runs without the "
            "renderer role\n");
    g_variant_unref(switches);
    return;
  }

  /* The helper's objects live until the process ends: never dlclose'd. */
  void* helper = dlopen(helper_path, RTLD_NOW | RTLD_LOCAL);
  if (!helper) {
    fprintf(stderr,
            "cef_layer web extension: cannot load the helper executable %s: %s "
            "(it must be built as a loadable helper); this web process runs "
            "without the renderer role\n",
            helper_path, dlerror());
    g_variant_unref(switches);
    return;
  }
  AttachFunction attach =
      (AttachFunction)dlsym(helper, "cef_layer_attach_web_process");
  MainFunction helper_main = (MainFunction)dlsym(helper, "main");
  if (!attach || !helper_main) {
    fprintf(stderr,
            "cef_layer web extension: %s has no %s; this web process runs "
            "without the renderer role\n",
            helper_path, attach ? "main()" : "CEF layer");
    g_variant_unref(switches);
    return;
  }
  if (!attach(extension, data)) {
    g_variant_unref(switches);
    return;
  }

  /* argv as the real runtime would start the helper; kept for the life of
   * the process since the helper may hold on to it. */
  gsize count = g_variant_n_children(switches);
  char** argv = (char**)calloc(count + 2, sizeof(char*));
  argv[0] = g_strdup(helper_path);
  for (gsize i = 0; i < count; ++i)
    g_variant_get_child(switches, i, "s", &argv[i + 1]);
  g_variant_unref(switches);
  int exit_code = helper_main((int)count + 1, argv);
  if (exit_code != 0) {
    fprintf(stderr,
            "cef_layer web extension: the helper's main() returned %d\n",
            exit_code);
  }
}
