/*
 * Shapes confidence results for the answer: explanation parts are pulled out of the field objects,
 * kept once in a table and referred to by index. Confidences have to be compacted against a table
 * before the envelope is built from it, since building the envelope empties that table. A
 * stripping variant drops the parts instead, and two further helpers work out which source
 * families a score may compare and which it does.
 */
#include "resolution/runs/score_response.hpp"

#include <array>
#include <utility>

#include "common/canonical_json.hpp"
#include "records/decode.hpp"
#include "records/encode.hpp"
#include "resolution/runs/score_signature.hpp"
#include "sources/pipeline/resolver_panel_result.hpp"
#include "sources/pipeline/source_selection_keys.hpp"

namespace kerbonix::resolution::runs {

namespace {

constexpr std::array<std::string_view, 3> kExplanationKeys = {"sourceValues", "scoreBreakdown", "fieldMath"};

// Calls `visit(field, key)` for each explanation key present in each field object.
template <class Visit>
void for_each_explanation(Json& value, Visit&& visit) {
  // A value without the expected shape, null included, is passed over without an error. Keys come
  // from the fixed list, not from walking the field's members, so a visitor may erase or replace
  // the one it is given.
  if (!value.is_object()) return;
  auto fields = value.find("fields");
  if (fields == value.end() || !fields->is_array()) return;
  for (Json& field : *fields) {
    if (!field.is_object()) continue;
    for (std::string_view key : kExplanationKeys) {
      if (field.contains(key)) visit(field, key);
    }
  }
}

}  // namespace

// Payloads are matched by the digest of their canonical text: in a new table the first payload
// gets 0, a different one gets 1, and the first one again gets 0 without being appended.
std::size_t ExplanationPayloadTable::intern(Json payload) {
  std::string digest = sha256_hex(common::canonical_json_string(payload));
  if (auto found = index_by_digest_.find(digest); found != index_by_digest_.end()) return found->second;
  const std::size_t index = payloads_.size();
  payloads_.push_back(std::move(payload));
  index_by_digest_.emplace(std::move(digest), index);
  return index;
}

Json ExplanationPayloadTable::take_payloads_array() {
  Json array = Json::array();
  for (Json& payload : payloads_) array.push_back(std::move(payload));
  payloads_.clear();
  // Indexes start from 0 again after this, so references made earlier fit only the array returned
  // here.
  index_by_digest_.clear();
  return array;
}

Result<CompactedConfidence> compact_confidence_explanations(
    ExplanationPayloadTable& table, const std::optional<resolution::scoring::ResolverPanelConfidenceResult>& confidence) {
  if (!confidence) return CompactedConfidence{Json(nullptr), Json(nullptr)};
  const std::string text = records::encode_text(*confidence);
  CompactedConfidence out;
  // Taken from the text before any part is moved out, so the signature does not depend on where
  // payloads land in the table.
  out.confidence_signature = sha256_hex(text);
  out.confidence = common::canonicalize_json_value(TRY(records::parse_json_text(text)));
  for_each_explanation(out.confidence, [&](Json& field, std::string_view key) {
    Json& slot = field[std::string(key)];
    const std::size_t index = table.intern(std::move(slot));
    slot = Json::object();
    slot[std::string(kPayloadRefKey)] = index;
  });
  return out;
}

Json strip_confidence_explanations(Json value) {
  for_each_explanation(value, [](Json& field, std::string_view key) { field.erase(std::string(key)); });
  return value;
}

Json score_response_envelope(Json entries, ExplanationPayloadTable& table, std::optional<Json> score_outcome,
                             const std::optional<std::string>& score_revision) {
  Json response = Json::object();
  response["schemaVersion"] = 1;
  // Anything but an array becomes an empty one, so the member is a list in either case.
  response["entries"] = entries.is_array() ? std::move(entries) : Json::array();
  response["explanationPayloads"] = table.take_payloads_array();
  if (score_outcome) response["scoreOutcome"] = std::move(*score_outcome);
  if (score_revision) response["scoreRevision"] = *score_revision;
  return response;
}

std::set<std::string> collect_available_source_families(const settings::SourceAvailability& sources) {
  std::set<std::string> families;
  sources::pipeline::extend_source_family_key_set(sources, families);
  return families;
}

std::optional<std::vector<std::string>> collect_comparison_source_family_ids(
    std::optional<std::string_view> source,
    const std::optional<resolution::scoring::ResolverPanelConfidenceResult>& confidence,
    const std::set<std::string>& allowed_families) {
  std::optional<std::string> own;
  if (source) own.emplace(*source);
  std::vector<std::string> families;
  for (const std::string& family : sources::pipeline::collect_used_source_families(own, confidence)) {
    if (allowed_families.contains(family)) families.push_back(family);
  }
  // With two families used but only one of them allowed, a single family is left and the result is
  // none.
  if (families.size() < 2) return std::nullopt;
  return families;  // the set gave them ascending and distinct
}

}  // namespace kerbonix::resolution::runs
