#pragma once
// The Wikipedia records: the proxy's answers to a search, a page summary and
// the two parse requests (decoded only, under Wikipedia's own key names), the
// program's search page and section records (written for the front end and
// read back), and the summary stored with a listing in
// `wikipedia_summary_json`. Fields are in declaration order, which is also the
// array form's element order; keys not listed are skipped, a key given twice
// is refused.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "records/fields.hpp"

namespace kerbonix::records {
class Node;
template <class T>
struct Decoder;
}  // namespace kerbonix::records

namespace kerbonix::sources::wikipedia {

// ---- the search answer ----

struct WikipediaSearchResultRaw {
  std::string title;
  std::int64_t pageid = 0;
  std::optional<std::string> snippet;
  std::optional<std::int64_t> wordcount;
  std::optional<std::string> timestamp;

  friend bool operator==(const WikipediaSearchResultRaw&, const WikipediaSearchResultRaw&) = default;
};

struct WikipediaSearchInfo {
  std::int64_t totalhits = 0;  // 0 when missing

  friend bool operator==(const WikipediaSearchInfo&, const WikipediaSearchInfo&) = default;
};

struct WikipediaSearchQuery {
  std::vector<WikipediaSearchResultRaw> search;  // empty when missing
  std::optional<WikipediaSearchInfo> searchinfo;

  friend bool operator==(const WikipediaSearchQuery&, const WikipediaSearchQuery&) = default;
};

struct WikipediaSearchContinue {
  std::optional<std::int64_t> sroffset;

  friend bool operator==(const WikipediaSearchContinue&, const WikipediaSearchContinue&) = default;
};

struct WikipediaSearchResponseRaw {
  std::optional<WikipediaSearchQuery> query;
  std::optional<WikipediaSearchContinue> continue_;  // `continue`

  friend bool operator==(const WikipediaSearchResponseRaw&, const WikipediaSearchResponseRaw&) = default;
};

// ---- the program's search page ----

struct WikipediaSearchResult {
  std::string title;
  std::int64_t page_id = 0;
  std::optional<std::string> snippet;  // highlighting markup passed on as received
  std::optional<std::int64_t> wordcount;
  std::optional<std::string> timestamp;

  friend bool operator==(const WikipediaSearchResult&, const WikipediaSearchResult&) = default;
};

struct WikipediaSearchResponse {
  std::vector<WikipediaSearchResult> results;  // in the order of the reply
  std::int64_t total_hits = 0;
  std::optional<std::int64_t> next_offset;

  friend bool operator==(const WikipediaSearchResponse&, const WikipediaSearchResponse&) = default;
};

// ---- the page summary answer ----

struct WikipediaThumbnail {
  std::optional<std::string> source;

  friend bool operator==(const WikipediaThumbnail&, const WikipediaThumbnail&) = default;
};

struct WikipediaContentUrl {
  std::optional<std::string> page;

  friend bool operator==(const WikipediaContentUrl&, const WikipediaContentUrl&) = default;
};

struct WikipediaContentUrls {
  std::optional<WikipediaContentUrl> desktop;

  friend bool operator==(const WikipediaContentUrls&, const WikipediaContentUrls&) = default;
};

struct WikipediaSummaryResponse {
  std::optional<std::string> title;
  std::optional<std::string> description;  // the page's short description
  std::optional<std::string> extract;      // plain-text lead
  std::optional<WikipediaThumbnail> thumbnail;
  std::optional<WikipediaContentUrls> content_urls;

  friend bool operator==(const WikipediaSummaryResponse&, const WikipediaSummaryResponse&) = default;
};

// ---- the parse answers ----

// A JSON string, kept as text, or a JSON integer in the signed 64-bit range.
// The string is tried first; anything else fails the whole answer with
// "data did not match any variant of untagged enum StringOrNumber".
struct StringOrNumber {
  std::variant<std::string, std::int64_t> value;

