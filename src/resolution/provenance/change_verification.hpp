#pragma once
// Values taken over from an outside source are only written as that source's
// when the listing's stored source evidence says so. Before `apply_field_values`
// writes, each such change is held against the evidence: a confirmed change is
// rewritten to describe the evidence that confirms it (which the decision ledger
// then records), an unconfirmed one made by the user becomes a manual edit, and
// any other unconfirmed one is dropped. eBay category changes made by the system
// are confirmed together against the listing's stored category suggestion.

#include <map>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "resolution/provenance/evidence_lookup.hpp"
#include "item_specifics/category_aspect_index.hpp"
#include "listings/field_change.hpp"
#include "resolution/scoring/evidence_entry.hpp"

namespace kerbonix::db {
class Pool;
}

namespace kerbonix::resolution::provenance {

// The evidence that confirms one change.
using VerifiedSourceEvidence = resolution::provenance::SourceValueEvidence;

// What happens to the eBay system category and condition changes of a batch,
// by position in the received list.
struct CategorySuggestionChangePlan {
  std::map<std::size_t, VerifiedSourceEvidence> verified;
  std::set<std::size_t> unchanged;
  std::set<std::size_t> removed;
};

// Made by the system (any case) with an eBay-family source.
bool is_ebay_system_change(const listings::ApplyFieldChange& change);
std::vector<std::size_t> collect_ebay_category_change_indices(std::span<const listings::ApplyFieldChange> changes);
std::vector<std::size_t> collect_ebay_condition_change_indices(std::span<const listings::ApplyFieldChange> changes);

CategorySuggestionChangePlan plan_category_suggestion_changes(const std::optional<std::string>& stored_suggestion,
                                                              std::span<const listings::ApplyFieldChange> changes);

// The change rewritten to carry the evidence: its source, value, score,
// reasons, reference and one winning candidate.
listings::ApplyFieldChange apply_verified_evidence_to_change(listings::ApplyFieldChange change,
                                                             const VerifiedSourceEvidence& evidence);
// The change as a manual edit of the user's, with no evidence claimed.
listings::ApplyFieldChange mark_manual_user_edit(listings::ApplyFieldChange change);

// The changes to write, in the received order; never fails.
std::vector<listings::ApplyFieldChange> verify_field_changes(std::vector<listings::ApplyFieldChange> changes,
                                                             std::span<const resolution::scoring::SourceEvidenceEntry> evidence,
                                                             const item_specifics::CategoryAspectIndex& aspects,
                                                             const std::optional<std::string>& stored_suggestion);

// The whole check for one listing: its stored source evidence, auto-use
// thresholds, category aspects and category suggestion, read from the
// database, held against the changes.
Result<std::vector<listings::ApplyFieldChange>> verify_listing_field_changes(db::Pool& pool, std::string_view listing_id,
                                                                           std::vector<listings::ApplyFieldChange> changes);

}  // namespace kerbonix::resolution::provenance
