/*
 * Turns the lot items of an analysis into Discogs search requests. collect_discogs_lot_items
 * flattens an entry into trimmed texts and keeps its original position;
 * build_discogs_lot_search_request then fills the request fields by walking ordered alias lists
 * over those texts. discogs_search_request_has_query is the final gate on whether the request says
 * enough to search with. The functions work only on their arguments and share no state beyond the
 * constant alias lists.
 */
#include "sources/discogs/lookup_query.hpp"

#include <array>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/utf8_text.hpp"
#include "item_specifics/key_helpers.hpp"
#include "kerboai/analysis_records.hpp"
#include "records/text_helpers.hpp"

namespace kerbonix::sources::discogs {

namespace {

// The order within an alias list is its priority: with both "barcode" and "upc" filled in,
// "barcode" supplies the value. Moving an alias changes which specific wins.
constexpr std::array<std::string_view, 11> kLookupBarcodeKeys = {
    "barcode", "upc", "ean", "ean_13", "ean13", "upc_ean", "upc_ean_13", "gtin", "gtin_12", "gtin_13", "isbn"};
constexpr std::array<std::string_view, 6> kLookupCatalogKeys = {"catalog_number",   "catalog_no", "catalogue_number",
                                                          "catalogue_no",     "catalog",    "catno"};
constexpr std::array<std::string_view, 5> kLookupFormatKeys = {"format", "media_format", "record_format", "vinyl_format",
                                                         "media"};
constexpr std::array<std::string_view, 5> kLookupArtistKeys = {"artist", "artist_name", "band", "performer", "author"};
constexpr std::array<std::string_view, 5> kLookupTitleKeys = {"release_title", "album", "album_title", "release", "title"};
constexpr std::array<std::string_view, 3> kLookupLabelKeys = {"record_label", "label", "record_company"};

// `exact` refers to the item's own map, so the item must outlive the view; `normalized` owns
// copies of the values under rewritten keys.
struct LookupSpecificsView {
  const std::map<std::string, std::string>& exact;
  std::map<std::string, std::string> normalized;
};

// The first alias whose value (under the exact key, else under the
// normalised alias) is not blank.
template <std::size_t N>
std::optional<std::string> lookup_first_alias_value(const LookupSpecificsView& view, const std::array<std::string_view, N>& keys) {
  // Both maps are tried for one alias before the next alias is looked at, so an earlier alias
  // found only in normalised form still beats a later one written exactly.
  for (std::string_view key : keys) {
    const std::string* value = nullptr;
    if (auto it = view.exact.find(std::string(key)); it != view.exact.end()) value = &it->second;
    // A blank value under the exact key does not settle the alias; another spelling with the same
    // normalised form may hold the real text.
    if (value == nullptr || is_unicode_blank(*value)) {
      auto it = view.normalized.find(item_specifics::normalize_item_specific_key(key));
      value = it == view.normalized.end() ? nullptr : &it->second;
    }
    if (value != nullptr && !is_unicode_blank(*value)) return *value;
  }
  return std::nullopt;
}

bool lookup_is_record_word(std::string_view text) {
  const std::string lower = ascii_lower(text);
  return lower == "record" || lower == "records";
}

}  // namespace

std::optional<std::string> json_value_to_lookup_text(const Json& value) {
  if (value.is_boolean()) return value.get<bool>() ? std::string("true") : std::string("false");
  // A barcode given as the JSON number 12345678 therefore becomes the text "12345678" and can
  // still be searched.
  if (value.is_number()) return value.dump();
  if (value.is_string()) {
    const std::string_view trimmed = trim_unicode_whitespace(value.get_ref<const std::string&>());
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
  }
  return std::nullopt;
}

std::vector<DiscogsLotItem> collect_discogs_lot_items(const kerboai::AnalyzeResponse& analysis,
                                                      std::size_t max_items) {
  std::vector<DiscogsLotItem> items;
  if (!analysis.data || !analysis.data->lot_items) return items;
  const auto& lot = *analysis.data->lot_items;
  // max_items limits the positions examined, not the items returned: with a limit of 3 and entry 1
  // empty, the result holds entries 0 and 2, and entry 3 is not read.
  for (std::size_t index = 0; index < lot.size() && index < max_items; ++index) {
    const kerboai::AnalyzeLotItem& entry = lot[index];
    DiscogsLotItem item;
    item.index = index;
    item.title = records::trim_optional_text(entry.title);
    item.description = records::trim_optional_text(entry.description);
    if (entry.item_specifics && entry.item_specifics->is_object()) {
      for (auto it = entry.item_specifics->begin(); it != entry.item_specifics->end(); ++it) {
        if (auto text = json_value_to_lookup_text(*it)) item.item_specifics.insert_or_assign(it.key(), *text);
      }
    }
    if (!item.title && !item.description && item.item_specifics.empty()) continue;
    items.push_back(std::move(item));
  }
  return items;
}

DiscogsListingSearchRequest build_discogs_lot_search_request(const DiscogsLotItem& item) {
  LookupSpecificsView view{item.item_specifics, {}};
  // Walked in key order, so of two keys with one normalised form the
  // byte-wise smaller wins.
  for (const auto& [key, value] : item.item_specifics) {
    std::string normalized = item_specifics::normalize_item_specific_key(key);
    if (normalized.empty()) continue;
    view.normalized.try_emplace(std::move(normalized), value);
  }

  DiscogsListingSearchRequest request;
  if (auto value = lookup_first_alias_value(view, kLookupBarcodeKeys)) {
    std::string digits;
    for (char c : *value) {
      if (c >= '0' && c <= '9') digits.push_back(c);
    }
    // Separators are dropped before counting: "5012-3456" gives "50123456" and is kept, while "LP
    // 1234" leaves four digits and sets no barcode. Later aliases are not tried after a short one.
    if (digits.size() >= 8) request.barcode = std::move(digits);
  }
  if (auto value = lookup_first_alias_value(view, kLookupCatalogKeys)) {
    std::string collapsed = records::collapse_whitespace(*value);
    if (!collapsed.empty()) request.catalog_number = std::move(collapsed);
  }
  if (auto value = lookup_first_alias_value(view, kLookupFormatKeys)) {
    const std::string_view trimmed = trim_unicode_whitespace(*value);
    // Only the whole word counts, in any ASCII case: "Records" becomes "Vinyl", while "LP" passes
    // through unchanged.
    request.format = lookup_is_record_word(trimmed) ? std::string("Vinyl") : std::string(trimmed);
  }
  request.artist = lookup_first_alias_value(view, kLookupArtistKeys);
  request.release_title = lookup_first_alias_value(view, kLookupTitleKeys);
  if (!request.release_title) request.release_title = item.title;
  request.label = lookup_first_alias_value(view, kLookupLabelKeys);
  return request;
}

bool discogs_search_request_has_query(const DiscogsListingSearchRequest& request) {
  if (request.release_id || request.master_id || request.barcode || request.catalog_number) return true;
  // The length is in bytes, so "Go" is too short and "Abc" is enough. Artist, label or format
  // alone do not make a query.
  return request.release_title && trim_unicode_whitespace(*request.release_title).size() > 2;
}

}  // namespace kerbonix::sources::discogs
