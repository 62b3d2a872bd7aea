/*
 * Pairs each plain struct with a `records::kFields` table at the end of the header, and the codec
 * works from that table. The table gives a member its JSON key, its place in the compact text and
 * its treatment when absent, so a new member needs an entry there as well as in the struct.
 * Records nest: a response holds data, which holds lot items, and the cache-check answer and the
 * item-specifics answer each hold a whole response. The structs check nothing themselves, so
 * callers must test the optional members before they use them.
 */
#pragma once
// The KerboAI records: the analysis answer with its data and lot items, the
// cloud's cache-check, upload-verification and upload-signing answers, the
// upload statistics sent with an analysis, and the answers of the short-title
// and item-specifics commands. Decoding is strict (no conversions, a repeated
// key fails); the analysis records are also written back, to the page and into
// the listing's stored analysis columns.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "records/fields.hpp"

namespace kerbonix::kerboai {

// Each member is optional, so an item that states only some of its details can still be held, and
// a reader must handle none for every one.
struct AnalyzeLotItem {
  std::optional<std::string> title;
  std::optional<std::string> description;
  std::optional<std::string> tracklist;
  // Kept as a JSON value of whatever shape arrived. Decoding the record says nothing about what is
  // inside, so code that reads it must check the types it meets.
  std::optional<Json> item_specifics;
  std::optional<Json> product_details;
  std::optional<std::int64_t> quantity;
  // The elements are unsigned, so a negative index cannot be held. The type sets no upper bound,
  // so compare an index with the size of the list it is used on.
  std::optional<std::vector<std::uint64_t>> source_indices;
  std::optional<Json> confidence;

  // Compares member by member. None equals only none: an item without a quantity differs from one
  // with quantity 0, and a missing title differs from an empty one.
  bool operator==(const AnalyzeLotItem&) const = default;
};

// Carries the same kinds of text and JSON details as a lot item, but for the analysis as a whole,
// with the lot items nested below it.
struct AnalyzeData {
  std::optional<std::string> title;
  std::optional<std::string> description;
  std::optional<std::string> tracklist;
  std::optional<Json> product_details;
  std::optional<Json> item_specifics;
  // For this list and the two after it, none and an empty list are different states, and both
  // equality and the written JSON can tell them apart. Keep that difference when copying or
  // merging.
  std::optional<std::vector<AnalyzeLotItem>> lot_items;
  std::optional<std::vector<AnalyzeLotItem>> lot_items_found;
  std::optional<std::vector<AnalyzeLotItem>> lot_items_recommended;
  std::optional<std::string> lot_mode_effective;
  std::optional<Json> confidence;

  bool operator==(const AnalyzeData&) const = default;
};

// The success flag and the data are independent here: nothing in the type stops a response with
// `success` true and no data, so test `data` before reading it.
struct AnalyzeResponse {
  bool success = false;
  std::optional<AnalyzeData> data;
  std::optional<std::vector<std::string>> notes;
  std::optional<std::vector<std::string>> missing;
  // The request code sets this to true when the cache check supplies the answer. After a fresh
  // analysis it stays as the cloud's body gave it, which may be none.
  std::optional<bool> cached;
  // JSON carried as a string, so it is escaped text inside the response and needs a parse of its
  // own before its contents can be read.
  std::optional<std::string> ebay_category_suggestion_json;

