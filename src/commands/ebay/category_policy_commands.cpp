/*
 * Serves a category's conditions and its requirements through two parallel commands. Both decode
 * the same argument struct, take the database pool out of the AppState and call their own lookup
 * with the same list of values. The result is encoded to JSON, and an error from the state or the
 * lookup is returned in its place. A change to the arguments therefore has to suit both lookups.
 */
#include "commands/ebay/category_policy_commands.hpp"

#include <cstdint>
#include <optional>
#include <string>

#include "ebay/categories/category_requirements.hpp"
#include "ebay/categories/condition_policies.hpp"
#include "records/encode.hpp"
#include "services/app_state.hpp"
#include "services/command_args.hpp"
#include "services/command_table.hpp"

namespace kerbonix::commands {

namespace category_policy_commands_detail {

// Both commands take the same arguments.
struct CategoryPolicyArgs {
  std::string category_id;
  // The site and the marketplace are separate options and may both be set or both be missing.
  // Nothing here compares them or derives one from the other; the lookup receives the pair as
  // sent.
  std::optional<std::int64_t> site_id;
  std::optional<std::string> marketplace_id;
  std::optional<bool> force_refresh;
};

}  // namespace category_policy_commands_detail
}  // namespace kerbonix::commands

namespace kerbonix::records {
// One entry serves both commands, so a key renamed here changes for both at once. Each key must
// point at the member of the same meaning, as swapping the two optional strings and ids would
// alter what the lookups receive.
template <>
inline constexpr auto kFields<commands::category_policy_commands_detail::CategoryPolicyArgs> =
    fields("CategoryPolicyArgs",
           field("categoryId", &commands::category_policy_commands_detail::CategoryPolicyArgs::category_id),
           field("siteId", &commands::category_policy_commands_detail::CategoryPolicyArgs::site_id),
           field("marketplaceId", &commands::category_policy_commands_detail::CategoryPolicyArgs::marketplace_id),
           field("forceRefresh", &commands::category_policy_commands_detail::CategoryPolicyArgs::force_refresh));
}  // namespace kerbonix::records

namespace kerbonix::commands {

namespace category_policy_commands_detail {

Result<Json> get_ebay_category_conditions_command(services::CommandContext& ctx, CategoryPolicyArgs&& args) {
  AppState* state = TRY(ctx.state());
  // The lookup needs the pool and not the whole AppState. An unset forceRefresh becomes false:
  // category "123" with no other value arrives as "123", nullopt, nullopt, false.
  return records::encode(TRY(ebay::categories::get_ebay_category_conditions(
      *state->db, args.category_id, args.site_id, args.marketplace_id, args.force_refresh.value_or(false))));
}

Result<Json> get_ebay_category_requirements_command(services::CommandContext& ctx, CategoryPolicyArgs&& args) {
  AppState* state = TRY(ctx.state());
  return records::encode(TRY(ebay::categories::get_ebay_category_requirements(
      *state->db, args.category_id, args.site_id, args.marketplace_id, args.force_refresh.value_or(false))));
}

}  // namespace category_policy_commands_detail

void register_ebay_category_policy_commands(services::CommandTable& table) {
  using namespace category_policy_commands_detail;
  // Both registrations name CategoryPolicyArgs, the type their handlers take; giving one command
  // arguments of its own means a new struct, a new kFields entry and a new type here.
  services::add_command<CategoryPolicyArgs>(table, "get_ebay_category_conditions",
                                            get_ebay_category_conditions_command);
  services::add_command<CategoryPolicyArgs>(table, "get_ebay_category_requirements",
                                            get_ebay_category_requirements_command);
}

}  // namespace kerbonix::commands
