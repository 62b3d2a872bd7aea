#pragma once
// The middle layer of a field's provenance: every value a source proposed for
// the listing, as a candidate of the field it maps to.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "resolution/scoring/evidence_entry.hpp"
#include "resolution/scoring/taxonomy_transforms.hpp"

namespace kerbonix::resolution::provenance {

Json build_source_provenance_candidates(Json provenance, std::span<const resolution::scoring::SourceEvidenceEntry> evidence,
                                        const resolution::scoring::CategoryAspectIndex& aspects);

// Family, NUL, the value's compact letters and digits, NUL, the reference
// trimmed and lower-cased: one candidate per identity in an entry.
std::string provenance_candidate_identity_key(std::string_view source, std::string_view value,
                                              std::optional<std::string_view> evidence_ref);

// Whether a candidate was generated from the results of the evidence's source family.
bool is_generated_source_candidate(const Json& candidate, std::string_view evidence_source);

}  // namespace kerbonix::resolution::provenance
