#include "commands/jobs/jobs_commands.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "jobs/job_lists.hpp"
#include "records/encode.hpp"
#include "services/app_state.hpp"
#include "services/command_args.hpp"
#include "services/command_table.hpp"

namespace kerbonix::commands {

namespace {

Json jobs_array(const std::vector<jobs::Job>& list) {
  Json out = Json::array();
  for (const jobs::Job& job : list) out.push_back(records::encode(job));
  return out;
}

Result<Json> list_jobs(services::CommandContext& ctx) {
  auto status = TRY(services::optional_arg<std::string>(ctx, "status"));
  auto limit = TRY(services::optional_arg<std::int64_t>(ctx, "limit"));
  AppState* state = TRY(ctx.state());
  return jobs_array(TRY(jobs::list_jobs(*state->db, status, limit)));
}

Result<Json> list_jobs_for_listing(services::CommandContext& ctx) {
  auto listing_id = TRY(services::listing_id_arg(ctx, "listingId"));
  auto limit = TRY(services::optional_arg<std::int64_t>(ctx, "limit"));
  AppState* state = TRY(ctx.state());
  return jobs_array(TRY(jobs::list_jobs_for_listing(*state->db, listing_id, limit)));
}

Result<Json> cancel_job(services::CommandContext& ctx) {
  auto job_id = TRY(services::arg<std::string>(ctx, "jobId"));
  AppState* state = TRY(ctx.state());
  TRY_VOID(jobs::cancel_job(*state, ctx.app(), job_id));
  return Json(nullptr);
}

}  // namespace

void register_jobs_commands(services::CommandTable& table) {
  table.add("list_jobs", list_jobs);
  table.add("list_jobs_for_listing", list_jobs_for_listing);
  table.add("cancel_job", cancel_job);
}

}  // namespace kerbonix::commands
