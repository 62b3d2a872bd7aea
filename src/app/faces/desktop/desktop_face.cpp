#include "app/faces/desktop/desktop_face.hpp"

#include <fmt/format.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <nlohmann/json.hpp>
#include <webkit2/webkit2.h>

#include <chrono>
#include <csignal>
#include <future>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "app/application_context.hpp"
#include "app/dispatch.hpp"
#include "app/face_end.hpp"
#include "app/faces/desktop/embedded_views.hpp"
#include "app/invoke_args.hpp"
#include "app/setup_hook.hpp"
#include "startup/interrupted_work.hpp"
#include "app/shell_commands.hpp"
#include "app/webview_arguments.hpp"
#include "core/json_text.hpp"
#include "core/log.hpp"
#include "platform/assets.hpp"
#include "platform/runtime.hpp"
#include "platform/shell.hpp"

namespace kerbonix::faces::desktop {

using namespace platform;

namespace {

namespace fs = std::filesystem;

// The page is served from this scheme, so it has an origin of its own and
// nothing else loaded in the view shares it.
constexpr const char* kScheme = "kerbonix";
constexpr const char* kSchemePrefix = "kerbonix://";
constexpr const char* kMessageChannel = "kerbonix";

// JSON that is safe to paste into a script: only ASCII, so no line separator
// or other character can end the statement early.
std::string script_json(const Json& value) { return value.dump(-1, ' ', true, Json::error_handler_t::replace); }
std::string script_json(const app::CommandAnswer& answer) {
  if (const std::string* text = answer.raw_text()) return ascii_json_text(*text);
  return script_json(*answer.value());
}

GtkMessageType message_type(MessageKind kind) {
  switch (kind) {
    case MessageKind::Info:
      return GTK_MESSAGE_INFO;
    case MessageKind::Warning:
      return GTK_MESSAGE_WARNING;
    case MessageKind::Error:
      return GTK_MESSAGE_ERROR;
  }
  return GTK_MESSAGE_INFO;
}

// "jpg" -> "*.[jJ][pP][gG]": GTK's patterns are case-sensitive, file names on
// disk are not consistent.
std::string extension_pattern(std::string_view extension) {
  if (extension == "*") return "*";
  std::string pattern = "*.";
  for (char c : extension) {
    char lower = static_cast<char>(g_ascii_tolower(c));
    char upper = static_cast<char>(g_ascii_toupper(c));
    if (lower == upper) {
      if (c == '[' || c == ']' || c == '*' || c == '?') pattern += '[';
      pattern += c;
      if (c == '[' || c == ']' || c == '*' || c == '?') pattern += ']';
    } else {
      pattern += '[';
      pattern += lower;
      pattern += upper;
      pattern += ']';
    }
  }
  return pattern;
}

// Switches the view's boolean settings as the context's web view arguments
// say; a word naming no such setting is left out, and said so once.
void apply_webview_arguments(WebKitWebView* view, std::string_view text) {
  const app::WebViewArguments arguments = app::read_webview_arguments(text);
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  GObjectClass* settings_class = G_OBJECT_GET_CLASS(settings);
  std::vector<std::string> unusable = arguments.unusable;
  for (const app::WebViewSwitch& option : arguments.switches) {
    GParamSpec* spec = g_object_class_find_property(settings_class, option.setting.c_str());
    if (!spec || spec->value_type != G_TYPE_BOOLEAN || !(spec->flags & G_PARAM_WRITABLE)) {
      unusable.push_back(fmt::format("--{}-{}", option.on ? "enable" : "disable",
                                     std::string_view(option.setting).substr(std::string_view("enable-").size())));
      continue;
    }
    g_object_set(settings, option.setting.c_str(), option.on ? TRUE : FALSE, nullptr);
  }
  if (!unusable.empty()) {
    log_info("The web view has no setting for {}; those arguments are not applied.", fmt::join(unusable, " "));
  }
}

class DesktopShell final : public ShellBase {
 public:
  DesktopShell(const app::ApplicationContext& context, std::vector<std::string> process_args)
      : ShellBase(std::move(process_args)), context_(context), main_thread_(std::this_thread::get_id()) {}

