#pragma once
// The stored scores of a listing's newest cohort, read back for the resolver
// panel instead of scoring again. Nothing is answered when the cohort no longer
// fits: another request key, or a scoring context (tuning, template fields,
// category data, available sources) that changed since it was stored.
// Read-only, no lock.

#include <optional>
#include <string>
#include <string_view>

#include "core/listing_id.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "db/sqlite.hpp"
#include "resolution/runs/cohort_members.hpp"

namespace kerbonix::resolution::runs {

struct ScoreSnapshotListRequest {
  ListingId listing_id;
  std::optional<std::string> request_key;  // blank or absent: not checked
  ScoreKeyFilter filter;
};

// The answer envelope with its entries; the empty envelope (no revision) for a
// blank id, a missing listing or cohort, another request key or a changed
// context.
Result<Json> list_resolver_panel_score_snapshots(db::Pool& pool, const ScoreSnapshotListRequest& request);

}  // namespace kerbonix::resolution::runs
