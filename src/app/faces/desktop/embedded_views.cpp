#include "app/faces/desktop/embedded_views.hpp"

#include <fmt/format.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "platform/opener.hpp"

namespace kerbonix::faces::desktop {

namespace embedded_views_detail {

// A script run that has not answered yet; the view's closing answers it, so
// a caller never waits on a view that is gone.
struct PendingEval {
  std::function<void(Result<void>)> done;
  bool answered = false;

  void answer(Result<void> result) {
    if (answered) return;
    answered = true;
    done(std::move(result));
  }
};

int rounded(double value) { return static_cast<int>(std::lround(value)); }

// The view's own navigations stay on the web: a link, a redirect, a form or a
// script can't take it to a file, to the program's own page or elsewhere.
gboolean on_decide_policy(WebKitWebView* view, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                          gpointer) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    // What the view can't show would be a download: nothing is saved from here.
    if (!webkit_response_policy_decision_is_mime_type_supported(WEBKIT_RESPONSE_POLICY_DECISION(decision))) {
      webkit_policy_decision_ignore(decision);
      return TRUE;
    }
    return FALSE;
  }
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const bool allowed = uri && platform::is_web_url(uri);
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    // There is no second window: a page that asks for one gets the page in
    // the same view.
    webkit_policy_decision_ignore(decision);
    if (allowed) webkit_web_view_load_uri(view, uri);
    return TRUE;
  }
  if (allowed) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

// A script's window.open asks for a new view rather than a policy decision:
// none is made, and the page loads in this view when it may.
GtkWidget* on_create(WebKitWebView* view, WebKitNavigationAction* action, gpointer) {
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  if (!uri || !platform::is_web_url(uri)) return nullptr;
  struct Load {
    WebKitWebView* view;
    std::string uri;
  };
  // Not inside the signal: the opening page's call is still under way.
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer raw) -> gboolean {
        auto* load = static_cast<Load*>(raw);
        webkit_web_view_load_uri(load->view, load->uri.c_str());
        return G_SOURCE_REMOVE;
      },
      new Load{WEBKIT_WEB_VIEW(g_object_ref(view)), uri},
      [](gpointer raw) {
        auto* load = static_cast<Load*>(raw);
        g_object_unref(load->view);
        delete load;
      });
  return nullptr;
}

// A redirect that leaves the web stops the load, should a policy check ever
// not be asked for it.
void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event != WEBKIT_LOAD_REDIRECTED) return;
  const char* uri = webkit_web_view_get_uri(view);
  if (!uri || !platform::is_web_url(uri)) webkit_web_view_stop_loading(view);
}

}  // namespace embedded_views_detail

struct EmbeddedViews::View {
  std::string label;
  WebKitWebView* web_view = nullptr;
  platform::WebviewBounds bounds;
  std::vector<std::shared_ptr<embedded_views_detail::PendingEval>> pending;
};

EmbeddedViews::EmbeddedViews() = default;
EmbeddedViews::~EmbeddedViews() = default;

GtkWidget* EmbeddedViews::hold_main_view(GtkWidget* main_view) {
  GtkWidget* overlay = gtk_overlay_new();
  gtk_container_add(GTK_CONTAINER(overlay), main_view);
  g_signal_connect(overlay, "get-child-position", G_CALLBACK(&EmbeddedViews::on_child_position), this);
  // Gone with the window: no view opens after that.
  g_signal_connect(overlay, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     static_cast<EmbeddedViews*>(self)->overlay_ = nullptr;
                   }),
                   this);
  overlay_ = GTK_OVERLAY(overlay);
  return overlay;
}

WebKitWebContext* EmbeddedViews::web_context() {
  // Apart from the main page's context, so the program's own scheme is not
  // even known here; ephemeral, so outside sites leave nothing on disk.
  if (!web_context_) web_context_ = webkit_web_context_new_ephemeral();
  return web_context_;
}

Result<EmbeddedViews::View*> EmbeddedViews::find(std::string_view label) {
  auto it = views_.find(label);
  if (it == views_.end()) {
    return fail(ErrorKind::not_found,
                fmt::format("No embedded web view is open under the label \"{}\". Open one with "
                            "create_embedded_webview first.",
                            label));
  }
  return it->second.get();
}

Result<void> EmbeddedViews::create(std::string_view label, std::string_view url, const platform::WebviewBounds& bounds,
                                   const std::optional<std::string>& init_script) {
  if (!overlay_) {
    return fail(std::string(platform::kEmbeddedBrowserNeedsWindow));
  }
  if (views_.contains(label)) {
    return fail(ErrorKind::conflict,
                fmt::format("An embedded web view is already open under the label \"{}\". Close it first or choose "
                            "another label.",
                            label));
  }
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  if (init_script) {
    WebKitUserScript* script =
        webkit_user_script_new(init_script->c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }
  // No script message handler is registered: nothing in an outside page can
  // reach the program's commands.
  GtkWidget* widget = GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", web_context(),
                                              "user-content-manager", content, nullptr));
  g_object_unref(content);
  WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(widget));
  // No window ever opens from here: a page's request for one loads the page
  // in this same view (see the policy above), which a script could as well do
  // by setting its location. So the request needs no click to be heard.
  webkit_settings_set_javascript_can_open_windows_automatically(settings, TRUE);
  webkit_settings_set_enable_developer_extras(settings, FALSE);
  g_signal_connect(widget, "decide-policy", G_CALLBACK(&embedded_views_detail::on_decide_policy), nullptr);
  g_signal_connect(widget, "load-changed", G_CALLBACK(&embedded_views_detail::on_load_changed), nullptr);
  g_signal_connect(widget, "create", G_CALLBACK(&embedded_views_detail::on_create), nullptr);
  g_signal_connect(widget, "destroy", G_CALLBACK(&EmbeddedViews::on_view_destroyed), this);

  auto view = std::make_unique<View>();
  view->label = std::string(label);
  view->web_view = WEBKIT_WEB_VIEW(widget);
  view->bounds = bounds;
  g_object_set_data(G_OBJECT(widget), "kerbonix-embedded-view", view.get());
  views_.emplace(std::string(label), std::move(view));

  gtk_overlay_add_overlay(overlay_, widget);
  gtk_widget_show(widget);
  webkit_web_view_load_uri(WEBKIT_WEB_VIEW(widget), std::string(url).c_str());
  return {};
}

