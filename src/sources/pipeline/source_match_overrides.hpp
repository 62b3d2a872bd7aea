#pragma once
// A listing's memory of cleared source matches (listing_source_match_overrides):
// a clear records the candidate key with who cleared it ("cleared" by the user,
// "auto_cleared" by automation); using the candidate again forgets both.

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/result.hpp"
#include "db/sqlite.hpp"
#include "source_coordinator/source_scope.hpp"
#include "sources/pipeline/source_records.hpp"

namespace kerbonix::sources::pipeline {

struct SourceMatchOverrideClear {
  std::string candidate_key;
  SourceMatchClearOrigin origin = SourceMatchClearOrigin::user;
  friend bool operator==(const SourceMatchOverrideClear&, const SourceMatchOverrideClear&) = default;
};
struct SourceMatchOverrideUse {
  std::string candidate_key;
  friend bool operator==(const SourceMatchOverrideUse&, const SourceMatchOverrideUse&) = default;
};
using SourceMatchOverrideMutation = std::variant<SourceMatchOverrideClear, SourceMatchOverrideUse>;

// The key form stored keys are matched by: the result key, or for a Discogs
// lot item "lot:<index>:<result key>" with the index in plain decimal.
std::optional<std::string> normalize_match_override_key(SourceId source, std::string_view key);

// Applies the mutations in order on the caller's transaction; blank keys are skipped.
db::DbResult<void> set_source_match_override(db::Connection& conn, std::string_view listing_id, SourceId source,
                                             const std::vector<SourceMatchOverrideMutation>& mutations);

// What a selection change does to the overrides: nothing for the automation's
// changes or without a result id; otherwise a use of the key, or a user clear.
std::vector<SourceMatchOverrideMutation> selection_match_override_mutations(SourceId source,
                                                                            const std::optional<std::string>& result_id,
                                                                            bool observed, bool used);

// The keys a clear covers: every selected key, but for an automation clear
// limited to its own scope only the automation's keys the user did not choose.
std::set<std::string> collect_clear_candidate_keys(const SourceResultSnapshot& snapshot, bool automation_origin,
                                                   bool all_scope);

struct SourceMatchClearTarget {
  SourceResultSnapshot snapshot;
  std::set<std::string> candidate_keys;
  bool has_stored_result = false;
  bool covers_all_origins = false;  // without a stored result only
};
// Reads the pair's effective snapshot on a pooled connection of its own.
Result<SourceMatchClearTarget> load_selected_candidate_keys(db::Pool& pool, std::string_view listing_id,
                                                            SourceId source, bool automation_origin, bool all_scope);

}  // namespace kerbonix::sources::pipeline