  void open_main_window(const app::WindowConfig& config);

  Result<void> emit(std::string_view event, const Json& payload) override {
    post_script(fmt::format("window.__kerbonix_event && window.__kerbonix_event({}, {});",
                            script_json(std::string(event)), script_json(payload)));
    return {};
  }

  void message_dialog(MessageKind kind, std::string_view title, std::string_view message) override {
    run_message_dialog(message_type(kind), GTK_BUTTONS_OK, std::string(title), std::string(message));
  }
  bool ask_dialog(std::string_view title, std::string_view message) override {
    return run_message_dialog(GTK_MESSAGE_QUESTION, GTK_BUTTONS_YES_NO, std::string(title), std::string(message)) ==
           GTK_RESPONSE_YES;
  }
  bool confirm_dialog(std::string_view title, std::string_view message) override {
    return run_message_dialog(GTK_MESSAGE_QUESTION, GTK_BUTTONS_OK_CANCEL, std::string(title),
                              std::string(message)) == GTK_RESPONSE_OK;
  }
  std::vector<fs::path> open_dialog(const FileDialogOptions& options) override {
    return on_main_thread([&] { return run_file_chooser(options, false); });
  }
  std::optional<fs::path> save_dialog(const FileDialogOptions& options) override {
    auto chosen = on_main_thread([&] { return run_file_chooser(options, true); });
    if (chosen.empty()) return std::nullopt;
    return chosen.front();
  }

  Result<void> create_embedded_webview(std::string_view label, std::string_view url, const WebviewBounds& bounds,
                                       const std::optional<std::string>& init_script) override {
    return on_main_thread([&] { return embedded_.create(label, url, bounds, init_script); });
  }
  Result<void> close_embedded_webview(std::string_view label) override {
    return on_main_thread([&] { return embedded_.close(label); });
  }
  Result<void> eval_embedded_webview(std::string_view label, std::string_view script) override;
  Result<std::string> embedded_webview_url(std::string_view label) override {
    return on_main_thread([&] { return embedded_.url(label); });
  }
  Result<void> embedded_webview_back(std::string_view label) override {
    return on_main_thread([&] { return embedded_.back(label); });
  }
  Result<void> embedded_webview_forward(std::string_view label) override {
    return on_main_thread([&] { return embedded_.forward(label); });
  }
  Result<void> navigate_embedded_webview(std::string_view label, std::string_view url) override {
    return on_main_thread([&] { return embedded_.navigate(label, url); });
  }
  Result<void> reload_embedded_webview(std::string_view label) override {
    return on_main_thread([&] { return embedded_.reload(label); });
  }
  Result<void> set_embedded_webview_bounds(std::string_view label, const WebviewBounds& bounds) override {
    return on_main_thread([&] { return embedded_.set_bounds(label, bounds); });
  }

  // Evaluates `script` in the main page, on the GTK thread, whenever that is free.
  void post_script(std::string script);

  // On the GTK thread, as the window begins to end (closed, or stopped by a
  // signal): the page's calls are refused from now on, every open dialog is
  // answered as closing it answers it, and a dialog asked for later is
  // answered so at once without being shown. Ends the GTK event loop where
  // it still runs.
  void stop_window();
  bool stopping() const { return stopping_; }
  // Answers every dialog open over the window as closing it does: a question
  // "no", a file chooser cancelled. Each runs a loop of its own inside the
  // event loop, which ending that loop doesn't end; answered, it returns to
  // the command that opened it. Every visible dialog among the toplevels is
  // answered, so one GTK opens over ours is too.
  void close_open_dialogs();

