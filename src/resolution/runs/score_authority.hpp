#pragma once
// A per-source snapshot of what automatic scoring's gate depends on. Taken when
// a scoring request starts and again inside the write that keeps its scores:
// two equal snapshots mean nothing the source's gate hangs on changed in
// between, not even a rewrite of a setting with the same value.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/listing_id.hpp"
#include "core/result.hpp"
#include "db/sqlite.hpp"
#include "source_coordinator/source_scope.hpp"

namespace kerbonix::resolution::runs {

struct ScoreSettingRowRef {
  std::string value;
  std::string updated_at;
  bool operator==(const ScoreSettingRowRef&) const = default;
};

struct ScoreGateRowRef {
  std::string key;
  std::string value;
  std::string updated_at;
  bool operator==(const ScoreGateRowRef&) const = default;
};

struct ScoreAuthorityGate {
  bool enabled = false;
  std::optional<ScoreSettingRowRef> scope_row;  // the listing's own scope mode row
  std::optional<ScoreGateRowRef> gate_row;
  // KerboAI only: with its own gate off in per-source scope it follows these.
  std::vector<std::pair<SourceId, std::optional<ScoreGateRowRef>>> peer_rows;
  bool operator==(const ScoreAuthorityGate&) const = default;
};

using ScoreAuthoritySnapshot = std::map<SourceId, ScoreAuthorityGate>;

// Reads only; an empty source set reads nothing.
Result<ScoreAuthoritySnapshot> load_score_authority_settings(db::Connection& conn, const ListingId& listing_id,
                                                             const std::set<SourceId>& sources);

}  // namespace kerbonix::resolution::runs