  bool operator==(const AnalyzeResponse&) const = default;
};

// The three flags are separate booleans, and the type does not rule out two being true at once or
// `cached` being true with no response. Code that turns this into one outcome has to choose an
// order of tests and check `response` itself.
struct CloudKerboAiCacheCheckResponse {
  bool cached = false;
  bool running = false;
  bool failed = false;
  std::optional<std::string> request_key;
  std::optional<AnalyzeResponse> response;
};

// Names the object by its URI, so a result can be matched by that rather than by its position in
// the list.
struct VerifyUploadResult {
  std::string gcs_uri;
  bool exists = false;
};

struct VerifyUploadsResponse {
  std::vector<VerifyUploadResult> results;
};

// Keeps the address to upload to apart from the URI that names the stored object. The analysis
// request sends URIs of the second kind, as `gcsUris`.
struct CloudSignedUpload {
  std::string upload_url;
  std::string gcs_uri;
  std::string content_type;
};

struct CloudSignResponse {
  std::vector<CloudSignedUpload> uploads;
};

// Counters and timings of one upload step, sent as `clientUpload`.
struct CloudUploadStats {
  // Each counter and timing starts at zero, so a phase that is skipped still goes out as 0 rather
  // than as a missing key.
  std::int64_t files = 0;
  std::int64_t cache_hits = 0;
  std::int64_t cache_misses = 0;
  std::int64_t cache_stale = 0;
  std::int64_t uploaded = 0;
  std::int64_t verify_ms = 0;
  std::int64_t sign_ms = 0;
  std::int64_t upload_ms = 0;
  std::int64_t total_ms = 0;
};

// The answer of suggest_short_titles.
struct ShortTitleSuggestions {
  std::string status;
  std::vector<std::string> suggestions;
  std::vector<std::string> notes;
};

// The answer of analyze_item_specifics.
struct AnalyzeItemSpecificsAnswer {
  std::string outcome;  // "committed" or "superseded"
  // The complete response, including its own `success` flag, which is separate from the outcome
  // above.
  AnalyzeResponse response;
  std::string request_signature;
  std::optional<std::string> material_signature;
};

// Answer bodies, read as exactly one JSON text.
Result<AnalyzeResponse> parse_analyze_response_text(std::string_view text);
Result<CloudKerboAiCacheCheckResponse> parse_cloud_kerboai_cache_check_response_text(std::string_view text);
Result<VerifyUploadsResponse> parse_verify_uploads_response_text(std::string_view text);
Result<CloudSignResponse> parse_cloud_sign_response_text(std::string_view text);
// A stored analysis read back from a listing column, already parsed.
Result<AnalyzeResponse> analyze_response_from_json_value(const Json& value);

// JSON values (every object by ascending key, the stored form).
Json analyze_response_to_json_value(const AnalyzeResponse& response);
// These two write a part of a response by itself, with the same field tables that apply when the
// part is nested in a whole one.
Json analyze_data_to_json_value(const AnalyzeData& data);
Json analyze_lot_item_to_json_value(const AnalyzeLotItem& item);
// Compact text in field order: the answer of the analysis commands.
std::string analyze_response_json_text(const AnalyzeResponse& response);

}  // namespace kerbonix::kerboai

// The specialisation stands outside the namespaces, so the type in angle brackets is spelt in
// full. After the declared name, look-up continues as if inside `kerbonix::records`, which is why
// the short `records::` and `kerboai::` work in the initialiser. The order of entries is the order
// of keys in compact text.
template <>
inline constexpr auto kerbonix::records::kFields<kerbonix::kerboai::AnalyzeLotItem> =
    records::fields("AnalyzeLotItem", records::field("title", &kerboai::AnalyzeLotItem::title),
                    records::field("description", &kerboai::AnalyzeLotItem::description),
                    records::field("tracklist", &kerboai::AnalyzeLotItem::tracklist),
                    records::field("item_specifics", &kerboai::AnalyzeLotItem::item_specifics),
                    records::field("product_details", &kerboai::AnalyzeLotItem::product_details),
                    records::field("quantity", &kerboai::AnalyzeLotItem::quantity),
                    records::field("source_indices", &kerboai::AnalyzeLotItem::source_indices),
                    records::field("confidence", &kerboai::AnalyzeLotItem::confidence));

// Here `product_details` comes before `item_specifics`, the reverse of the lot item table. Sorting
// the two alike would change the compact text.
template <>
inline constexpr auto kerbonix::records::kFields<kerbonix::kerboai::AnalyzeData> =
    records::fields("AnalyzeData", records::field("title", &kerboai::AnalyzeData::title),
                    records::field("description", &kerboai::AnalyzeData::description),
                    records::field("tracklist", &kerboai::AnalyzeData::tracklist),
                    records::field("product_details", &kerboai::AnalyzeData::product_details),
                    records::field("item_specifics", &kerboai::AnalyzeData::item_specifics),
                    records::field("lot_items", &kerboai::AnalyzeData::lot_items),
                    records::field("lot_items_found", &kerboai::AnalyzeData::lot_items_found),
                    records::field("lot_items_recommended", &kerboai::AnalyzeData::lot_items_recommended),
                    records::field("lot_mode_effective", &kerboai::AnalyzeData::lot_mode_effective),
                    records::field("confidence", &kerboai::AnalyzeData::confidence));

// Only the last entry is marked to be left out when it is none. The other optional members carry
// no such mark, so an absent category suggestion leaves no key behind in the written response.
template <>
inline constexpr auto kerbonix::records::kFields<kerbonix::kerboai::AnalyzeResponse> = records::fields(
    "AnalyzeResponse", records::field("success", &kerboai::AnalyzeResponse::success),
    records::field("data", &kerboai::AnalyzeResponse::data), records::field("notes", &kerboai::AnalyzeResponse::notes),
    records::field("missing", &kerboai::AnalyzeResponse::missing),
    records::field("cached", &kerboai::AnalyzeResponse::cached),
    records::field("ebay_category_suggestion_json", &kerboai::AnalyzeResponse::ebay_category_suggestion_json,
                   records::omit_if_none));

