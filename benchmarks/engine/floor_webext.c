/* The engine's own floor for page-to-host messages: a bare WebKitGTK
 * web-process extension, no CEF layer, that sends one user message per call.
 * Every frame gets a global `floor` with
 *   post(i)   -> "floor.m" (i, wall-clock microseconds of the call)
 *   mark()    -> remembers the wall clock for the next send()
 *   send(x)   -> "floor.p" (the mark, is string, text): a string as is,
 *                anything else as its JSON text (one walk inside the engine).
 *   call(i, f) -> "floor.c" (i), sent with a reply: f(reply's int) once the
 *                host answers (benchmarks/peers/compare.py's round trips).
 * Loaded only by the benchmarks' own bare WebKitWebViews (bench_engine.cpp,
 * ../peers/compare.py). */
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

static void OnReply(GObject* page, GAsyncResult* result, gpointer data) {
  JSCValue* callback = JSC_VALUE(data);
  WebKitUserMessage* reply = webkit_web_page_send_message_to_view_finish(
      WEBKIT_WEB_PAGE(page), result, NULL);
  gint32 answer = -1;
  if (reply) {
    GVariant* parameters = webkit_user_message_get_parameters(reply);
    if (parameters && g_variant_is_of_type(parameters, G_VARIANT_TYPE("(i)")))
      g_variant_get(parameters, "(i)", &answer);
    g_object_unref(reply);
  }
  JSCValue* ignored = jsc_value_function_call(callback, G_TYPE_INT, answer,
                                              G_TYPE_NONE);
  if (ignored)
    g_object_unref(ignored);
  g_object_unref(callback);
}

static void Call(int index, JSCValue* callback, gpointer page) {
  webkit_web_page_send_message_to_view(
      WEBKIT_WEB_PAGE(page),
      webkit_user_message_new("floor.c", g_variant_new("(i)", index)), NULL,
      OnReply, g_object_ref(callback));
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
  JSCValue* call = jsc_value_new_function(context, "call", G_CALLBACK(Call),
                                          page, NULL, G_TYPE_NONE, 2,
                                          G_TYPE_INT, JSC_TYPE_VALUE);
  jsc_value_object_set_property(floor, "post", post);
  jsc_value_object_set_property(floor, "call", call);
  jsc_value_object_set_property(floor, "mark", mark);
  jsc_value_object_set_property(floor, "send", send);
  jsc_context_set_value(context, "floor", floor);
  g_object_unref(post);
  g_object_unref(mark);
  g_object_unref(send);
  g_object_unref(call);
  g_object_unref(floor);
  g_object_unref(context);
}

G_MODULE_EXPORT void webkit_web_extension_initialize(
    WebKitWebExtension* extension) {
  g_signal_connect(webkit_script_world_get_default(), "window-object-cleared",
                   G_CALLBACK(OnWindowObjectCleared), NULL);
}