 private:
  // GTK may only be used on its own thread: calls from command tasks are
  // handed to it and wait there for the answer.
  template <class F>
  auto on_main_thread(F fn) -> std::invoke_result_t<F&> {
    if (std::this_thread::get_id() == main_thread_) return fn();
    using R = std::invoke_result_t<F&>;
    std::packaged_task<R()> task(std::move(fn));
    auto done = task.get_future();
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer raw) -> gboolean {
          (*static_cast<std::packaged_task<R()>*>(raw))();
          return G_SOURCE_REMOVE;
        },
        &task, nullptr);
    return done.get();
  }

  int run_message_dialog(GtkMessageType type, GtkButtonsType buttons, std::string title, std::string message) {
    return on_main_thread([&] {
      if (stopping_) return static_cast<int>(GTK_RESPONSE_DELETE_EVENT);
      GtkWidget* dialog = gtk_message_dialog_new(window_, GTK_DIALOG_MODAL, type, buttons, "%s", message.c_str());
      gtk_window_set_title(GTK_WINDOW(dialog), title.c_str());
      int response = gtk_dialog_run(GTK_DIALOG(dialog));
      gtk_widget_destroy(dialog);
      return response;
    });
  }

  std::vector<fs::path> run_file_chooser(const FileDialogOptions& options, bool save);

  static void on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self);
  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer);
  static void serve_asset(WebKitURISchemeRequest* request, gpointer);

  void handle_message(const std::string& text);

  const app::ApplicationContext& context_;  // lives as long as the process
  std::thread::id main_thread_;
  bool stopping_ = false;  // GTK thread only
  GtkWindow* window_ = nullptr;
  WebKitWebView* view_ = nullptr;
  EmbeddedViews embedded_;
};

Result<void> DesktopShell::eval_embedded_webview(std::string_view label, std::string_view script) {
  // The script answers later, on the GTK thread; command tasks wait for it
  // here, never on that thread.
  if (std::this_thread::get_id() == main_thread_) fatal("an embedded web view's script was awaited on the GTK thread");
  auto answer = std::make_shared<std::promise<Result<void>>>();
  auto answered = answer->get_future();
  on_main_thread([&] {
    embedded_.eval(label, script, [answer](Result<void> result) { answer->set_value(std::move(result)); });
  });
  return answered.get();
}

void DesktopShell::post_script(std::string script) {
  struct Job {
    DesktopShell* shell;
    std::string script;
  };
  g_idle_add_full(
      G_PRIORITY_DEFAULT,
      [](gpointer raw) -> gboolean {
        auto* job = static_cast<Job*>(raw);
        if (job->shell->view_) {
          webkit_web_view_evaluate_javascript(job->shell->view_, job->script.data(),
                                              static_cast<gssize>(job->script.size()), nullptr, nullptr, nullptr,
                                              nullptr, nullptr);
        }
        return G_SOURCE_REMOVE;
      },
      new Job{this, std::move(script)}, [](gpointer raw) { delete static_cast<Job*>(raw); });
}

void DesktopShell::stop_window() {
  stopping_ = true;
  close_open_dialogs();
  if (gtk_main_level() > 0) gtk_main_quit();
}

void DesktopShell::close_open_dialogs() {
  GList* windows = gtk_window_list_toplevels();
  // Held while they are answered: an answer may destroy a window.
  for (GList* it = windows; it; it = it->next) g_object_ref(it->data);
  for (GList* it = windows; it; it = it->next) {
    if (GTK_IS_DIALOG(it->data) && gtk_widget_get_visible(GTK_WIDGET(it->data))) {
      gtk_dialog_response(GTK_DIALOG(it->data), GTK_RESPONSE_DELETE_EVENT);
    }
  }
  g_list_free_full(windows, g_object_unref);
}

