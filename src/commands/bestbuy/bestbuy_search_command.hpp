#pragma once
// bestbuy_search: one page of Best Buy catalogue products for a text, without
// touching any listing. Arguments "query", "page", "pageSize", "fresh".

namespace kerbonix::services {
class CommandTable;
}

namespace kerbonix::commands {

void register_bestbuy_search_command(services::CommandTable& table);

}  // namespace kerbonix::commands
