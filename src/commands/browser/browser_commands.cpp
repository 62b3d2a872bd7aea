#include "commands/browser/browser_commands.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <cmath>
#include <optional>
#include <string>

#include "platform/app_handle.hpp"
#include "platform/opener.hpp"
#include "services/command_args.hpp"

namespace kerbonix::commands {

namespace browser_commands_detail {

struct LabelArgs {
  std::string label;
};

struct CreateArgs {
  std::string label;
  std::string url;
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  std::optional<std::string> init_script;
};

struct EvalArgs {
  std::string label;
  std::string script;
};

struct NavigateArgs {
  std::string label;
  std::string url;
};

struct BoundsArgs {
  std::string label;
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
};

}  // namespace browser_commands_detail
}  // namespace kerbonix::commands

namespace kerbonix::records {
namespace bcd = commands::browser_commands_detail;
template <>
inline constexpr auto kFields<bcd::LabelArgs> = fields("WebviewLabelArgs", field("label", &bcd::LabelArgs::label));
template <>
inline constexpr auto kFields<bcd::CreateArgs> =
    fields("CreateEmbeddedWebviewArgs", field("label", &bcd::CreateArgs::label), field("url", &bcd::CreateArgs::url),
           field("x", &bcd::CreateArgs::x), field("y", &bcd::CreateArgs::y), field("width", &bcd::CreateArgs::width),
           field("height", &bcd::CreateArgs::height), field("initScript", &bcd::CreateArgs::init_script));
template <>
inline constexpr auto kFields<bcd::EvalArgs> =
    fields("WebviewEvalArgs", field("label", &bcd::EvalArgs::label), field("script", &bcd::EvalArgs::script));
template <>
inline constexpr auto kFields<bcd::NavigateArgs> =
    fields("WebviewNavigateArgs", field("label", &bcd::NavigateArgs::label), field("url", &bcd::NavigateArgs::url));
template <>
inline constexpr auto kFields<bcd::BoundsArgs> =
    fields("WebviewBoundsArgs", field("label", &bcd::BoundsArgs::label), field("x", &bcd::BoundsArgs::x),
           field("y", &bcd::BoundsArgs::y), field("width", &bcd::BoundsArgs::width),
           field("height", &bcd::BoundsArgs::height));
}  // namespace kerbonix::records