void DesktopShell::handle_message(const std::string& text) {
  // The page's envelope goes through the same guarded reader as every other
  // face's arguments (depth, number range, trailing bytes); an envelope it
  // refuses carries no id to answer to, and neither does one with two ids.
  auto parsed = app::parse_invoke_args(text);
  if (!parsed) return;
  const app::CommandArgs& message = *parsed;
  using Kind = records::Node::Kind;
  auto id = message.find("id");
  if (!id || !*id || ((*id)->kind() != Kind::unsigned_integer && (*id)->kind() != Kind::negative_integer)) return;
  auto reply = [this, id = (*id)->to_json()](bool ok, app::CommandAnswer value) {
    post_script(fmt::format("window.__kerbonix_reply && window.__kerbonix_reply({}, {}, {});", script_json(id),
                            ok ? "true" : "false", script_json(value)));
  };
  if (stopping_) {
    reply(false, Json("Kerbonix is stopping, so it takes no more commands. Start Kerbonix again to go on."));
    return;
  }
  auto cmd = message.find("cmd");
  if (!cmd) {
    reply(false, Json("The call names its command twice. Name it once."));
    return;
  }
  if (!*cmd || (*cmd)->kind() != Kind::string) {
    reply(false, Json("The call names no command."));
    return;
  }
  std::string name((*cmd)->string());
  auto given = message.find("args");
  if (!given) {
    reply(false, Json("The call gives its arguments twice. Send them once."));
    return;
  }
  app::CommandArgs args;
  if (*given && !(*given)->is_null()) {
    if ((*given)->kind() != Kind::object) {
      reply(false, Json("The arguments must be a JSON object."));
      return;
    }
    args = message.document() ? app::CommandArgs(message.document(), **given) : app::CommandArgs((*given)->to_json());
  }
  if (app::is_shell_command(name)) {
    app::route_shell_command(*this, context_, name, std::move(args), std::move(reply));
    return;
  }
  if (!app::dispatch_command(*this, name, std::move(args), reply)) reply(false, Json(app::not_found_message(name)));
}

void DesktopShell::on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
  auto* shell = static_cast<DesktopShell*>(self);
  // Only our own page may call commands; the view never navigates elsewhere,
  // and this keeps it so should that ever change.
  const char* uri = shell->view_ ? webkit_web_view_get_uri(shell->view_) : nullptr;
  if (!uri || !g_str_has_prefix(uri, kSchemePrefix)) return;
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (!jsc_value_is_string(value)) return;
  char* text = jsc_value_to_string(value);
  std::string copy(text ? text : "");
  g_free(text);
  shell->handle_message(copy);
}

gboolean DesktopShell::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                        gpointer) {
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    return FALSE;
  }
  auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(navigation);
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  // The page stays in the window: no other site gets the command channel, and
  // a file dropped where the page doesn't take it is not opened in its place.
  if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri && g_str_has_prefix(uri, kSchemePrefix)) {
    return FALSE;
  }
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void DesktopShell::serve_asset(WebKitURISchemeRequest* request, gpointer) {
  const char* path = webkit_uri_scheme_request_get_path(request);
  const EmbeddedAsset& asset = find_asset(path ? path : "/");
  std::string bytes = asset_bytes(asset);
  std::string_view mime = asset.mime;
  mime = mime.substr(0, mime.find(';'));
  GBytes* data = g_bytes_new(bytes.data(), bytes.size());
  GInputStream* stream = g_memory_input_stream_new_from_bytes(data);
  webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(bytes.size()), std::string(mime).c_str());
  g_object_unref(stream);
  g_bytes_unref(data);
}

