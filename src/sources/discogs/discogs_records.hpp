#pragma once
// The Discogs records: a database search answer (its page of hits and paging
// figures), the entity the front end asks to apply, the candidate a match
// selected, the preview of a release or master, the sign-in start answer and
// the payload of the sign-in event. Keys are snake_case (except `lotIndex`);
// fields in declared order, which is also the array form's element order.
//
// A search hit's kind is read under `kind` or `type` (Discogs sends `type`)
// and always written under `kind`. Every key is written, a none as null; a
// score that is not finite is written as null.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "records/decode.hpp"
#include "records/fields.hpp"
#include "sources/pipeline/source_records.hpp"

namespace kerbonix::sources::discogs {

struct DiscogsPagination {
  std::int64_t page = 0;
  std::int64_t pages = 0;
  std::int64_t per_page = 0;
  std::int64_t items = 0;

  friend bool operator==(const DiscogsPagination&, const DiscogsPagination&) = default;
};

// One hit of a database search. `score` and `reasons` are the ranking's own;
// until a hit is ranked they hold what its JSON carried.
struct DiscogsSearchResult {
  std::int64_t id = 0;
  std::string kind;  // "release", "master", "artist", "label" or any other text
  std::optional<std::string> title;
  std::optional<std::string> year;
  std::optional<std::string> country;
  std::optional<std::vector<std::string>> format;
  std::optional<std::vector<std::string>> label;
  std::optional<std::vector<std::string>> genre;
  std::optional<std::vector<std::string>> style;
  std::optional<std::string> uri;
  std::optional<std::string> resource_url;
  std::optional<std::string> master_url;
  std::optional<std::string> thumb;
  std::optional<std::string> cover_image;
  // The array form may end before any of these four.
  std::optional<std::string> catno;
  std::optional<std::vector<std::string>> barcode;
  std::optional<double> score;
  std::optional<std::vector<std::string>> reasons;

  friend bool operator==(const DiscogsSearchResult&, const DiscogsSearchResult&) = default;
};

// Discogs's older answers, still sent by the live service, write a list of one
// text as that text ("label": "8bitpeoples") and the year as a number: both
// are read as the newer form. Any other type is refused as before, and both
// are written in the newer form.
struct DiscogsTextListCodec {
  static records::Status decode(records::Node value, std::optional<std::vector<std::string>>& out);
  static void encode(Json& out, const std::optional<std::vector<std::string>>& list);
};
struct DiscogsYearCodec {
  static records::Status decode(records::Node value, std::optional<std::string>& out);
  static void encode(Json& out, const std::optional<std::string>& year);
};

struct DiscogsSearchResponse {
  std::optional<DiscogsPagination> pagination;
  std::vector<DiscogsSearchResult> results;  // required; in the order received

  friend bool operator==(const DiscogsSearchResponse&, const DiscogsSearchResponse&) = default;
};

// The Discogs entity to apply to a listing, and for a lot the item it goes to.
// `kind` has no second key here: a `type` key is skipped.
struct DiscogsMatchInput {
  std::int64_t id = 0;
  std::string kind;
  std::optional<std::int64_t> lot_index;  // `lotIndex`; the array form may leave it out

  friend bool operator==(const DiscogsMatchInput&, const DiscogsMatchInput&) = default;
};

// The release or master a match chose, with its score and reasons.
struct DiscogsCandidate {
  std::int64_t id = 0;
  std::string kind;
  std::optional<std::string> title;
  std::optional<std::string> uri;
  std::optional<std::string> resource_url;
  std::optional<std::string> thumb;
  std::optional<std::string> cover_image;
  std::optional<double> score;
  std::optional<std::vector<std::string>> reasons;

  friend bool operator==(const DiscogsCandidate&, const DiscogsCandidate&) = default;
};

struct DiscogsPreviewTrack {
  std::string position;
  std::string title;
  std::optional<std::string> duration;

  friend bool operator==(const DiscogsPreviewTrack&, const DiscogsPreviewTrack&) = default;
};

// Field name to value; written in the map's own order, which readers ignore.
using DiscogsTextMap = std::unordered_map<std::string, std::string>;

// What is shown of a release or master before it is applied. The lists and
// `fields` are always written, possibly empty.
struct DiscogsPreview {
  std::int64_t id = 0;
  std::string kind;
  std::optional<std::string> artist;
  std::optional<std::string> title;
  std::optional<std::int64_t> year;
  std::optional<std::string> country;
  std::vector<std::string> formats;
  std::vector<std::string> labels;
  std::vector<std::string> genres;
  std::vector<std::string> styles;
  std::vector<DiscogsPreviewTrack> tracklist;
  std::optional<std::string> uri;
  std::optional<std::string> resource_url;
  std::optional<std::string> thumb;
  std::optional<std::string> cover_image;
  std::optional<std::string> notes;
  DiscogsTextMap fields;
  std::optional<std::string> suggested_title;