Result<void> EmbeddedViews::close(std::string_view label) {
  View* view = TRY(find(label));
  // The destroy handler forgets the view and answers its pending scripts.
  gtk_widget_destroy(GTK_WIDGET(view->web_view));
  return {};
}

void EmbeddedViews::on_view_destroyed(GtkWidget* widget, void* self) {
  auto* views = static_cast<EmbeddedViews*>(self);
  auto* view = static_cast<View*>(g_object_get_data(G_OBJECT(widget), "kerbonix-embedded-view"));
  if (!view) return;
  g_object_set_data(G_OBJECT(widget), "kerbonix-embedded-view", nullptr);
  auto it = views->views_.find(view->label);
  if (it == views->views_.end()) return;
  std::unique_ptr<View> gone = std::move(it->second);
  views->views_.erase(it);
  for (const auto& pending : gone->pending) {
    pending->answer(fail(ErrorKind::cancelled,
                         fmt::format("The embedded web view \"{}\" was closed before the script finished.",
                                     gone->label)));
  }
}

void EmbeddedViews::eval(std::string_view label, std::string_view script, std::function<void(Result<void>)> done) {
  auto found = find(label);
  if (!found) {
    done(fail(std::move(found.error())));
    return;
  }
  View* view = *found;
  auto pending = std::make_shared<embedded_views_detail::PendingEval>();
  pending->done = std::move(done);
  view->pending.push_back(pending);

  struct Call {
    EmbeddedViews* views;
    std::string label;
    std::shared_ptr<embedded_views_detail::PendingEval> pending;
  };
  webkit_web_view_evaluate_javascript(
      view->web_view, script.data(), static_cast<gssize>(script.size()), nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer raw) {
        std::unique_ptr<Call> call(static_cast<Call*>(raw));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
        if (value) g_object_unref(value);
        // A script whose last value can't be handed back (a page element, a
        // function) still ran: only its value is lost, and no value is answered.
        if (error && !(error->domain == WEBKIT_JAVASCRIPT_ERROR && error->code == WEBKIT_JAVASCRIPT_ERROR_INVALID_RESULT)) {
          call->pending->answer(fail(ErrorKind::invalid_input,
                                     fmt::format("The script failed in the embedded web view: {}. Correct the "
                                                 "script and run it again.",
                                                 error->message)));
        } else {
          call->pending->answer({});
        }
        if (error) g_error_free(error);
        auto it = call->views->views_.find(call->label);
        if (it != call->views->views_.end()) std::erase(it->second->pending, call->pending);
      },
      new Call{this, view->label, pending});
}

Result<std::string> EmbeddedViews::url(std::string_view label) {
  View* view = TRY(find(label));
  const char* uri = webkit_web_view_get_uri(view->web_view);
  return std::string(uri ? uri : "");
}

// Going back (or forward) with nowhere to go leaves the view as it is, as a
// browser's button does.
Result<void> EmbeddedViews::back(std::string_view label) {
  View* view = TRY(find(label));
  if (webkit_web_view_can_go_back(view->web_view)) webkit_web_view_go_back(view->web_view);
  return {};
}

Result<void> EmbeddedViews::forward(std::string_view label) {
  View* view = TRY(find(label));
  if (webkit_web_view_can_go_forward(view->web_view)) webkit_web_view_go_forward(view->web_view);
  return {};
}

Result<void> EmbeddedViews::navigate(std::string_view label, std::string_view url) {
  View* view = TRY(find(label));
  webkit_web_view_load_uri(view->web_view, std::string(url).c_str());
  return {};
}

Result<void> EmbeddedViews::reload(std::string_view label) {
  View* view = TRY(find(label));
  webkit_web_view_reload(view->web_view);
  return {};
}

Result<void> EmbeddedViews::set_bounds(std::string_view label, const platform::WebviewBounds& bounds) {
  View* view = TRY(find(label));
  view->bounds = bounds;
  gtk_widget_queue_resize(GTK_WIDGET(view->web_view));
  return {};
}

int EmbeddedViews::on_child_position(GtkOverlay*, GtkWidget* child, void* allocation, void* self) {
  auto* views = static_cast<EmbeddedViews*>(self);
  auto* view = static_cast<View*>(g_object_get_data(G_OBJECT(child), "kerbonix-embedded-view"));
  if (!view || !views->views_.contains(view->label)) return FALSE;
  auto* rect = static_cast<GdkRectangle*>(allocation);
  rect->x = embedded_views_detail::rounded(view->bounds.x);
  rect->y = embedded_views_detail::rounded(view->bounds.y);
  rect->width = std::max(1, embedded_views_detail::rounded(view->bounds.width));
  rect->height = std::max(1, embedded_views_detail::rounded(view->bounds.height));
  return TRUE;
}

}  // namespace kerbonix::faces::desktop
