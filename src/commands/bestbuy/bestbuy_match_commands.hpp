#pragma once
// bestbuy_apply_match and bestbuy_clear_match: make one Best Buy product the
// listing's chosen match, or take products out of its selection, and answer
// the Best Buy source's mutation reply.

namespace kerbonix::services {
class CommandTable;
}

namespace kerbonix::commands {

void register_bestbuy_match_commands(services::CommandTable& table);

}  // namespace kerbonix::commands