namespace kerbonix::commands {

namespace browser_commands_detail {

// Far beyond any screen, and small enough that the window's integer
// geometry holds it.
constexpr double kMaxCoordinate = 100000;
// A label is a name the page chose, not content.
constexpr std::size_t kMaxLabelBytes = 200;

Result<void> check_coordinate(std::string_view name, double value, bool size) {
  const bool fits = std::isfinite(value) && std::fabs(value) <= kMaxCoordinate && (!size || value > 0);
  if (fits) return {};
  if (size) {
    return fail(ErrorKind::invalid_input,
                fmt::format("The embedded web view's {} must be above 0 and at most {} logical pixels. Send a size "
                            "that fits the window.",
                            name, kMaxCoordinate));
  }
  return fail(ErrorKind::invalid_input,
              fmt::format("The embedded web view's {} must be between -{} and {} logical pixels. Send a position "
                          "inside the window.",
                          name, kMaxCoordinate, kMaxCoordinate));
}

Result<Json> answered(Result<void> result) {
  if (!result) return fail(std::move(result.error()));
  return Json(nullptr);
}

platform::WebviewBounds bounds_of(double x, double y, double width, double height) {
  return platform::WebviewBounds{.x = x, .y = y, .width = width, .height = height};
}

Result<Json> create_embedded_webview(services::CommandContext& ctx, CreateArgs&& args) {
  TRY_VOID(check_webview_label(args.label));
  TRY_VOID(check_webview_url(args.url));
  const platform::WebviewBounds bounds = bounds_of(args.x, args.y, args.width, args.height);
  TRY_VOID(check_webview_bounds(bounds));
  return answered(ctx.app().create_embedded_webview(args.label, args.url, bounds, args.init_script));
}

Result<Json> webview_close(services::CommandContext& ctx, LabelArgs&& args) {
  TRY_VOID(check_webview_label(args.label));
  return answered(ctx.app().close_embedded_webview(args.label));
}

Result<Json> webview_eval(services::CommandContext& ctx, EvalArgs&& args) {
  TRY_VOID(check_webview_label(args.label));
  return answered(ctx.app().eval_embedded_webview(args.label, args.script));
}

Result<Json> webview_get_url(services::CommandContext& ctx, LabelArgs&& args) {
  TRY_VOID(check_webview_label(args.label));
  return Json(TRY(ctx.app().embedded_webview_url(args.label)));
}

Result<Json> webview_history_back(services::CommandContext& ctx, LabelArgs&& args) {
  TRY_VOID(check_webview_label(args.label));
  return answered(ctx.app().embedded_webview_back(args.label));
}

Result<Json> webview_history_forward(services::CommandContext& ctx, LabelArgs&& args) {
  TRY_VOID(check_webview_label(args.label));
  return answered(ctx.app().embedded_webview_forward(args.label));
}

Result<Json> webview_navigate(services::CommandContext& ctx, NavigateArgs&& args) {
  TRY_VOID(check_webview_label(args.label));
  TRY_VOID(check_webview_url(args.url));
  return answered(ctx.app().navigate_embedded_webview(args.label, args.url));
}

Result<Json> webview_reload(services::CommandContext& ctx, LabelArgs&& args) {
  TRY_VOID(check_webview_label(args.label));
  return answered(ctx.app().reload_embedded_webview(args.label));
}

Result<Json> webview_set_bounds(services::CommandContext& ctx, BoundsArgs&& args) {
  TRY_VOID(check_webview_label(args.label));
  const platform::WebviewBounds bounds = bounds_of(args.x, args.y, args.width, args.height);
  TRY_VOID(check_webview_bounds(bounds));
  return answered(ctx.app().set_embedded_webview_bounds(args.label, bounds));
}

}  // namespace browser_commands_detail

Result<void> check_webview_label(std::string_view label) {
  if (label.empty()) {
    return fail(ErrorKind::invalid_input, "The embedded web view needs a label. Send the label it was opened with.");
  }
  if (label.size() > browser_commands_detail::kMaxLabelBytes) {
    return fail(ErrorKind::invalid_input,
                fmt::format("The embedded web view's label is longer than {} bytes. Send a shorter label.",
                            browser_commands_detail::kMaxLabelBytes));
  }
  return {};
}

Result<void> check_webview_url(std::string_view url) {
  if (platform::is_web_url(url)) return {};
  return fail(ErrorKind::invalid_input,
              "The embedded browser opens only web addresses (http:// or https:// followed by a site). Send a web "
              "address.");
}

Result<void> check_webview_bounds(const platform::WebviewBounds& bounds) {
  using browser_commands_detail::check_coordinate;
  TRY_VOID(check_coordinate("x", bounds.x, false));
  TRY_VOID(check_coordinate("y", bounds.y, false));
  TRY_VOID(check_coordinate("width", bounds.width, true));
  TRY_VOID(check_coordinate("height", bounds.height, true));
  return {};
}

void register_browser_commands(services::CommandTable& table) {
  namespace d = browser_commands_detail;
  services::add_command<d::CreateArgs>(table, "create_embedded_webview", d::create_embedded_webview);
  services::add_command<d::LabelArgs>(table, "webview_close", d::webview_close);
  services::add_command<d::EvalArgs>(table, "webview_eval", d::webview_eval);
  services::add_command<d::LabelArgs>(table, "webview_get_url", d::webview_get_url);
  services::add_command<d::LabelArgs>(table, "webview_history_back", d::webview_history_back);
  services::add_command<d::LabelArgs>(table, "webview_history_forward", d::webview_history_forward);
  services::add_command<d::NavigateArgs>(table, "webview_navigate", d::webview_navigate);
  services::add_command<d::LabelArgs>(table, "webview_reload", d::webview_reload);
  services::add_command<d::BoundsArgs>(table, "webview_set_bounds", d::webview_set_bounds);
}

}  // namespace kerbonix::commands