// The marked flags fall back to false when their keys are absent: {"running": true, "requestKey":
// "k"} reads as running, not cached, not failed and without a response.
template <>
inline constexpr auto kerbonix::records::kFields<kerbonix::kerboai::CloudKerboAiCacheCheckResponse> = records::fields(
    "CloudKerboAiCacheCheckResponse",
    records::field("cached", &kerboai::CloudKerboAiCacheCheckResponse::cached, records::default_value),
    records::field("running", &kerboai::CloudKerboAiCacheCheckResponse::running, records::default_value),
    records::field("failed", &kerboai::CloudKerboAiCacheCheckResponse::failed, records::default_value),
    records::field("requestKey", &kerboai::CloudKerboAiCacheCheckResponse::request_key),
    // A default lets the array form end after requestKey.
    records::field("response", &kerboai::CloudKerboAiCacheCheckResponse::response, records::default_value));

// An entry without `exists` reads as false, so an upload counts as present only when the answer
// says so. The URI has no such default.
template <>
inline constexpr auto kerbonix::records::kFields<kerbonix::kerboai::VerifyUploadResult> =
    records::fields("VerifyUploadResult", records::field("gcsUri", &kerboai::VerifyUploadResult::gcs_uri),
                    records::field("exists", &kerboai::VerifyUploadResult::exists, records::default_value));

// An answer without `results` reads as an empty list, so a caller must not take a successful
// decode as proof that every URI it asked about was covered.
template <>
inline constexpr auto kerbonix::records::kFields<kerbonix::kerboai::VerifyUploadsResponse> =
    records::fields("VerifyUploadsResponse",
                    records::field("results", &kerboai::VerifyUploadsResponse::results, records::default_value));

// None of the three strings has a default, in contrast to the verification records. The JSON keys
// are camel case while the members are not, so renaming a member leaves the wire form alone.
template <>
inline constexpr auto kerbonix::records::kFields<kerbonix::kerboai::CloudSignedUpload> =
    records::fields("CloudSignedUpload", records::field("uploadUrl", &kerboai::CloudSignedUpload::upload_url),
                    records::field("gcsUri", &kerboai::CloudSignedUpload::gcs_uri),
                    records::field("contentType", &kerboai::CloudSignedUpload::content_type));

// `uploads` has no default either, unlike `results` in the verification answer.
template <>
inline constexpr auto kerbonix::records::kFields<kerbonix::kerboai::CloudSignResponse> =
    records::fields("CloudSignResponse", records::field("uploads", &kerboai::CloudSignResponse::uploads));

// This order applies to compact text only. The analysis request sends the stats as a JSON value,
// sorted by key, so `files` goes out after the three `cache_` counters although it is listed
// first.
template <>
inline constexpr auto kerbonix::records::kFields<kerbonix::kerboai::CloudUploadStats> =
    records::fields("CloudUploadStats", records::field("files", &kerboai::CloudUploadStats::files),
                    records::field("cache_hits", &kerboai::CloudUploadStats::cache_hits),
                    records::field("cache_misses", &kerboai::CloudUploadStats::cache_misses),
                    records::field("cache_stale", &kerboai::CloudUploadStats::cache_stale),
                    records::field("uploaded", &kerboai::CloudUploadStats::uploaded),
                    records::field("verify_ms", &kerboai::CloudUploadStats::verify_ms),
                    records::field("sign_ms", &kerboai::CloudUploadStats::sign_ms),
                    records::field("upload_ms", &kerboai::CloudUploadStats::upload_ms),
                    records::field("total_ms", &kerboai::CloudUploadStats::total_ms));

template <>
inline constexpr auto kerbonix::records::kFields<kerbonix::kerboai::ShortTitleSuggestions> =
    records::fields("ShortTitleSuggestions", records::field("status", &kerboai::ShortTitleSuggestions::status),
                    records::field("suggestions", &kerboai::ShortTitleSuggestions::suggestions),
                    records::field("notes", &kerboai::ShortTitleSuggestions::notes));

// The nested response is handled by its own table, so a change to the response's keys also changes
// this answer.
template <>
inline constexpr auto kerbonix::records::kFields<kerbonix::kerboai::AnalyzeItemSpecificsAnswer> = records::fields(
    "AnalyzeItemSpecificsAnswer", records::field("outcome", &kerboai::AnalyzeItemSpecificsAnswer::outcome),
    records::field("response", &kerboai::AnalyzeItemSpecificsAnswer::response),
    records::field("request_signature", &kerboai::AnalyzeItemSpecificsAnswer::request_signature),
    records::field("material_signature", &kerboai::AnalyzeItemSpecificsAnswer::material_signature));
