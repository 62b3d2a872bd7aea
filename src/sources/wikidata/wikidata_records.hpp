#pragma once
// The Wikidata records: the proxy's answers to an entity search and an entity
// fetch (read only), the search page the front end and the source pipeline
// receive, and the entity summary stored with a listing in
// `wikidata_summary_json`. Fields in declared order, which is also the order
// of the compact text and of the array form.
//
// Every reader refuses a listed key given twice, ignores keys it does not
// list, allows only white space after the value and refuses nesting deeper
// than 127 arrays and objects (the records reader's rules).

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "records/fields.hpp"
#include "sources/pipeline/source_records.hpp"

namespace kerbonix::sources::wikidata {

// ---- the search answer of the proxy (wbsearchentities) ----

struct WikidataSearchResultRaw {
  std::string id;
  std::optional<std::string> label;
  std::optional<std::string> description;

  friend bool operator==(const WikidataSearchResultRaw&, const WikidataSearchResultRaw&) = default;
};

struct WikidataSearchResponseRaw {
  std::vector<WikidataSearchResultRaw> search;   // `search`; empty when absent
  std::optional<std::int64_t> search_continue;  // `search-continue`

  friend bool operator==(const WikidataSearchResponseRaw&, const WikidataSearchResponseRaw&) = default;
};

// ---- the search page the program hands on ----

struct WikidataSearchResult {
  std::string id;
  std::string label;  // the hit's label, or its id when the hit had none
  std::optional<std::string> description;

  friend bool operator==(const WikidataSearchResult&, const WikidataSearchResult&) = default;
};

struct WikidataSearchResponse {
  std::vector<WikidataSearchResult> results;
  std::optional<std::int64_t> next_offset;

  friend bool operator==(const WikidataSearchResponse&, const WikidataSearchResponse&) = default;
};

// ---- the entity answer of the proxy (wbgetentities) ----

struct WikidataLabel {
  std::string value;

  friend bool operator==(const WikidataLabel&, const WikidataLabel&) = default;
};

using WikidataLabelMap = std::map<std::string, WikidataLabel>;  // by language code

struct WikidataDataValue {
  std::string type;
  Json value;  // whatever arrived, null included

  friend bool operator==(const WikidataDataValue&, const WikidataDataValue&) = default;
};

struct WikidataSnak {
  std::string snaktype;  // "value" when the snak carries one; empty when absent
  std::optional<std::string> datatype;
  std::optional<WikidataDataValue> datavalue;

  friend bool operator==(const WikidataSnak&, const WikidataSnak&) = default;
};

struct WikidataClaim {
  WikidataSnak mainsnak;  // the empty snak when absent
  std::optional<std::string> rank;

  friend bool operator==(const WikidataClaim&, const WikidataClaim&) = default;
};

using WikidataClaims = std::map<std::string, std::vector<WikidataClaim>>;  // by property id

struct WikidataEntity {
  std::optional<std::string> missing;  // present (any text) when the entity does not exist
  std::optional<WikidataLabelMap> labels;
  std::optional<WikidataLabelMap> descriptions;
  std::optional<WikidataClaims> claims;

  friend bool operator==(const WikidataEntity&, const WikidataEntity&) = default;
};

struct WikidataEntityResponse {
  std::map<std::string, WikidataEntity> entities;  // by id as the answer spells it

  friend bool operator==(const WikidataEntityResponse&, const WikidataEntityResponse&) = default;
};

// ---- the stored summary ----

using WikidataFieldMap = std::map<std::string, std::string>;

inline constexpr std::string_view kWikidataStatusReady = "ready";
inline constexpr std::string_view kWikidataStatusNotFound = "not_found";
inline constexpr std::string_view kWikidataStatusIdle = "idle";

// One chosen entity, with the entities chosen before it (oldest first) in
// `used_results`, each a summary of its own. Copies are deep.
struct WikidataSummary {
  std::string status;  // "ready", "not_found", "idle" or any text read back
  std::optional<std::string> id;
  std::optional<std::string> label;
  std::optional<std::string> description;
  std::optional<std::string> url;
  std::optional<std::string> language;
  std::optional<WikidataFieldMap> fields;
  std::vector<WikidataSummary> used_results;  // left out of the JSON when empty
  std::optional<std::vector<std::string>> notes;