  friend bool operator==(const StringOrNumber&, const StringOrNumber&) = default;
};

// The number: an integer unchanged, a text of an optional sign and ASCII
// digits within range; none otherwise.
std::optional<std::int64_t> string_or_number_as_i64(const StringOrNumber& value);
// The text: a text unchanged, an integer in decimal.
std::string string_or_number_text(const StringOrNumber& value);

struct WikipediaParseSectionItem {
  std::optional<std::string> index;  // a JSON string only
  std::optional<std::string> line;
  std::optional<std::string> anchor;
  std::optional<StringOrNumber> number;
  std::optional<StringOrNumber> level;
  std::optional<StringOrNumber> toclevel;

  friend bool operator==(const WikipediaParseSectionItem&, const WikipediaParseSectionItem&) = default;
};

struct WikipediaParseSectionsData {
  std::vector<WikipediaParseSectionItem> sections;  // empty when missing

  friend bool operator==(const WikipediaParseSectionsData&, const WikipediaParseSectionsData&) = default;
};

struct WikipediaParseSectionsResponse {
  std::optional<WikipediaParseSectionsData> parse;

  friend bool operator==(const WikipediaParseSectionsResponse&, const WikipediaParseSectionsResponse&) = default;
};

struct WikipediaParseTextData {
  std::optional<std::string> text;

  friend bool operator==(const WikipediaParseTextData&, const WikipediaParseTextData&) = default;
};

struct WikipediaParseTextResponse {
  std::optional<WikipediaParseTextData> parse;

  friend bool operator==(const WikipediaParseTextResponse&, const WikipediaParseTextResponse&) = default;
};

// ---- the program's section record ----

struct WikipediaSection {
  std::int64_t id = 0;  // the entry's index as a number, 0 when it is none
  std::string line;     // trimmed, never empty
  std::optional<std::string> anchor;
  std::optional<std::string> number;
  std::optional<std::int64_t> level;
  std::optional<std::string> text;  // sanitised HTML; none when the text request failed

  friend bool operator==(const WikipediaSection&, const WikipediaSection&) = default;
};

// ---- the stored summary ----

inline constexpr std::string_view kWikipediaSummaryReady = "ready";
inline constexpr std::string_view kWikipediaSummaryNotFound = "not_found";
inline constexpr std::string_view kWikipediaSummaryIdle = "idle";

// Field name to value. Readers treat the members as an unordered set.
using WikipediaSummaryFields = std::map<std::string, std::string>;

struct WikipediaSummary {
  std::string status;  // "ready", "not_found" or "idle"
  std::optional<std::string> title;
  std::optional<std::string> description;
  std::optional<std::string> extract;
  std::optional<std::string> url;
  std::optional<std::string> thumbnail_url;
  std::optional<std::string> language;
  std::optional<WikipediaSummaryFields> fields;
  // Earlier summaries this one carries, newest last; left out when empty,
  // missing reads as empty, null is refused.
  std::vector<WikipediaSummary> used_results;
  std::optional<std::vector<std::string>> notes;

  friend bool operator==(const WikipediaSummary&, const WikipediaSummary&) = default;
};

// ---- reading and writing ----

// Answers: exactly one JSON value, only space, tab, line feed or carriage
// return after it; the message is the JSON reader's.
Result<WikipediaSearchResponseRaw> parse_wikipedia_search_response_raw(std::string_view body);
Result<WikipediaSummaryResponse> parse_wikipedia_summary_response(std::string_view body);
Result<WikipediaParseSectionsResponse> parse_wikipedia_sections_response(std::string_view body);
Result<WikipediaParseTextResponse> parse_wikipedia_section_text_response(std::string_view body);

// The raw answer as the program's page: hits in order (`pageid` as
// `page_id`), `totalhits` of `searchinfo` or 0, `sroffset` of `continue`.
WikipediaSearchResponse wikipedia_search_response_from_raw(const WikipediaSearchResponseRaw& raw);

// Compact text: "results", "total_hits", "next_offset" in this order, a none
// as null. The reply of the search command.
std::string encode_wikipedia_search_response(const WikipediaSearchResponse& response);
// JSON values (members by ascending key), for snapshots and projections.
Json serialize_wikipedia_search_response(const WikipediaSearchResponse& response);
Json serialize_wikipedia_search_result(const WikipediaSearchResult& result);
// A page read back from a JSON value (a stored snapshot's summary).
Result<WikipediaSearchResponse> decode_wikipedia_search_response(const Json& value);
Result<WikipediaSearchResult> decode_wikipedia_search_result(const Json& value);

// The section list: compact text with all six keys, a none as null.
std::string encode_wikipedia_sections_json(const std::vector<WikipediaSection>& sections);
Result<std::vector<WikipediaSection>> parse_wikipedia_sections_json(std::string_view text);

// The stored column. Compact text in declared order; `used_results` left out
// when empty, every other none written as null.
Result<WikipediaSummary> parse_wikipedia_summary_json(std::string_view text);
std::string encode_wikipedia_summary_json(const WikipediaSummary& summary);
// The same as a JSON value (members by ascending key), and read from one.
Json wikipedia_summary_to_json_value(const WikipediaSummary& summary);
Result<WikipediaSummary> decode_wikipedia_summary(const Json& value);

}  // namespace kerbonix::sources::wikipedia