  friend bool operator==(const DiscogsPreview&, const DiscogsPreview&) = default;
};

struct DiscogsRequestTokenResponse {
  std::string authorize_url;
  bool manual_verifier_required = false;

  friend bool operator==(const DiscogsRequestTokenResponse&, const DiscogsRequestTokenResponse&) = default;
};

// The payload of "discogs:oauth" is services::DiscogsOauthCallbackPayload,
// which the event emitter writes.

// Item-specific values drawn from a master and a release, by field key
// ("artist", "release_title", "upc", "record_size", …); order carries no meaning.
using DiscogsSummaryFields = DiscogsTextMap;

// The outcome of a Discogs lookup for one item.
struct DiscogsListingSearchResult {
  std::string status;              // "matched", "needs_review" or "no_match"
  std::vector<std::string> notes;  // messages for the user
  Json match;                      // the evidence: "selected", "query", "query_source", "candidates", "diagnostics"
  std::optional<Json> release;     // the release document as fetched
  std::optional<Json> master;      // the master document as fetched
  DiscogsSummaryFields fields;     // empty when nothing was fetched

  friend bool operator==(const DiscogsListingSearchResult&, const DiscogsListingSearchResult&) = default;
};

// ---- search answers ----

// Exactly one JSON value, only white space (space, tab, line feed, carriage
// return) after it. The bytes of a Discogs reply and the text of a cached
// answer are read alike.
Result<DiscogsSearchResponse> parse_discogs_search_response_bytes(std::string_view bytes);
Result<DiscogsSearchResponse> parse_discogs_search_response_text(std::string_view text);
// Compact JSON text in declared member order.
std::string encode_discogs_search_response_json(const DiscogsSearchResponse& response);
// Value trees (members in ascending key order) for embedding in other documents.
Json discogs_search_response_to_json_value(const DiscogsSearchResponse& response);
Json discogs_search_result_to_json_value(const DiscogsSearchResult& result);
Json discogs_pagination_to_json_value(const DiscogsPagination& pagination);
// One hit from a parsed value (object or array form), as a command argument is read.
Result<DiscogsSearchResult> decode_discogs_search_result(const Json& value);
// The JSON array of hits; the first hit that fails fails the list.
Result<std::vector<DiscogsSearchResult>> decode_discogs_search_results(const Json& value);

// ---- the apply argument ----

// Object form ({"id", "kind", "lotIndex"}) or array form of 2 or 3 elements.
Result<DiscogsMatchInput> deserialize_discogs_match_input_object(const Json& value);

// ---- written only ----

Json serialize_discogs_candidate_to_value(const DiscogsCandidate& candidate);
std::string encode_discogs_preview_json(const DiscogsPreview& preview);
std::string encode_discogs_request_token_response_json(const DiscogsRequestTokenResponse& response);

// ---- stored candidates ----

// "<kind>:<id>" of a candidate object: `kind` a text, `id` a text (trimmed) or
// a number (its JSON text), as build_kind_id_key forms it; none otherwise.
std::optional<std::string> discogs_candidate_key(const Json& candidate);
// One element of a stored match's "candidates" as a source candidate: id its
// key, label its `title`, description its `kind`, score and the text reasons,
// payload the whole element. None for an element that is not an object.
std::optional<pipeline::SourceCandidate> read_candidate_summary_fields(const Json& element);
// One element of a stored match's "selected_results" as a source selection
// with the given use origin; none for an element that is not an object.
std::optional<pipeline::SourceSelection> read_candidate_score_and_reasons(const Json& element,
                                                                          pipeline::SourceSelectionUseOrigin origin);

// The (id, candidate) pairs, paired by position up to the shorter list, whose
// id is in `keep`, in list order.
std::vector<std::pair<std::int64_t, DiscogsCandidate>> keep_selected_discogs_result(
    const std::vector<std::int64_t>& ids, const std::vector<DiscogsCandidate>& candidates,
    const std::set<std::int64_t>& keep);

}  // namespace kerbonix::sources::discogs

