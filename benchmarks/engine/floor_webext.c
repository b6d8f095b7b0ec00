/* The engine's own floor for page-to-host messages: a bare WebKitGTK
 * web-process extension, no CEF layer, that sends one user message per call.
 * Every frame gets a global `floor` with
 *   post(i)   -> "floor.m" (i, wall-clock microseconds of the call)
 *   mark()    -> remembers the wall clock for the next send()
 *   send(x)   -> "floor.p" (the mark, is string, text): a string as is,
 *                anything else as its JSON text (one walk inside the engine).
 * Loaded only by the benchmark's own bare WebKitWebView. */
#include <webkit2/webkit-web-extension.h>

static gint64 g_mark;

static void SendToView(WebKitWebPage* page, const char* name,
                       GVariant* parameters) {
  webkit_web_page_send_message_to_view(
      page, webkit_user_message_new(name, parameters), NULL, NULL, NULL);
}

static void Post(int index, gpointer page) {
  SendToView(WEBKIT_WEB_PAGE(page), "floor.m",
             g_variant_new("(ix)", index, g_get_real_time()));
}

static void Mark(gpointer page) {
  g_mark = g_get_real_time();
}

static void Send(JSCValue* value, gpointer page) {
  const gboolean is_string = jsc_value_is_string(value);
  char* text = is_string ? jsc_value_to_string(value)
                         : jsc_value_to_json(value, 0);
  GVariant* parameters = g_variant_new("(xbs)", g_mark, is_string,
                                       text ? text : "");
  g_free(text);
  SendToView(WEBKIT_WEB_PAGE(page), "floor.p", parameters);
}

static void OnWindowObjectCleared(WebKitScriptWorld* world,
                                  WebKitWebPage* page,
                                  WebKitFrame* frame,
                                  gpointer data) {
  JSCContext* context = webkit_frame_get_js_context_for_script_world(frame, world);
  JSCValue* floor = jsc_value_new_object(context, NULL, NULL);
  JSCValue* post = jsc_value_new_function(context, "post", G_CALLBACK(Post),
                                          page, NULL, G_TYPE_NONE, 1,
                                          G_TYPE_INT);
  JSCValue* mark = jsc_value_new_function(context, "mark", G_CALLBACK(Mark),
                                          page, NULL, G_TYPE_NONE, 0);
  JSCValue* send = jsc_value_new_function(context, "send", G_CALLBACK(Send),
                                          page, NULL, G_TYPE_NONE, 1,
                                          JSC_TYPE_VALUE);
  jsc_value_object_set_property(floor, "post", post);
  jsc_value_object_set_property(floor, "mark", mark);
  jsc_value_object_set_property(floor, "send", send);
  jsc_context_set_value(context, "floor", floor);
  g_object_unref(post);
  g_object_unref(mark);
  g_object_unref(send);
  g_object_unref(floor);
  g_object_unref(context);
}

G_MODULE_EXPORT void webkit_web_extension_initialize(
    WebKitWebExtension* extension) {
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(OnWindowObjectCleared), NULL);
}
