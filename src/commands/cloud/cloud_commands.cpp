#include "commands/cloud/cloud_commands.hpp"

#include <nlohmann/json.hpp>

#include "kerboai/cloud_request.hpp"
#include "services/app_state.hpp"
#include "services/command_args.hpp"

namespace kerbonix::commands {

namespace {

Result<Json> cloud_request_json(services::CommandContext& ctx) {
  kerboai::CloudJsonRequest request;
  request.base_url = TRY(services::arg<std::string>(ctx, "baseUrl"));
  request.path = TRY(services::arg<std::string>(ctx, "path"));
  request.method = TRY(services::arg<std::string>(ctx, "method"));
  using HeaderMap = std::map<std::string, std::string>;
  request.headers = TRY(services::optional_arg<HeaderMap>(ctx, "headers"));
  request.body = TRY(services::optional_arg<Json>(ctx, "body"));
  AppState* state = TRY(ctx.state());
  return kerboai::cloud_request_json(*state->db, request);
}

}  // namespace

void register_cloud_commands(services::CommandTable& table) { table.add("cloud_request_json", cloud_request_json); }

}  // namespace kerbonix::commands