  friend bool operator==(const WikidataSummary&, const WikidataSummary&) = default;
};

// ---- summaries ----

// The column text (or any JSON text of one summary); the reader's message on
// failure, no partial record.
Result<WikidataSummary> parse_wikidata_summary_json(std::string_view text);
// A summary held as a JSON value (a snapshot payload).
Result<WikidataSummary> decode_wikidata_summary(const Json& value);
// Compact JSON, keys in declared order, a none as null, no `used_results`
// key when the list is empty.
std::string encode_wikidata_summary_json(const WikidataSummary& summary);
// The same members as a JSON value (objects by ascending key).
Json wikidata_summary_to_json_value(const WikidataSummary& summary);
// A deep copy, in order.
std::vector<WikidataSummary> clone_wikidata_summaries(const std::vector<WikidataSummary>& summaries);
// The summary that stands for a listing without a chosen entity.
WikidataSummary make_idle_wikidata_summary(std::string language);
// The identity key: `id` when present (even blank), else `url`; trimmed,
// ASCII lower-cased; none when neither is present or the text is blank.
std::optional<std::string> wikidata_summary_key(const WikidataSummary& summary);

// ---- search answers and pages ----

// The proxy's search answer (object, or the two-element array form).
Result<WikidataSearchResponseRaw> read_wikidata_search_response_raw(std::string_view text);
// One hit as the program hands it on: the label falls back to the id.
WikidataSearchResult convert_wikidata_search_hit(WikidataSearchResultRaw hit);
// The proxy's search answer as a page: the reader's message on failure,
// nothing added; `next_offset` is `search-continue` unchanged.
Result<WikidataSearchResponse> parse_wikidata_search_response(std::string_view text);
// {"results":[…],"next_offset":…}, every key written.
std::string encode_wikidata_search_response_json(const WikidataSearchResponse& response);
Json wikidata_search_response_to_json_value(const WikidataSearchResponse& response);
Json wikidata_search_result_to_json_value(const WikidataSearchResult& result);
// A page stored as a JSON value (the summary of a stored search snapshot).
Result<WikidataSearchResponse> decode_wikidata_search_response(const Json& value);

// The evidence of one search hit: none when its label and description are
// both blank; otherwise source "wikidata", family "wikimedia", "title" and
// "label" (the trimmed label) and "description" when not blank.
std::optional<pipeline::SourceEvidenceCandidate> wikidata_search_candidate(const WikidataSearchResult& hit);

// ---- entity answers ----

Result<WikidataEntityResponse> parse_wikidata_entity_response_json(std::string_view text);

// ---- records keyed by a Wikidata candidate ----

// True when one of the two identifiers is a valid Wikidata candidate key.
bool has_wikidata_key(const std::optional<std::string>& first, const std::optional<std::string>& second);

// The records that carry no Wikidata key, in order; `ids(record)` gives the
// record's two optional identifiers as a pair.
template <class T, class Ids>
std::vector<T> drop_wikidata_keyed_records(std::vector<T> records, Ids ids) {
  std::vector<T> kept;
  kept.reserve(records.size());
  for (auto& record : records) {
    const auto& [first, second] = ids(record);
    if (!has_wikidata_key(first, second)) kept.push_back(std::move(record));
  }
  return kept;
}

}  // namespace kerbonix::sources::wikidata

namespace kerbonix::records {

namespace wikidata_records = sources::wikidata;

template <>
inline constexpr auto kFields<wikidata_records::WikidataSearchResultRaw> =
    fields("WikidataSearchResultRaw", field("id", &wikidata_records::WikidataSearchResultRaw::id),
           field("label", &wikidata_records::WikidataSearchResultRaw::label, default_value),
           field("description", &wikidata_records::WikidataSearchResultRaw::description, default_value));

// The proxy's search and entity answers may stop short of any member, in the
// array form as in the object form: an empty array is a whole answer.
template <>
inline constexpr auto kFields<wikidata_records::WikidataSearchResponseRaw> = fields(
    "WikidataSearchResponseRaw",
    field("search", &wikidata_records::WikidataSearchResponseRaw::search, default_value),
    field("search-continue", &wikidata_records::WikidataSearchResponseRaw::search_continue, default_value));

template <>
inline constexpr auto kFields<wikidata_records::WikidataSearchResult> =
    fields("WikidataSearchResult", field("id", &wikidata_records::WikidataSearchResult::id),
           field("label", &wikidata_records::WikidataSearchResult::label),
           field("description", &wikidata_records::WikidataSearchResult::description));

template <>
inline constexpr auto kFields<wikidata_records::WikidataSearchResponse> =
    fields("WikidataSearchResponse", field("results", &wikidata_records::WikidataSearchResponse::results),
           field("next_offset", &wikidata_records::WikidataSearchResponse::next_offset));

template <>
inline constexpr auto kFields<wikidata_records::WikidataLabel> =
    fields("WikidataLabel", field("value", &wikidata_records::WikidataLabel::value));

template <>
inline constexpr auto kFields<wikidata_records::WikidataDataValue> =
    fields("WikidataDataValue", field("type", &wikidata_records::WikidataDataValue::type),
           field("value", &wikidata_records::WikidataDataValue::value));

template <>
inline constexpr auto kFields<wikidata_records::WikidataSnak> =
    fields("WikidataSnak", field("snaktype", &wikidata_records::WikidataSnak::snaktype, default_value),
           field("datatype", &wikidata_records::WikidataSnak::datatype, default_value),
           field("datavalue", &wikidata_records::WikidataSnak::datavalue, default_value));

template <>
inline constexpr auto kFields<wikidata_records::WikidataClaim> =
    fields("WikidataClaim", field("mainsnak", &wikidata_records::WikidataClaim::mainsnak, default_value),
           field("rank", &wikidata_records::WikidataClaim::rank, default_value));

template <>
inline constexpr auto kFields<wikidata_records::WikidataEntity> =
    fields("WikidataEntity", field("missing", &wikidata_records::WikidataEntity::missing, default_value),
           field("labels", &wikidata_records::WikidataEntity::labels, default_value),
           field("descriptions", &wikidata_records::WikidataEntity::descriptions, default_value),
           field("claims", &wikidata_records::WikidataEntity::claims, default_value));

template <>
inline constexpr auto kFields<wikidata_records::WikidataEntityResponse> = fields(
    "WikidataEntityResponse", field("entities", &wikidata_records::WikidataEntityResponse::entities, default_value));

template <>
inline constexpr auto kFields<wikidata_records::WikidataSummary> =
    fields("WikidataSummary", field("status", &wikidata_records::WikidataSummary::status),
           field("id", &wikidata_records::WikidataSummary::id),
           field("label", &wikidata_records::WikidataSummary::label),
           field("description", &wikidata_records::WikidataSummary::description),
           field("url", &wikidata_records::WikidataSummary::url),
           field("language", &wikidata_records::WikidataSummary::language),
           field("fields", &wikidata_records::WikidataSummary::fields),
           field("used_results", &wikidata_records::WikidataSummary::used_results, default_value, omit_if_empty),
           field("notes", &wikidata_records::WikidataSummary::notes));

}  // namespace kerbonix::records
