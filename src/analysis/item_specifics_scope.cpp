#include "analysis/item_specifics_scope.hpp"

#include <nlohmann/json.hpp>

#include "analysis/stored_analysis.hpp"
#include "common/hashing.hpp"
#include "core/utf8_text.hpp"
#include "db/pool_statements.hpp"
#include "kerboai/prompt.hpp"
#include "records/encode.hpp"
#include "sources/pipeline/source_result_store.hpp"
#include "services/not_found.hpp"

namespace kerbonix::analysis {

namespace sp = sources::pipeline;

namespace {

std::optional<Json> parse_json(std::string_view text) {
  Json value = Json::parse(text, nullptr, false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

const Json* member(const Json& object, std::string_view name) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(name);
  return it == object.end() ? nullptr : &*it;
}

}  // namespace

std::string text_sha256_hex(std::string_view text) { return common::lower_hex(common::sha256_digest(text)); }

std::optional<std::string> text_sha256_hex(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  return text_sha256_hex(std::string_view(*text));
}

std::string compute_item_specifics_scope(std::string_view category_id,
                                         const std::optional<std::string>& primary_fingerprint,
                                         const std::vector<kerboai::PreparedAnalysisImage>& images) {
  std::string bytes = "kerboai-item-specifics-scope-v1";
  bytes += '\0';
  bytes += trim_unicode_whitespace(category_id);
  bytes += '\0';
  if (primary_fingerprint) bytes += *primary_fingerprint;
  for (const auto& image : images) {
    bytes += '\0';
    bytes += "image";
    bytes += '\0';
    bytes += image.key;
  }
  return text_sha256_hex(std::string_view(bytes));
}

std::optional<kerboai::AnalyzeResponse> find_saved_item_specifics_answer(const std::optional<std::string>& stored,
                                                                         std::string_view scope) {
  if (!stored) return std::nullopt;
  const auto value = parse_json(trim_unicode_whitespace(*stored));
  if (!value) return std::nullopt;
  const Json* saved_scope = member(*value, "scope");
  if (!saved_scope || !saved_scope->is_string() || saved_scope->get_ref<const std::string&>() != scope) {
    return std::nullopt;
  }
  const Json* response = member(*value, "response");
  if (!response) return std::nullopt;
  auto answer = kerboai::analyze_response_from_json_value(*response);
  if (!answer) return std::nullopt;
  return std::move(*answer);
}

Result<std::optional<kerboai::AnalyzeResponse>> load_item_specifics_base_analysis(
    const std::optional<std::string>& ai_raw_json, const std::optional<sp::SourceResultSnapshot>& snapshot) {
  if (auto primary = kerboai::parse_previous_analysis(ai_raw_json)) return primary;
  if (!snapshot) return std::optional<kerboai::AnalyzeResponse>{};
  if (!snapshot->summary || snapshot->summary->is_null()) return fail(std::string(kSavedEvidenceIncompleteMessage));
  auto answer = kerboai::analyze_response_from_json_value(*snapshot->summary);
  if (!answer) return fail(std::string(kUnreadableSavedEvidenceMessage));
  return std::optional<kerboai::AnalyzeResponse>{std::move(*answer)};
}

std::optional<Json> comparable_snapshot_value(const sp::SourceResultSnapshot& snapshot) {
  Json value = records::encode(snapshot);
  if (!value.is_object()) return std::nullopt;
  for (std::string_view name : {"updated_at", "evidence", "selection", "selections", "run_id"}) value.erase(name);
  return value;
}

bool json_values_equal(const Json& a, const Json& b) {
  if (a.is_number() && b.is_number()) {
    if (a.is_number_float() != b.is_number_float()) return false;
    if (a.is_number_float()) return a.get<double>() == b.get<double>();
    if (a.is_number_unsigned() && b.is_number_unsigned()) return a.get<std::uint64_t>() == b.get<std::uint64_t>();
    if (a.is_number_unsigned() || b.is_number_unsigned()) {
      // One side is a signed integer: equal only when it is non-negative and the same.
      const Json& u = a.is_number_unsigned() ? a : b;
      const Json& s = a.is_number_unsigned() ? b : a;
      const auto signed_value = s.get<std::int64_t>();
      return signed_value >= 0 && static_cast<std::uint64_t>(signed_value) == u.get<std::uint64_t>();
    }
    return a.get<std::int64_t>() == b.get<std::int64_t>();
  }
  if (a.type() != b.type()) return false;
  if (a.is_object()) {
    if (a.size() != b.size()) return false;
    for (const auto& [name, value] : a.items()) {
      auto other = b.find(name);
      if (other == b.end() || !json_values_equal(value, *other)) return false;
    }
    return true;
  }
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (!json_values_equal(a[i], b[i])) return false;
    }
    return true;
  }
  return a == b;
}

bool is_item_specifics_material_unchanged(const std::optional<std::string>& stored_text, std::string_view new_text,
                                          const std::optional<sp::SourceResultSnapshot>& stored_snapshot,
                                          const sp::SourceResultSnapshot& new_snapshot) {
  if (!stored_text || *stored_text != new_text || !stored_snapshot) return false;
  const auto stored = comparable_snapshot_value(*stored_snapshot);
  const auto fresh = comparable_snapshot_value(new_snapshot);
  return stored && fresh && json_values_equal(*stored, *fresh);
}

Result<kerboai::AnalyzeResponse> load_current_kerboai_analysis(db::Pool& pool, std::string_view listing_id) {
  auto state = TRY(sp::load_source_result_state(pool, listing_id, SourceId::kerboai));
  if (!state) return fail(std::string(kStoredAnalysisUnavailableMessage));
  const auto snapshot = TRY(decode_stored_source_snapshot(state));
  auto answer = TRY(load_item_specifics_base_analysis(std::nullopt, snapshot));
  if (!answer) return fail(std::string(kStoredAnalysisUnavailableMessage));
  return std::move(*answer);
}

Result<std::optional<std::string>> load_item_specifics_material_signature(db::Pool& pool, std::string_view listing_id) {
  auto row = TRY(db::pool_query_one(pool, "SELECT ai_specifics_raw_json FROM listings WHERE id = ?1", listing_id));
  if (!row) return fail(ErrorKind::not_found, std::string(services::kSourceListingNotFound));
  const auto text = TRY(row->nullable_text("ai_specifics_raw_json"));
  return text_sha256_hex(text);
}

}  // namespace kerbonix::analysis
