#pragma once
// Reads of the field decision ledger that tell Auto Fill's own picks from the
// user's edits.

#include <optional>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "db/sqlite.hpp"

namespace kerbonix::auto_fill {

// A decision written by Auto Fill's own pick: actor "system", action
// "applied", workflow owner "auto_fill", decision kind "system_pick", each
// trimmed and compared without regard to ASCII case. An absent owner or kind
// never matches.
bool is_auto_fill_system_pick(std::string_view actor, std::string_view action,
                              std::optional<std::string_view> workflow_owner,
                              std::optional<std::string_view> decision_kind);

// The title Auto Fill picked, as stored, when the listing's newest title
// decision is that pick and its value is not blank; none otherwise.
Result<std::optional<std::string>> read_auto_fill_title_pick(db::Connection& conn, std::string_view listing_id);

}  // namespace kerbonix::auto_fill
