#pragma once
// Writing field values the user chose in the sources inspector: the changes are
// held against the listing's stored source evidence, then written through the
// one field write path in an immediate transaction under the listing's write
// lock, tried again while the database is locked. Every step is reported as a
// tracked write's diagnostic.

#include <optional>
#include <string_view>
#include <vector>

#include "core/listing_id.hpp"
#include "core/result.hpp"
#include "listings/field_change.hpp"

namespace kerbonix {
struct AppState;
namespace platform {
class AppHandle;
}
namespace services {
class CommandTable;
}
}  // namespace kerbonix

namespace kerbonix::commands {

Result<listings::ApplyFieldValuesResult> apply_field_values(platform::AppHandle& app, AppState& state,
                                                            const ListingId& listing_id,
                                                            std::vector<listings::ApplyFieldChange> changes,
                                                            const std::optional<listings::ApplyFieldOptions>& options);

void register_apply_commands(services::CommandTable& table);

}  // namespace kerbonix::commands
