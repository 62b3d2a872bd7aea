#include "item_specifics/normalization_rules.hpp"

#include <string>
#include <string_view>

#include "core/result.hpp"
#include "records/decode.hpp"
#include "records/fields.hpp"

namespace kerbonix::records {
using Exclusions = item_specifics::SellerListingFillExclusions;
template <>
inline constexpr auto kFields<Exclusions> =
    fields("SellerListingFillExclusions", field("sourceFamilies", &Exclusions::source_families),
           field("fieldPaths", &Exclusions::field_paths), field("itemSpecificKeys", &Exclusions::item_specific_keys));
using Rules = item_specifics::ItemSpecificNormalizationRules;
template <>
inline constexpr auto kFields<Rules> =
    fields("ItemSpecificNormalizationRules", field("barcodeItemSpecificKeys", &Rules::barcode_item_specific_keys),
           field("catalogNumberItemSpecificKeys", &Rules::catalog_number_item_specific_keys),
           field("itemSpecificKeyAliasGroups", &Rules::item_specific_key_alias_groups),
           field("resolverIdentifierKeys", &Rules::resolver_identifier_keys),
           field("sellerListingFillExclusions", &Rules::seller_listing_fill_exclusions));
}  // namespace kerbonix::records

namespace kerbonix::item_specifics {

namespace {

// Keys are written in normalised form (lower-case ASCII letters and digits
// joined by single underscores), the form the key helpers compare against.
constexpr std::string_view kRulesDocument = R"json({
  "barcodeItemSpecificKeys": [
    "barcode", "upc", "ean", "ean_13", "ean13", "upc_ean", "upc_ean_13",
    "gtin", "gtin_12", "gtin_13", "isbn"
  ],
  "catalogNumberItemSpecificKeys": [
    "catalog_number", "catalog_no", "cat_no", "catno", "catalogue_number",
    "catalogue_no", "catalog"
  ],
  "itemSpecificKeyAliasGroups": [
    ["release_label", "record_label", "label"],
    ["release_year", "year", "year_released"],
    ["type", "product_type"],
    ["country_of_origin", "country"],
    ["number_of_audio_channels", "stereo_mono", "audio_channels"],
    ["catalog_number", "catalog_no", "cat_no", "catno"],
    ["title", "book_title", "movie_tv_title", "game_name"],
    ["isbn", "isbn_13", "isbn_10", "isbn13", "isbn10"],
    ["brand", "manufacturer", "maker", "brand_name"],
    ["model", "model_number", "model_no", "model_num"],
    ["upc", "upc_ean", "upc_ean_13", "ean", "ean_13", "ean13", "gtin", "gtin_12", "gtin_13", "barcode"]
  ],
  "resolverIdentifierKeys": [
    "upc", "upc_ean", "ean", "ean13", "ean_13", "gtin", "gtin_12", "gtin_13",
    "isbn", "isbn_10", "isbn_13", "sku", "model", "model_number", "mpn"
  ],
  "sellerListingFillExclusions": {
    "sourceFamilies": ["ebay"],
    "fieldPaths": ["description"],
    "itemSpecificKeys": [
      "packaging", "signed", "autographed", "grade", "card_condition", "battery_health"
    ]
  }
}
)json";

ItemSpecificNormalizationRules load_item_specific_normalization_rules() {
  auto decoded = records::decode_text<ItemSpecificNormalizationRules>(kRulesDocument);
  if (!decoded) fatal("shared item-specific normalization rules must be valid JSON: " + decoded.error());
  validate_item_specific_normalization_rules(*decoded);
  return std::move(*decoded);
}

}  // namespace

void validate_item_specific_normalization_rules(const ItemSpecificNormalizationRules& rules) {
  if (rules.barcode_item_specific_keys.empty()) fatal("shared item-specific rules must declare barcode keys");
  if (rules.catalog_number_item_specific_keys.empty()) {
    fatal("shared item-specific rules must declare catalog number keys");
  }
  if (rules.item_specific_key_alias_groups.empty()) fatal("shared item-specific rules must declare alias groups");
  if (rules.resolver_identifier_keys.empty()) fatal("shared item-specific rules must declare identifier keys");
  const SellerListingFillExclusions& exclusions = rules.seller_listing_fill_exclusions;
  if (exclusions.source_families.empty() || exclusions.field_paths.empty() || exclusions.item_specific_keys.empty()) {
    fatal("shared item-specific rules must declare seller listing fill exclusions");
  }
}

const ItemSpecificNormalizationRules& item_specific_normalization_rules() {
  // A function-local static is initialised once; other threads wait for it.
  static const ItemSpecificNormalizationRules rules = load_item_specific_normalization_rules();
  return rules;
}

}  // namespace kerbonix::item_specifics
