#pragma once
// Finding the source evidence behind a field value that a decision names.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "resolution/scoring/evidence_entry.hpp"
#include "resolution/scoring/taxonomy_transforms.hpp"

namespace kerbonix::resolution::provenance {

struct SourceValueEvidence {
  std::string source;  // the entry's source family
  std::string value;   // after any taxonomy transformation
  std::optional<double> score;
  std::vector<std::string> reasons;
  std::optional<std::string> evidence_ref;
  std::optional<std::uint64_t> support_count;
  std::optional<std::uint64_t> source_result_count;
  std::optional<std::string> result_id;
  std::optional<Json> taxonomy_transformation;
};

// The first entry of the source's family whose field (mapped onto the path's
// aspect) holds the value; an entry whose reference equals the given one wins
// over earlier matches.
std::optional<SourceValueEvidence> find_source_value_evidence(std::span<const resolution::scoring::SourceEvidenceEntry> evidence,
                                                              const resolution::scoring::CategoryAspectIndex& aspects,
                                                              std::string_view field_path, std::string_view source,
                                                              std::string_view value,
                                                              std::optional<std::string_view> evidence_ref);

}  // namespace kerbonix::resolution::provenance