namespace kerbonix::records {

template <>
inline constexpr auto kFields<sources::discogs::DiscogsPagination> =
    fields("DiscogsPagination", field("page", &sources::discogs::DiscogsPagination::page),
           field("pages", &sources::discogs::DiscogsPagination::pages),
           field("per_page", &sources::discogs::DiscogsPagination::per_page),
           field("items", &sources::discogs::DiscogsPagination::items));

template <>
inline constexpr auto kFields<sources::discogs::DiscogsSearchResult> =
    fields("DiscogsSearchResult", field("id", &sources::discogs::DiscogsSearchResult::id),
           field("kind", &sources::discogs::DiscogsSearchResult::kind, alias("type")),
           field("title", &sources::discogs::DiscogsSearchResult::title),
           field("year", &sources::discogs::DiscogsSearchResult::year,
                 codec<sources::discogs::DiscogsYearCodec>),
           field("country", &sources::discogs::DiscogsSearchResult::country),
           field("format", &sources::discogs::DiscogsSearchResult::format,
                 codec<sources::discogs::DiscogsTextListCodec>),
           field("label", &sources::discogs::DiscogsSearchResult::label,
                 codec<sources::discogs::DiscogsTextListCodec>),
           field("genre", &sources::discogs::DiscogsSearchResult::genre,
                 codec<sources::discogs::DiscogsTextListCodec>),
           field("style", &sources::discogs::DiscogsSearchResult::style,
                 codec<sources::discogs::DiscogsTextListCodec>),
           field("uri", &sources::discogs::DiscogsSearchResult::uri),
           field("resource_url", &sources::discogs::DiscogsSearchResult::resource_url),
           field("master_url", &sources::discogs::DiscogsSearchResult::master_url),
           field("thumb", &sources::discogs::DiscogsSearchResult::thumb),
           field("cover_image", &sources::discogs::DiscogsSearchResult::cover_image),
           field("catno", &sources::discogs::DiscogsSearchResult::catno, default_value),
           field("barcode", &sources::discogs::DiscogsSearchResult::barcode, default_value,
                 codec<sources::discogs::DiscogsTextListCodec>),
           field("score", &sources::discogs::DiscogsSearchResult::score, default_value),
           field("reasons", &sources::discogs::DiscogsSearchResult::reasons, default_value));

template <>
inline constexpr auto kFields<sources::discogs::DiscogsSearchResponse> =
    fields("DiscogsSearchResponse",
           field("pagination", &sources::discogs::DiscogsSearchResponse::pagination, default_value),
           field("results", &sources::discogs::DiscogsSearchResponse::results));

template <>
inline constexpr auto kFields<sources::discogs::DiscogsMatchInput> =
    fields("DiscogsMatchInput", field("id", &sources::discogs::DiscogsMatchInput::id),
           field("kind", &sources::discogs::DiscogsMatchInput::kind),
           field("lotIndex", &sources::discogs::DiscogsMatchInput::lot_index, default_value));

template <>
inline constexpr auto kFields<sources::discogs::DiscogsCandidate> =
    fields("DiscogsCandidate", field("id", &sources::discogs::DiscogsCandidate::id),
           field("kind", &sources::discogs::DiscogsCandidate::kind),
           field("title", &sources::discogs::DiscogsCandidate::title),
           field("uri", &sources::discogs::DiscogsCandidate::uri),
           field("resource_url", &sources::discogs::DiscogsCandidate::resource_url),
           field("thumb", &sources::discogs::DiscogsCandidate::thumb),
           field("cover_image", &sources::discogs::DiscogsCandidate::cover_image),
           field("score", &sources::discogs::DiscogsCandidate::score),
           field("reasons", &sources::discogs::DiscogsCandidate::reasons));

template <>
inline constexpr auto kFields<sources::discogs::DiscogsPreviewTrack> =
    fields("DiscogsPreviewTrack", field("position", &sources::discogs::DiscogsPreviewTrack::position),
           field("title", &sources::discogs::DiscogsPreviewTrack::title),
           field("duration", &sources::discogs::DiscogsPreviewTrack::duration));

template <>
inline constexpr auto kFields<sources::discogs::DiscogsPreview> =
    fields("DiscogsPreview", field("id", &sources::discogs::DiscogsPreview::id),
           field("kind", &sources::discogs::DiscogsPreview::kind),
           field("artist", &sources::discogs::DiscogsPreview::artist),
           field("title", &sources::discogs::DiscogsPreview::title),
           field("year", &sources::discogs::DiscogsPreview::year),
           field("country", &sources::discogs::DiscogsPreview::country),
           field("formats", &sources::discogs::DiscogsPreview::formats),
           field("labels", &sources::discogs::DiscogsPreview::labels),
           field("genres", &sources::discogs::DiscogsPreview::genres),
           field("styles", &sources::discogs::DiscogsPreview::styles),
           field("tracklist", &sources::discogs::DiscogsPreview::tracklist),
           field("uri", &sources::discogs::DiscogsPreview::uri),
           field("resource_url", &sources::discogs::DiscogsPreview::resource_url),
           field("thumb", &sources::discogs::DiscogsPreview::thumb),
           field("cover_image", &sources::discogs::DiscogsPreview::cover_image),
           field("notes", &sources::discogs::DiscogsPreview::notes),
           field("fields", &sources::discogs::DiscogsPreview::fields),
           field("suggested_title", &sources::discogs::DiscogsPreview::suggested_title));

template <>
inline constexpr auto kFields<sources::discogs::DiscogsRequestTokenResponse> = fields(
    "DiscogsRequestTokenResponse",
    field("authorize_url", &sources::discogs::DiscogsRequestTokenResponse::authorize_url),
    field("manual_verifier_required", &sources::discogs::DiscogsRequestTokenResponse::manual_verifier_required));

}  // namespace kerbonix::records