namespace kerbonix::records {

template <>
struct Decoder<sources::wikipedia::StringOrNumber> {
  static Result<void> decode(Node n, sources::wikipedia::StringOrNumber& out);
};

template <>
inline constexpr auto kFields<sources::wikipedia::WikipediaSearchResultRaw> = fields(
    "WikipediaSearchResultRaw", field("title", &sources::wikipedia::WikipediaSearchResultRaw::title),
    field("pageid", &sources::wikipedia::WikipediaSearchResultRaw::pageid),
    field("snippet", &sources::wikipedia::WikipediaSearchResultRaw::snippet),
    field("wordcount", &sources::wikipedia::WikipediaSearchResultRaw::wordcount),
    field("timestamp", &sources::wikipedia::WikipediaSearchResultRaw::timestamp));

template <>
inline constexpr auto kFields<sources::wikipedia::WikipediaSearchInfo> =
    fields("WikipediaSearchInfo", field("totalhits", &sources::wikipedia::WikipediaSearchInfo::totalhits, default_value));

template <>
inline constexpr auto kFields<sources::wikipedia::WikipediaSearchQuery> =
    fields("WikipediaSearchQuery", field("search", &sources::wikipedia::WikipediaSearchQuery::search, default_value),
           field("searchinfo", &sources::wikipedia::WikipediaSearchQuery::searchinfo, default_value));

template <>
inline constexpr auto kFields<sources::wikipedia::WikipediaSearchContinue> = fields(
    "WikipediaSearchContinue", field("sroffset", &sources::wikipedia::WikipediaSearchContinue::sroffset, default_value));

template <>
inline constexpr auto kFields<sources::wikipedia::WikipediaSearchResponseRaw> =
    fields("WikipediaSearchResponseRaw",
           field("query", &sources::wikipedia::WikipediaSearchResponseRaw::query, default_value),
           field("continue", &sources::wikipedia::WikipediaSearchResponseRaw::continue_, default_value));

template <>
inline constexpr auto kFields<sources::wikipedia::WikipediaSearchResult> =
    fields("WikipediaSearchResult", field("title", &sources::wikipedia::WikipediaSearchResult::title),
           field("page_id", &sources::wikipedia::WikipediaSearchResult::page_id),
           field("snippet", &sources::wikipedia::WikipediaSearchResult::snippet),
           field("wordcount", &sources::wikipedia::WikipediaSearchResult::wordcount),
           field("timestamp", &sources::wikipedia::WikipediaSearchResult::timestamp));

template <>
inline constexpr auto kFields<sources::wikipedia::WikipediaSearchResponse> =
    fields("WikipediaSearchResponse", field("results", &sources::wikipedia::WikipediaSearchResponse::results),
           field("total_hits", &sources::wikipedia::WikipediaSearchResponse::total_hits),
           field("next_offset", &sources::wikipedia::WikipediaSearchResponse::next_offset));

template <>
inline constexpr auto kFields<sources::wikipedia::WikipediaThumbnail> =
    fields("WikipediaThumbnail", field("source", &sources::wikipedia::WikipediaThumbnail::source));

template <>
inline constexpr auto kFields<sources::wikipedia::WikipediaContentUrl> =
    fields("WikipediaContentUrl", field("page", &sources::wikipedia::WikipediaContentUrl::page));

template <>
inline constexpr auto kFields<sources::wikipedia::WikipediaContentUrls> =
    fields("WikipediaContentUrls", field("desktop", &sources::wikipedia::WikipediaContentUrls::desktop));

template <>
inline constexpr auto kFields<sources::wikipedia::WikipediaSummaryResponse> =
    fields("WikipediaSummaryResponse", field("title", &sources::wikipedia::WikipediaSummaryResponse::title),
           field("description", &sources::wikipedia::WikipediaSummaryResponse::description),
           field("extract", &sources::wikipedia::WikipediaSummaryResponse::extract),
           field("thumbnail", &sources::wikipedia::WikipediaSummaryResponse::thumbnail),
           field("content_urls", &sources::wikipedia::WikipediaSummaryResponse::content_urls));

template <>
inline constexpr auto kFields<sources::wikipedia::WikipediaParseSectionItem> =
    fields("WikipediaParseSectionItem", field("index", &sources::wikipedia::WikipediaParseSectionItem::index),
           field("line", &sources::wikipedia::WikipediaParseSectionItem::line),
           field("anchor", &sources::wikipedia::WikipediaParseSectionItem::anchor),
           field("number", &sources::wikipedia::WikipediaParseSectionItem::number),
           field("level", &sources::wikipedia::WikipediaParseSectionItem::level),
           field("toclevel", &sources::wikipedia::WikipediaParseSectionItem::toclevel));

template <>
inline constexpr auto kFields<sources::wikipedia::WikipediaParseSectionsData> = fields(
    "WikipediaParseSectionsData",
    field("sections", &sources::wikipedia::WikipediaParseSectionsData::sections, default_value));

template <>
inline constexpr auto kFields<sources::wikipedia::WikipediaParseSectionsResponse> =
    fields("WikipediaParseSectionsResponse", field("parse", &sources::wikipedia::WikipediaParseSectionsResponse::parse));

template <>
inline constexpr auto kFields<sources::wikipedia::WikipediaParseTextData> =
    fields("WikipediaParseTextData", field("text", &sources::wikipedia::WikipediaParseTextData::text));

template <>
inline constexpr auto kFields<sources::wikipedia::WikipediaParseTextResponse> =
    fields("WikipediaParseTextResponse", field("parse", &sources::wikipedia::WikipediaParseTextResponse::parse));

template <>
inline constexpr auto kFields<sources::wikipedia::WikipediaSection> =
    fields("WikipediaSection", field("id", &sources::wikipedia::WikipediaSection::id),
           field("line", &sources::wikipedia::WikipediaSection::line),
           field("anchor", &sources::wikipedia::WikipediaSection::anchor),
           field("number", &sources::wikipedia::WikipediaSection::number),
           field("level", &sources::wikipedia::WikipediaSection::level),
           field("text", &sources::wikipedia::WikipediaSection::text));

template <>
inline constexpr auto kFields<sources::wikipedia::WikipediaSummary> =
    fields("WikipediaSummary", field("status", &sources::wikipedia::WikipediaSummary::status),
           field("title", &sources::wikipedia::WikipediaSummary::title),
           field("description", &sources::wikipedia::WikipediaSummary::description),
           field("extract", &sources::wikipedia::WikipediaSummary::extract),
           field("url", &sources::wikipedia::WikipediaSummary::url),
           field("thumbnail_url", &sources::wikipedia::WikipediaSummary::thumbnail_url),
           field("language", &sources::wikipedia::WikipediaSummary::language),
           field("fields", &sources::wikipedia::WikipediaSummary::fields),
           field("used_results", &sources::wikipedia::WikipediaSummary::used_results, default_value, omit_if_empty),
           field("notes", &sources::wikipedia::WikipediaSummary::notes));

}  // namespace kerbonix::records