void DesktopShell::open_main_window(const app::WindowConfig& config) {
  WebKitWebContext* web_context = webkit_web_context_get_default();
  webkit_web_context_register_uri_scheme(web_context, kScheme, &DesktopShell::serve_asset, this, nullptr);
  webkit_security_manager_register_uri_scheme_as_secure(webkit_web_context_get_security_manager(web_context),
                                                        kScheme);

  WebKitUserContentManager* content = webkit_user_content_manager_new();
  g_signal_connect(content, (std::string("script-message-received::") + kMessageChannel).c_str(),
                   G_CALLBACK(&DesktopShell::on_script_message), this);
  webkit_user_content_manager_register_script_message_handler(content, kMessageChannel);

  GtkWidget* view = webkit_web_view_new_with_user_content_manager(content);
  g_object_unref(content);
  g_signal_connect(view, "decide-policy", G_CALLBACK(&DesktopShell::on_decide_policy), this);
  apply_webview_arguments(WEBKIT_WEB_VIEW(view), context_.webview_arguments);

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), config.title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), config.width, config.height);
  gtk_widget_set_name(window, config.label.c_str());
  gtk_container_add(GTK_CONTAINER(window), embedded_.hold_main_view(view));
  // Closing the window ends the event loop, and with it the program.
  g_signal_connect(window, "destroy", G_CALLBACK(+[](GtkWidget*, gpointer self) {
                     auto* shell = static_cast<DesktopShell*>(self);
                     shell->view_ = nullptr;
                     shell->window_ = nullptr;
                     shell->stop_window();
                   }),
                   this);

  window_ = GTK_WINDOW(window);
  view_ = WEBKIT_WEB_VIEW(view);
  // Files dragged in from other programs reach the page's own drop handlers:
  // WebKitGTK lets them through unless told otherwise.
  webkit_web_view_load_uri(view_, fmt::format("{}app/{}", kSchemePrefix, config.page).c_str());
  gtk_widget_show_all(window);
}

std::vector<fs::path> DesktopShell::run_file_chooser(const FileDialogOptions& options, bool save) {
  if (stopping_) return {};
  GtkFileChooserAction action = save                ? GTK_FILE_CHOOSER_ACTION_SAVE
                                : options.directory ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                                    : GTK_FILE_CHOOSER_ACTION_OPEN;
  std::string title = !options.title.empty() ? options.title
                      : save                 ? "Save"
                      : options.directory    ? "Choose a folder"
                                             : "Open";
  GtkWidget* dialog = gtk_file_chooser_dialog_new(title.c_str(), window_, action, "_Cancel", GTK_RESPONSE_CANCEL,
                                                  save ? "_Save" : "_Open", GTK_RESPONSE_ACCEPT, nullptr);
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_file_chooser_set_select_multiple(chooser, options.multiple && !save);
  if (save) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  if (options.default_path) {
    std::error_code ec;
    const fs::path& p = *options.default_path;
    if (fs::is_directory(p, ec)) {
      gtk_file_chooser_set_current_folder(chooser, p.c_str());
    } else if (save) {
      if (p.has_parent_path()) gtk_file_chooser_set_current_folder(chooser, p.parent_path().c_str());
      gtk_file_chooser_set_current_name(chooser, p.filename().c_str());
    } else {
      gtk_file_chooser_set_filename(chooser, p.c_str());
    }
  }
  for (const auto& filter : options.filters) {
    GtkFileFilter* f = gtk_file_filter_new();
    gtk_file_filter_set_name(f, filter.name.c_str());
    for (const auto& extension : filter.extensions) gtk_file_filter_add_pattern(f, extension_pattern(extension).c_str());
    gtk_file_chooser_add_filter(chooser, f);
  }
  std::vector<fs::path> chosen;
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    GSList* files = gtk_file_chooser_get_filenames(chooser);
    for (GSList* it = files; it; it = it->next) {
      chosen.emplace_back(static_cast<char*>(it->data));
      g_free(it->data);
    }
    g_slist_free(files);
  }
  gtk_widget_destroy(dialog);
  return chosen;
}

// How the window ends. Closing it, SIGINT and SIGTERM end the event loop
// alike (DesktopShell::stop_window); then the work in flight finishes within
// its bound and the databases close, on a thread of their own, while the GTK
// thread goes on running what that work asks of it and the answers to the
// page. GLib's own handler only notes a signal; the GTK thread runs what
// follows. The signal sources stay until the process ends: a signal while
// the window finishes ends it at once, still through the close of its
// databases, never by the signal's default action with them open, and the
// process ends as soon as they are closed.
class WindowEnd {
 public:
  explicit WindowEnd(DesktopShell& shell) : shell_(shell), finish_loop_(g_main_loop_new(nullptr, FALSE)) {
    g_unix_signal_add(SIGINT, &WindowEnd::on_signal, this);
    g_unix_signal_add(SIGTERM, &WindowEnd::on_signal, this);
  }
  WindowEnd(const WindowEnd&) = delete;
  WindowEnd& operator=(const WindowEnd&) = delete;

