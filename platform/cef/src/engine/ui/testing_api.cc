#include <gtk/gtk.h>

#include <chrono>
#include <future>
#include <memory>

#include "include/cef_task.h"
#include "include/testing/cef_engine_testing.h"
#include "src/runtime/runtime.h"

namespace cef_layer {
namespace testing {

namespace {

std::vector<ShownMenuItem> CollectOnUiThread() {
  std::vector<ShownMenuItem> items;
  GList* toplevels = gtk_window_list_toplevels();
  for (GList* node = toplevels; node; node = node->next) {
    GtkWidget* window = GTK_WIDGET(node->data);
    if (!gtk_widget_get_mapped(window) ||
        gtk_window_get_window_type(GTK_WINDOW(window)) != GTK_WINDOW_POPUP) {
      continue;
    }
    GtkWidget* child = gtk_bin_get_child(GTK_BIN(window));
    if (!child || !GTK_IS_MENU(child))
      continue;
    GdkWindow* gdk_window = gtk_widget_get_window(window);
    int origin_x = 0, origin_y = 0;
    if (gdk_window)
      gdk_window_get_origin(gdk_window, &origin_x, &origin_y);
    GList* children = gtk_container_get_children(GTK_CONTAINER(child));
    for (GList* entry = children; entry; entry = entry->next) {
      GtkWidget* item = GTK_WIDGET(entry->data);
      if (!gtk_widget_get_visible(item) || !GTK_IS_MENU_ITEM(item))
        continue;
      ShownMenuItem shown;
      shown.separator = GTK_IS_SEPARATOR_MENU_ITEM(item);
      const char* label = gtk_menu_item_get_label(GTK_MENU_ITEM(item));
      if (label) {
        // Drop mnemonic marks ("_Copy" -> "Copy", "__" -> "_").
        for (const char* c = label; *c; ++c) {
          if (*c == '_' && c[1] == '_')
            shown.label += *++c;
          else if (*c != '_')
            shown.label += *c;
        }
      }
      shown.sensitive = gtk_widget_is_sensitive(item);
      GtkAllocation allocation;
      gtk_widget_get_allocation(item, &allocation);
      int x = 0, y = 0;
      gtk_widget_translate_coordinates(item, window, 0, 0, &x, &y);
      shown.x = origin_x + x;
      shown.y = origin_y + y;
      shown.width = allocation.width;
      shown.height = allocation.height;
      items.push_back(shown);
    }
    g_list_free(children);
  }
  g_list_free(toplevels);
  return items;
}

}  // namespace

std::vector<ShownMenuItem> ShownContextMenuItems() {
  if (CefCurrentlyOn(TID_UI))
    return std::vector<ShownMenuItem>();
  auto result = std::make_shared<std::promise<std::vector<ShownMenuItem>>>();
  std::future<std::vector<ShownMenuItem>> answer = result->get_future();
  if (!runtime::PostFunction(
          TID_UI, [result]() { result->set_value(CollectOnUiThread()); }, 0)) {
    return std::vector<ShownMenuItem>();
  }
  if (answer.wait_for(std::chrono::seconds(10)) != std::future_status::ready)
    return std::vector<ShownMenuItem>();
  try {
    return answer.get();
  } catch (const std::future_error&) {
    return std::vector<ShownMenuItem>();  // the runtime stopped first
  }
}

}  // namespace testing
}  // namespace cef_layer
