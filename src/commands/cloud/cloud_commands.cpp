#include "commands/cloud/cloud_commands.hpp"

#include <map>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "kerboai/cloud_request.hpp"
#include "services/app_state.hpp"
#include "services/command_args.hpp"

namespace kerbonix::commands {

namespace {

struct CloudRequestJsonArgs {
  std::string base_url;
  std::string path;
  std::string method;
  std::optional<std::map<std::string, std::string>> headers;
  std::optional<Json> body;
};

}  // namespace
}  // namespace kerbonix::commands

namespace kerbonix::records {
template <>
inline constexpr auto kFields<commands::CloudRequestJsonArgs> =
    fields("CloudRequestJsonArgs", field("baseUrl", &commands::CloudRequestJsonArgs::base_url),
           field("path", &commands::CloudRequestJsonArgs::path), field("method", &commands::CloudRequestJsonArgs::method),
           field("headers", &commands::CloudRequestJsonArgs::headers),
           field("body", &commands::CloudRequestJsonArgs::body));
}  // namespace kerbonix::records

namespace kerbonix::commands {

namespace {

Result<Json> cloud_request_json(services::CommandContext& ctx, CloudRequestJsonArgs&& args) {
  kerboai::CloudJsonRequest request;
  request.base_url = std::move(args.base_url);
  request.path = std::move(args.path);
  request.method = std::move(args.method);
  request.headers = std::move(args.headers);
  request.body = std::move(args.body);
  AppState* state = TRY(ctx.state());
  return kerboai::cloud_request_json(*state->db, request);
}

}  // namespace

void register_cloud_commands(services::CommandTable& table) {
  services::add_command<CloudRequestJsonArgs>(table, "cloud_request_json", cloud_request_json);
}

}  // namespace kerbonix::commands
