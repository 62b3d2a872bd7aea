/*
 * Converts Wikidata records between JSON text, JSON values and C++ structs, and derives a few
 * things from them. A search answer is read into the raw structs, each hit is converted, and the
 * resulting page is what gets encoded, stored and decoded again. The reading and writing itself is
 * left to the generic records functions, which work from the field tables in the header. The
 * remaining helpers derive identity keys, evidence entries and key checks from single records, and
 * none of them keeps any state.
 */
#include "sources/wikidata/wikidata_records.hpp"

#include "core/utf8_text.hpp"
#include "records/decode.hpp"
#include "records/encode.hpp"
#include "source_coordinator/source_scope.hpp"
#include "sources/pipeline/source_match_overrides.hpp"

namespace kerbonix::sources::wikidata {

Result<WikidataSummary> parse_wikidata_summary_json(std::string_view text) {
  return records::decode_text<WikidataSummary>(text, records::kMaxNestingStrict);
}

Result<WikidataSummary> decode_wikidata_summary(const Json& value) { return records::decode<WikidataSummary>(value); }

std::string encode_wikidata_summary_json(const WikidataSummary& summary) { return records::encode_text(summary); }

Json wikidata_summary_to_json_value(const WikidataSummary& summary) { return records::to_json_value(summary); }

std::vector<WikidataSummary> clone_wikidata_summaries(const std::vector<WikidataSummary>& summaries) {
  // Every member is held by value, so the copy shares nothing with the source.
  return std::vector<WikidataSummary>(summaries.begin(), summaries.end());
}

// Leaves `id` and `url` absent, so wikidata_summary_key gives no key for an idle summary.
WikidataSummary make_idle_wikidata_summary(std::string language) {
  WikidataSummary summary;
  summary.status = std::string(kWikidataStatusIdle);
  summary.language = std::move(language);
  return summary;
}

std::optional<std::string> wikidata_summary_key(const WikidataSummary& summary) {
  // Presence decides, not content: an `id` of " Q42 " gives "q42", while a blank `id` gives no key
  // even if `url` is filled. Binding by reference avoids a copy, and `trimmed` below views into
  // the summary's own string.
  const std::optional<std::string>& chosen = summary.id ? summary.id : summary.url;
  if (!chosen) return std::nullopt;
  const std::string_view trimmed = trim_unicode_whitespace(*chosen);
  if (trimmed.empty()) return std::nullopt;
  return ascii_lower(trimmed);
}

Result<WikidataSearchResponseRaw> read_wikidata_search_response_raw(std::string_view text) {
  return records::decode_text<WikidataSearchResponseRaw>(text, records::kMaxNestingStrict);
}

WikidataSearchResult convert_wikidata_search_hit(WikidataSearchResultRaw hit) {
  WikidataSearchResult result;
  // Has to run before `id` is moved out on the next line, or the fallback would copy a moved-from
  // string. Only a missing label falls back: a hit "Q42" without one is labelled "Q42", but a
  // label that is present and empty stays empty.
  result.label = hit.label ? std::move(*hit.label) : hit.id;
  result.id = std::move(hit.id);
  result.description = std::move(hit.description);
  return result;
}

Result<WikidataSearchResponse> parse_wikidata_search_response(std::string_view text) {
  WikidataSearchResponseRaw raw = TRY(read_wikidata_search_response_raw(text));
  WikidataSearchResponse page;
  page.results.reserve(raw.search.size());
  // Hits are moved one by one in answer order, which later becomes the order of the candidates.
  for (auto& hit : raw.search) page.results.push_back(convert_wikidata_search_hit(std::move(hit)));
  page.next_offset = raw.search_continue;
  return page;
}

std::string encode_wikidata_search_response_json(const WikidataSearchResponse& response) {
  return records::encode_text(response);
}

Json wikidata_search_response_to_json_value(const WikidataSearchResponse& response) {
  return records::to_json_value(response);
}

Json wikidata_search_result_to_json_value(const WikidataSearchResult& result) {
  return records::to_json_value(result);
}

// Reads the converted form with `results` and `next_offset`. The proxy's own form, with `search`
// and `search-continue`, goes through parse_wikidata_search_response.
Result<WikidataSearchResponse> decode_wikidata_search_response(const Json& value) {
  return records::decode<WikidataSearchResponse>(value);
}

std::optional<pipeline::SourceEvidenceCandidate> wikidata_search_candidate(const WikidataSearchResult& hit) {
  const std::string_view label = trim_unicode_whitespace(hit.label);
  const std::string_view description =
      hit.description ? trim_unicode_whitespace(*hit.description) : std::string_view();
  // Because conversion replaces a missing label with the id, this is reached only when the label
  // itself is blank, not merely absent from the answer.
  if (label.empty() && description.empty()) return std::nullopt;
  pipeline::SourceEvidenceCandidate entry;
  entry.source_id = "wikidata";
  entry.source_family = "wikimedia";
  entry.display_label = "Wikidata";
  entry.result_id = hit.id;
  entry.evidence_kind = "search_result";
  // Blank texts get no key at all instead of an empty value, so a key in `field_values` always has
  // visible text behind it.
  if (!label.empty()) {
    entry.field_values.emplace("title", std::string(label));
    entry.field_values.emplace("label", std::string(label));
  }
  if (!description.empty()) entry.field_values.emplace("description", std::string(description));
  entry.support_count = 1;
  entry.raw_ref = "wikidata.search." + hit.id;
  return entry;
}

Result<WikidataEntityResponse> parse_wikidata_entity_response_json(std::string_view text) {
  return records::decode_text<WikidataEntityResponse>(text, records::kMaxNestingStrict);
}

bool has_wikidata_key(const std::optional<std::string>& first, const std::optional<std::string>& second) {
  // Iterates over pointers so the optionals are not copied. One valid key in either position is
  // enough, which makes drop_wikidata_keyed_records remove a record even if its other identifier
  // is absent or not valid.
  for (const auto* id : {&first, &second}) {
    if (*id && pipeline::normalize_match_override_key(SourceId::wikidata, **id)) return true;
  }
  return false;
}

}  // namespace kerbonix::sources::wikidata
