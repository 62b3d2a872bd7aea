/*
 * Turns the source of a search query into a fixed score and reason, and writes the search request
 * as JSON for match evidence. Score and reason are read from the same table row, so the two agree
 * for a given source text. A source without a row of its own falls back to a common one, and
 * absent request values become null.
 */
#include "sources/discogs/match_defaults.hpp"

#include <array>

#include <nlohmann/json.hpp>

#include "sources/discogs/lookup_query.hpp"

namespace kerbonix::sources::discogs {

namespace {

struct DiscogsSourceDefault {
  std::string_view source;
  double score;
  std::string_view reason;
};

constexpr std::array<DiscogsSourceDefault, 6> kDiscogsSourceDefaults = {{
    {"release_id", 99, "release_id_match"},
    {"master_id", 98, "master_id_match"},
    {"barcode", 98, "exact_barcode_match"},
    {"catalog_number", 92, "catalog_number_match"},
    {"text", 86, "artist_title_match"},
    {"title", 70, "title_only_match"},
}};

constexpr DiscogsSourceDefault kDiscogsOtherSource = {"", 65, "discogs_match"};

// The comparison is exact, so "Barcode" misses the "barcode" row and yields 65 with
// "discogs_match". The returned reference points at a constant of static lifetime and stays valid.
const DiscogsSourceDefault& discogs_source_default(std::string_view query_source) {
  for (const DiscogsSourceDefault& row : kDiscogsSourceDefaults) {
    if (row.source == query_source) return row;
  }
  return kDiscogsOtherSource;
}

}  // namespace

double default_discogs_match_score(std::string_view query_source) { return discogs_source_default(query_source).score; }

std::vector<std::string> default_discogs_match_reasons(std::string_view query_source) {
  return {std::string(discogs_source_default(query_source).reason)};
}

namespace {

template <class T>
Json query_optional_json(const std::optional<T>& value) {
  return value ? Json(*value) : Json(nullptr);
}

}  // namespace

Json build_discogs_query_json(const DiscogsListingSearchRequest& request, std::optional<std::string_view> source) {
  Json query = Json::object();
  // Members are written even when absent and in ascending key order; a new one belongs at its
  // sorted place.
  query["artist"] = query_optional_json(request.artist);
  query["barcode"] = query_optional_json(request.barcode);
  query["catalog_number"] = query_optional_json(request.catalog_number);
  query["format"] = query_optional_json(request.format);
  query["master_id"] = query_optional_json(request.master_id);
  query["record_label"] = query_optional_json(request.label);
  query["release_id"] = query_optional_json(request.release_id);
  query["release_title"] = query_optional_json(request.release_title);
  query["source"] = source ? Json(std::string(*source)) : Json(nullptr);
  return query;
}

}  // namespace kerbonix::sources::discogs
