#pragma once
// The window's embedded web views: outside sites shown over the main page at
// bounds the page gives, each under a label of the page's choosing. They have
// no command channel and get no events; they show only web addresses.
//
// Every member runs on the GTK thread.

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "platform/app_handle.hpp"

typedef struct _GtkWidget GtkWidget;
typedef struct _GtkOverlay GtkOverlay;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebView WebKitWebView;

namespace kerbonix::faces::desktop {

class EmbeddedViews {
 public:
  EmbeddedViews();
  ~EmbeddedViews();
  EmbeddedViews(const EmbeddedViews&) = delete;
  EmbeddedViews& operator=(const EmbeddedViews&) = delete;

  // Puts the main view into a layer of its own and yields the widget to place
  // in the window; embedded views are laid over the main view.
  GtkWidget* hold_main_view(GtkWidget* main_view);

  Result<void> create(std::string_view label, std::string_view url, const platform::WebviewBounds& bounds,
                      const std::optional<std::string>& init_script);
  Result<void> close(std::string_view label);
  // Runs `script` in the view's current page; `done` is called once, on the
  // GTK thread, when it has run (or failed, or the view was closed first).
  void eval(std::string_view label, std::string_view script, std::function<void(Result<void>)> done);
  Result<std::string> url(std::string_view label);
  Result<void> back(std::string_view label);
  Result<void> forward(std::string_view label);
  Result<void> navigate(std::string_view label, std::string_view url);
  Result<void> reload(std::string_view label);
  Result<void> set_bounds(std::string_view label, const platform::WebviewBounds& bounds);

 private:
  struct View;

  Result<View*> find(std::string_view label);
  WebKitWebContext* web_context();
  static int on_child_position(GtkOverlay*, GtkWidget* child, void* allocation, void* self);
  static void on_view_destroyed(GtkWidget* widget, void* self);

  GtkOverlay* overlay_ = nullptr;
  WebKitWebContext* web_context_ = nullptr;
  std::map<std::string, std::unique_ptr<View>, std::less<>> views_;
};

}  // namespace kerbonix::faces::desktop
