/*
 * Connects three job requests to the jobs module. Each request's JSON is read into a small
 * argument struct through its kFields description, and the handler then fetches the AppState from
 * the context and calls the matching jobs function. A failure in either step ends the handler and
 * becomes the command's answer.
 */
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

// Both filters may be left out; an absent one reaches jobs::list_jobs as an empty optional, with
// no default filled in here.
struct ListJobsArgs {
  std::optional<std::string> status;
  std::optional<std::int64_t> limit;
};

struct ListJobsForListingArgs {
  ListingId listing_id;
  std::optional<std::int64_t> limit;
};

struct CancelJobArgs {
  std::string job_id;
};

}  // namespace
}  // namespace kerbonix::commands

namespace kerbonix::records {
// The specialisation has to stand in kerbonix::records and come before add_command uses the type,
// so the commands namespace is closed above and reopened below.
template <>
inline constexpr auto kFields<commands::ListJobsArgs> = fields(
    "ListJobsArgs", field("status", &commands::ListJobsArgs::status), field("limit", &commands::ListJobsArgs::limit));
template <>
inline constexpr auto kFields<commands::ListJobsForListingArgs> =
    fields("ListJobsForListingArgs", field("listingId", &commands::ListJobsForListingArgs::listing_id),
           field("limit", &commands::ListJobsForListingArgs::limit));
template <>
inline constexpr auto kFields<commands::CancelJobArgs> =
    fields("CancelJobArgs", field("jobId", &commands::CancelJobArgs::job_id));
}  // namespace kerbonix::records

namespace kerbonix::commands {

namespace {

// Starting from Json::array() makes an empty list answer []; a default-constructed Json would stay
// null.
Json jobs_array(const std::vector<jobs::Job>& list) {
  Json out = Json::array();
  for (const jobs::Job& job : list) out.push_back(records::encode(job));
  return out;
}

Result<Json> list_jobs(services::CommandContext& ctx, ListJobsArgs&& args) {
  AppState* state = TRY(ctx.state());
  return jobs_array(TRY(jobs::list_jobs(*state->db, args.status, args.limit)));
}

Result<Json> list_jobs_for_listing(services::CommandContext& ctx, ListJobsForListingArgs&& args) {
  AppState* state = TRY(ctx.state());
  return jobs_array(TRY(jobs::list_jobs_for_listing(*state->db, args.listing_id.view(), args.limit)));
}

// Success carries no data, so the answer is null. Unlike the two lists, cancelling gets the whole
// state and the app, not just the database.
Result<Json> cancel_job(services::CommandContext& ctx, CancelJobArgs&& args) {
  AppState* state = TRY(ctx.state());
  TRY_VOID(jobs::cancel_job(*state, ctx.app(), args.job_id));
  return Json(nullptr);
}

}  // namespace

void register_jobs_commands(services::CommandTable& table) {
  services::add_command<ListJobsArgs>(table, "list_jobs", list_jobs);
  services::add_command<ListJobsForListingArgs>(table, "list_jobs_for_listing", list_jobs_for_listing);
  services::add_command<CancelJobArgs>(table, "cancel_job", cancel_job);
}

}  // namespace kerbonix::commands
