#pragma once
// The first route of `apply_auto_fill_values`: writing exactly the prepared
// projection the front end showed, when nothing it depends on has changed. The
// checks run from the cheap ones (options, cache) to the signatures read inside
// the write transaction; the first that fails ends the route with its reason
// and nothing written. A written projection answers with a receipt and the
// bundle valid after the write (or why none could be made).

#include <optional>
#include <string_view>
#include <variant>

#include "core/listing_id.hpp"
#include "auto_fill/plan/prepared_checks.hpp"
#include "auto_fill/plan/write_result.hpp"
#include "core/json.hpp"
#include "db/sqlite.hpp"
#include "auto_fill/inputs/options.hpp"

namespace kerbonix {
struct AppState;
}

namespace kerbonix::auto_fill::plan {

// Why the named projection was not written; source evidence changes carry
// which parts moved.
struct PreparedProjectionRefusal {
  PreparedProjectionRejection reason = PreparedProjectionRejection::bundle_not_cached;
  std::optional<Json> detail;
};

using PreparedWriteOutcome = std::variant<AutoFillWriteResult, PreparedProjectionRefusal>;

// Runs with the listing's write lock held, never for a dry run. Errors are
// those of the database and the write path; a refusal is not an error.
db::DbResult<PreparedWriteOutcome> try_apply_prepared_projection(
    AppState& state, const ListingId& listing_id, const auto_fill::inputs::ApplyAutoFillValuesOptions& options);

}  // namespace kerbonix::auto_fill::plan
