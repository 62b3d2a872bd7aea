// A GTK module the window tests have GTK load into the built window
// (GTK_MODULES): once the program's own page has loaded, it runs a script
// there as the page's own code would, and it writes to a file what the
// window then shows: each dialog as it appears, and the answer it gets.
// The program knows nothing of it.
//
// KERBONIX_PAGE_PROBE_SCRIPT: the script; KERBONIX_PAGE_PROBE_REPORT: the
// file the lines are added to ("script ran", "dialog shown <title>",
// "dialog answered <answer>").

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

const char* report_path = nullptr;
std::string script;
enum class Sent { not_yet, asking, done };
Sent sent = Sent::not_yet;

void report(const std::string& line) {
  std::FILE* file = std::fopen(report_path, "a");
  if (!file) return;
  std::fprintf(file, "%s\n", line.c_str());
  std::fclose(file);
}

// The view showing the program's page: embedded views show web pages only.
WebKitWebView* find_page(GtkWidget* widget) {
  if (WEBKIT_IS_WEB_VIEW(widget)) {
    const char* uri = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(widget));
    return uri && g_str_has_prefix(uri, "kerbonix://") ? WEBKIT_WEB_VIEW(widget) : nullptr;
  }
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  WebKitWebView* found = nullptr;
  for (GList* it = children; it && !found; it = it->next) found = find_page(GTK_WIDGET(it->data));
  g_list_free(children);
  return found;
}

const char* answer_name(gint response) {
  switch (response) {
    case GTK_RESPONSE_DELETE_EVENT: return "closed";
    case GTK_RESPONSE_YES: return "yes";
    case GTK_RESPONSE_NO: return "no";
    case GTK_RESPONSE_OK: return "ok";
    case GTK_RESPONSE_CANCEL: return "cancel";
    case GTK_RESPONSE_ACCEPT: return "accept";
    default: return "other";
  }
}

void on_response(GtkDialog*, gint response, gpointer) {
  report(std::string("dialog answered ") + answer_name(response));
}

// The script runs once the page's bridge is there; until then the page says so
// and is asked again at the next look.
void on_script_ran(GObject* view, GAsyncResult* result, gpointer) {
  GError* error = nullptr;
  JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (!value) {
    report(std::string("script failed ") + (error ? error->message : ""));
    g_clear_error(&error);
    sent = Sent::done;
    return;
  }
  const bool ran = jsc_value_to_boolean(value);
  g_object_unref(value);
  sent = ran ? Sent::done : Sent::not_yet;
  if (ran) report("script ran");
}

gboolean look(gpointer) {
  GList* windows = gtk_window_list_toplevels();
  for (GList* it = windows; it; it = it->next) {
    GtkWidget* window = GTK_WIDGET(it->data);
    if (GTK_IS_DIALOG(window)) {
      if (gtk_widget_get_mapped(window) && !g_object_get_data(G_OBJECT(window), "kerbonix-page-probe")) {
        g_object_set_data(G_OBJECT(window), "kerbonix-page-probe", GINT_TO_POINTER(1));
        g_signal_connect(window, "response", G_CALLBACK(on_response), nullptr);
        const char* title = gtk_window_get_title(GTK_WINDOW(window));
        report(std::string("dialog shown ") + (title ? title : ""));
      }
      continue;
    }
    if (sent != Sent::not_yet) continue;
    if (WebKitWebView* page = find_page(window)) {
      const std::string guarded = "(function () { if (!window.kerbonix || document.readyState !== 'complete') "
                                  "return false; " +
                                  script + "; return true; })()";
      sent = Sent::asking;
      webkit_web_view_evaluate_javascript(page, guarded.data(), static_cast<gssize>(guarded.size()), nullptr, nullptr,
                                          nullptr, &on_script_ran, nullptr);
    }
  }
  g_list_free(windows);
  return G_SOURCE_CONTINUE;
}

}  // namespace

extern "C" G_MODULE_EXPORT void gtk_module_init(gint*, gchar***) {
  report_path = std::getenv("KERBONIX_PAGE_PROBE_REPORT");
  const char* given = std::getenv("KERBONIX_PAGE_PROBE_SCRIPT");
  if (!report_path || !given) return;
  script = given;
  g_timeout_add(100, &look, nullptr);
}
