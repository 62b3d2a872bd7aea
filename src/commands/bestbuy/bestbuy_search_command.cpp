#include "commands/bestbuy/bestbuy_search_command.hpp"

#include <cstdint>
#include <optional>
#include <string>

#include "records/encode.hpp"
#include "services/app_state.hpp"
#include "services/command_args.hpp"
#include "services/command_table.hpp"
#include "sources/bestbuy/bestbuy_products.hpp"

namespace kerbonix::commands {

namespace bestbuy_search_command_detail {

struct BestBuySearchArgs {
  std::string query;
  std::optional<std::int64_t> page;
  std::optional<std::int64_t> page_size;
  std::optional<bool> fresh;
};

}  // namespace bestbuy_search_command_detail
}  // namespace kerbonix::commands

namespace kerbonix::records {
namespace bestbuy_search_args = commands::bestbuy_search_command_detail;

template <>
inline constexpr auto kFields<bestbuy_search_args::BestBuySearchArgs> =
    fields("BestBuySearchArgs", field("query", &bestbuy_search_args::BestBuySearchArgs::query),
           field("page", &bestbuy_search_args::BestBuySearchArgs::page),
           field("pageSize", &bestbuy_search_args::BestBuySearchArgs::page_size),
           field("fresh", &bestbuy_search_args::BestBuySearchArgs::fresh));
}  // namespace kerbonix::records

namespace kerbonix::commands {

namespace bestbuy_search_command_detail {

Result<Json> bestbuy_search(services::CommandContext& ctx, BestBuySearchArgs&& args) {
  AppState* state = TRY(ctx.state());
  return records::encode(TRY(sources::bestbuy::search_bestbuy_catalogue(
      *state->db, services::shared_http_client(), args.query, args.page, args.page_size, args.fresh.value_or(false))));
}

}  // namespace bestbuy_search_command_detail

void register_bestbuy_search_command(services::CommandTable& table) {
  using namespace bestbuy_search_command_detail;
  services::add_command<BestBuySearchArgs>(table, "bestbuy_search", bestbuy_search);
}

}  // namespace kerbonix::commands
