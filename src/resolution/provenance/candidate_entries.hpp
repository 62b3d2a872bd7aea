#pragma once
// Provenance entries built from ranked candidate values: which source supplied
// the field's current value (or the best value for an empty field), and every
// value the sources offered beside it.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "resolution/provenance/ranking.hpp"
#include "resolution/scoring/panel_comparison.hpp"
#include "resolution/scoring/tuning.hpp"

namespace kerbonix::resolution::provenance {

// The listing columns the provenance builders and the writer read.
struct ProvenanceListingRow {
  std::string id;
  std::string description;
  std::optional<std::string> template_id;
  std::string updated_at;
  resolution::scoring::ScoringListingRow scoring;  // title, item specifics and the stored source columns
};

// A field's current value on the listing: "title", "description", or an
// "item_specifics." path looked up by name, then normalised key; else empty.
std::string listing_field_value(const ProvenanceListingRow& listing, const resolution::scoring::TextMap& item_specifics,
                                std::string_view field_path);

std::vector<std::string> candidate_reason_list(const RankedFieldCandidate& candidate);

std::vector<Json> build_candidate_provenance_objects(std::span<const RankedFieldCandidate> candidates,
                                                     std::string_view chosen_source, std::string_view chosen_value);

// One field's entry; candidates best first.
Json build_candidate_provenance_entry(std::string_view current_value, std::span<const RankedFieldCandidate> candidates);

// One entry per field of the comparison's scoring field set.
Json build_base_field_provenance(const ProvenanceListingRow& listing, const resolution::scoring::ResolverTuning& tuning,
                                 const resolution::scoring::SourcePanelComparison& comparison);

// One resolved field as the resolution hands it over.
struct ResolvedFieldView {
  std::string_view key;
  std::string_view path;
  std::span<const RankedFieldCandidate> candidates;
};

// One entry per resolved field key; a later field of the same key replaces an earlier one.
Json build_resolution_field_provenance(std::span<const ResolvedFieldView> fields, const ProvenanceListingRow& listing);

}  // namespace kerbonix::resolution::provenance
