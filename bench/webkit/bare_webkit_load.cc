// The baseline of the web view benchmark: a bare WebKitGTK program with nothing of ours
// in it. It loads one page in an offscreen window the way the product's engine sets its
// view up (320 x 480, no hardware acceleration, its own data and cache folders), writes
// "loaded <milliseconds from the load request>" to standard output when the load has
// finished, then keeps running its main loop until its standard input closes, so the
// parent can measure its process tree while the page is up.
//
//   bare_webkit_load <url> <data folder>

#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <string>

namespace {

gint64 requested = 0;

void onLoadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_FINISHED) return;
  std::printf("loaded %.3f\n", static_cast<double>(g_get_monotonic_time() - requested) / 1000.0);
  std::fflush(stdout);
}

gboolean onLoadFailed(WebKitWebView*, WebKitLoadEvent, gchar* uri, GError* error, gpointer) {
  std::printf("failed %s: %s\n", uri, error->message);
  std::fflush(stdout);
  gtk_main_quit();
  return FALSE;
}

gboolean onInput(gint fd, GIOCondition, gpointer) {
  char buffer[64];
  if (::read(fd, buffer, sizeof buffer) > 0) return G_SOURCE_CONTINUE;
  gtk_main_quit();  // end of input: the parent has measured
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <url> <data folder>\n", argv[0]);
    return 2;
  }
  if (!gtk_init_check(nullptr, nullptr)) {
    std::fprintf(stderr, "bare_webkit_load: no display\n");
    return 1;
  }
  const std::string data = std::string(argv[2]) + "/data";
  const std::string cache = std::string(argv[2]) + "/cache";
  WebKitWebsiteDataManager* manager = webkit_website_data_manager_new(
      "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr);
  WebKitWebContext* context = webkit_web_context_new_with_website_data_manager(manager);
  g_object_unref(manager);

  WebKitWebView* view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, nullptr));
  webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(view),
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  GtkWidget* window = gtk_offscreen_window_new();
  gtk_window_set_default_size(GTK_WINDOW(window), 320, 480);
  gtk_widget_set_size_request(GTK_WIDGET(view), 320, 480);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
  gtk_widget_show_all(window);
  g_signal_connect(view, "load-changed", G_CALLBACK(onLoadChanged), nullptr);
  g_signal_connect(view, "load-failed", G_CALLBACK(onLoadFailed), nullptr);
  g_unix_fd_add(STDIN_FILENO, static_cast<GIOCondition>(G_IO_IN | G_IO_HUP | G_IO_ERR), onInput, nullptr);

  requested = g_get_monotonic_time();
  webkit_web_view_load_uri(view, argv[1]);
  gtk_main();

  gtk_widget_destroy(window);
  g_object_unref(context);
  return 0;
}