  // After the event loop has ended: finishes and closes, and yields the exit status.
  int finish() {
    shell_.stop_window();
    finishing_ = true;
    std::thread work;
    try {
      work = std::thread([this] {
        app::finish_work_and_close(shell_);
        g_idle_add(&WindowEnd::on_work_finished, this);
      });
    } catch (const std::system_error&) {
      // No thread to spare: the finish runs here, without the loop.
      app::finish_work_and_close(shell_);
      return 0;
    }
    if (!cut_) g_main_loop_run(finish_loop_);
    if (!cut_) {
      work.join();
      return 0;
    }
    // Asked again: the databases close now, and the process ends right
    // after, here, without returning. The finishing thread, still waiting
    // on work in flight, never runs past that close, and nothing the
    // process's exit tears down is left in its use.
    end_at_once();
    platform::end_process(0);
  }

 private:
  static gboolean on_signal(gpointer raw) {
    auto* end = static_cast<WindowEnd*>(raw);
    if (!end->shell_.stopping()) {
      end->shell_.stop_window();
      return G_SOURCE_CONTINUE;
    }
    // Asked again, or while a closed window finishes: no more waiting.
    end->cut_ = true;
    end->shell_.close_open_dialogs();
    if (end->finishing_) g_main_loop_quit(end->finish_loop_);
    return G_SOURCE_CONTINUE;
  }

  static gboolean on_work_finished(gpointer raw) {
    auto* end = static_cast<WindowEnd*>(raw);
    end->shell_.close_open_dialogs();
    g_main_loop_quit(end->finish_loop_);
    return G_SOURCE_REMOVE;
  }

  // A close the finish has already begun is waited for, so no connection is
  // cut in the middle of it; one still lent out is not.
  void end_at_once() {
    const std::vector<std::string> left = shell_.runtime().wait_for_work_in_flight(std::chrono::milliseconds(0));
    if (!left.empty()) {
      log_warn("Kerbonix was asked again to stop, so it ends without waiting for: {}. What they left is taken up at "
               "the next start.",
               fmt::join(left, "; "));
    }
    app::close_databases(shell_, left.empty() ? startup::WorkEnded::finished : startup::WorkEnded::cut_short);
  }

  DesktopShell& shell_;
  GMainLoop* finish_loop_;
  // GTK thread only.
  bool finishing_ = false;
  bool cut_ = false;
};

DesktopShell& open_window(const app::ApplicationContext& context, std::vector<std::string> process_args) {
  // Lives until the process ends: command tasks hold on to it.
  auto* shell = new DesktopShell(context, std::move(process_args));
  shell->open_main_window(context.main_window);
  return *shell;
}

}  // namespace

platform::AppHandle& open_desktop_window(const app::ApplicationContext& context, std::vector<std::string> process_args) {
  return open_window(context, std::move(process_args));
}

std::optional<int> run_desktop_face(const app::ApplicationContext& context, std::vector<std::string> process_args) {
  g_set_prgname(context.identifier.c_str());
  if (!gtk_init_check(nullptr, nullptr)) return std::nullopt;
  g_set_application_name(context.product_name.c_str());
  DesktopShell& shell = open_window(context, std::move(process_args));
  if (!app::run_setup_hook(shell)) return 1;
  // Lives until the process ends, as its signal sources do.
  auto* end = new WindowEnd(shell);
  // No page asks for it: publishing and promotion a crash cut short go on here.
  startup::take_up_interrupted_work(shell, *shell.state());
  gtk_main();
  return end->finish();
}

}  // namespace kerbonix::faces::desktop
