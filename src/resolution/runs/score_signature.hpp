#pragma once
// Signatures that group stored panel scores: a request signature over the whole
// scoring context (not the candidates), a content hash over the slower-changing
// configuration, and a content hash per candidate. Stored scores are reused,
// kept or replaced by comparing these texts, so equal contexts must give equal
// texts and any change of context a different one. Pure; nothing here fails.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "records/text_helpers.hpp"
#include "resolution/scoring/panel_comparison.hpp"
#include "resolution/scoring/panel_records.hpp"
#include "source_coordinator/source_scope.hpp"

namespace kerbonix::resolution::runs {

struct ScoreRequestSignature {
  std::string request_signature;  // "sr3:" + 64 lower-case hex digits
  std::string content_hash;       // 64 lower-case hex digits
};

// The listing columns a scoring context is identified by, after the request's
// listing values were laid over the stored row.
struct ScoreListingMaterial : resolution::scoring::ScoringListingRow {
  std::string description;
};

struct ScoreSignatureInputs {
  const ScoreListingMaterial* listing = nullptr;
  std::string effective_tuning_fingerprint;
  std::string stored_tuning_fingerprint;
  std::string category_metadata;
  std::vector<std::string> template_field_keys;
  std::vector<SourceId> available_sources;
  std::optional<std::string> title_hint;
  const resolution::scoring::ResolverPanelLocalInput* local_input = nullptr;  // already limited to the available sources
  std::optional<std::string> auto_fill_title;
};

// Lower-case hex SHA-256 of the bytes.
std::string sha256_hex(std::string_view bytes);

// The compact text with object members in ascending byte order at every depth.
void write_canonical_json(const Json& value, std::string& out);

// Sorted by canonical text, each text computed once.
std::vector<Json> sort_json_values_canonically(std::vector<Json> values);

// Trimmed and lower-cased; "<name>.<stage>.<rest>" with a known stage word
// ("used", "scored", "visible", "prepared", "available") gives the rest, so the
// same evidence seen at different stages compares equal.
std::string normalize_comparison_identity(std::string_view text);

using records::build_kind_id_key;

std::string compute_score_content_hash(std::string_view stored_tuning_fingerprint,
                                       std::string_view category_metadata,
                                       const std::vector<std::string>& template_field_keys,
                                       const std::vector<SourceId>& available_sources);

// The provider material columns, in their fixed order, hashed as one array.
std::string compute_provider_material_digest(const ScoreListingMaterial& listing);

// The local input's title, else the hint, else the listing's title; "" when that
// only repeats the title Auto Fill wrote.
std::string resolve_scoring_title(const ScoreListingMaterial& listing, std::optional<std::string_view> title_hint,
                                  const resolution::scoring::ResolverPanelLocalInput* local_input,
                                  std::optional<std::string_view> auto_fill_title);

// The page's comparison corpus: one object per candidate, sorted by canonical text.
Json comparison_corpus_material(const std::vector<resolution::scoring::ResolverPanelComparisonCandidateInput>& candidates);

// The field provenance by trimmed field key, each field's candidates normalised
// and sorted by canonical text so the order the page sends them in is no change.
Json field_provenance_material(
    const std::map<std::string, resolution::scoring::ResolverPanelEvidenceEntryInput>& field_provenance);

ScoreRequestSignature compute_score_request_signature(const ScoreSignatureInputs& inputs);

std::string compute_candidate_content_hash(const resolution::scoring::ResolverPanelCandidateInput& candidate);

}  // namespace kerbonix::resolution::runs
