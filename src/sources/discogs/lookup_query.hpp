#pragma once
// The Discogs search request of one KerboAI lot item: the lot items of a
// stored analysis as lookup inputs, the request drawn from an item's specifics
// through fixed alias keys, and whether a request carries enough to search
// with. Pure; none fails.

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/json.hpp"

namespace kerbonix::kerboai {
struct AnalyzeResponse;
}

namespace kerbonix::sources::discogs {

// One lot item prepared for lookup.
struct DiscogsLotItem {
  std::size_t index = 0;  // position in the analysis' lot_items, from 0
  std::optional<std::string> title;        // trimmed; absent when blank
  std::optional<std::string> description;  // trimmed; absent when blank
  // Item specifics as texts (json_value_to_lookup_text), keys as written;
  // members that give no text are left out.
  std::map<std::string, std::string> item_specifics;
};

// What the search plan looks for. Ids are set by callers that know them.
struct DiscogsListingSearchRequest {
  std::optional<std::int64_t> release_id;
  std::optional<std::int64_t> master_id;
  std::optional<std::string> barcode;         // ASCII digits only, at least 8
  std::optional<std::string> catalog_number;  // white space collapsed
  std::optional<std::string> artist;
  std::optional<std::string> release_title;
  std::optional<std::string> label;
  std::optional<std::string> format;  // "Vinyl" for a record, else trimmed

  bool operator==(const DiscogsListingSearchRequest&) const = default;
};

// A boolean "true"/"false", a number its JSON text, a string its trimmed
// text (absent when empty); null, arrays and objects give nothing.
std::optional<std::string> json_value_to_lookup_text(const Json& value);

// The first max_items entries of data.lot_items (later ones ignored); an entry
// without title, description and specifics is skipped but keeps its place.
std::vector<DiscogsLotItem> collect_discogs_lot_items(const kerboai::AnalyzeResponse& analysis,
                                                      std::size_t max_items);

// The request of one lot item; release_title falls back to the item's title.
DiscogsListingSearchRequest build_discogs_lot_search_request(const DiscogsLotItem& item);

// A release id, master id, barcode or catalogue number, or a release title
// longer than 2 bytes after trimming.
bool discogs_search_request_has_query(const DiscogsListingSearchRequest& request);

}  // namespace kerbonix::sources::discogs
