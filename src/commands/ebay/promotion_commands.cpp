/*
 * Registers one command that hands a listing id and an optional job id to the promotion module's
 * retry call. It answers null once that call returns without an error; failing to get the state or
 * to retry becomes the command's error instead.
 */
#include "commands/ebay/promotion_commands.hpp"

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "core/listing_id.hpp"
#include "ebay/promotion/promotion_job.hpp"
#include "services/app_state.hpp"
#include "services/command_args.hpp"
#include "services/command_table.hpp"

namespace kerbonix::commands {

namespace {

struct RetryPromotionNowArgs {
  ListingId listing_id;
  // Passed on as it was decoded, so a call that names no job reaches the retry as an empty
  // optional and not as an empty string.
  std::optional<std::string> job_id;
};

}  // namespace
}  // namespace kerbonix::commands

namespace kerbonix::records {
template <>
inline constexpr auto kFields<commands::RetryPromotionNowArgs> =
    fields("RetryPromotionNowArgs", field("listingId", &commands::RetryPromotionNowArgs::listing_id),
           field("jobId", &commands::RetryPromotionNowArgs::job_id));
}  // namespace kerbonix::records

namespace kerbonix::commands {

namespace {

// Answers when the run has ended or passed to the retry task.
Result<Json> retry_promotion_now_command(services::CommandContext& ctx, RetryPromotionNowArgs&& args) {
  AppState* state = TRY(ctx.state());
  TRY_VOID(ebay::promotion::retry_promotion_now(ctx.app(), *state, args.listing_id, args.job_id));
  return Json(nullptr);
}

}  // namespace

void register_promotion_commands(services::CommandTable& table) {
  services::add_command<RetryPromotionNowArgs>(table, "retry_promotion_now", retry_promotion_now_command);
}

}  // namespace kerbonix::commands
