#pragma once
// The Best Buy commands that store catalogue answers for a listing:
// bestbuy_search_for_listing (one keyword page as the listing's candidates)
// and bestbuy_lookup (by UPC, model number or keywords, into the listing's
// Best Buy columns too).

namespace kerbonix::services {
class CommandTable;
}

namespace kerbonix::commands {

void register_bestbuy_listing_commands(services::CommandTable& table);

}  // namespace kerbonix::commands
