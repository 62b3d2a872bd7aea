#pragma once
// The shared item-specific vocabulary: which item-specific keys hold barcodes,
// which hold catalog numbers, and which keys are aliases of one another. It is program data compiled into the binary,
// decoded and checked once on first use, then read-only for the whole process.

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/result.hpp"
#include "records/fields.hpp"

namespace kerbonix::item_specifics {

// What Auto Fill must not copy from other sellers' listings: values of these
// source families never fill these paths or these item specifics.
struct SellerListingFillExclusions {
  std::vector<std::string> source_families;
  std::vector<std::string> field_paths;
  std::vector<std::string> item_specific_keys;
};

// The identifier lists of the resolver and of provenance.
struct BackendItemSpecificNormalizationRules {
  std::vector<std::string> provenance_identifier_keys;
  // Keys whose value identifies the product (barcodes, SKU, model, MPN).
  std::vector<std::string> resolver_identifier_keys;
  std::vector<std::string> resolver_barcode_field_keys;
};

struct ItemSpecificNormalizationRules {
  // Normalised keys whose value is a barcode (UPC, EAN, GTIN, ISBN).
  std::vector<std::string> barcode_item_specific_keys;
  // Normalised keys whose value is a catalog number.
  std::vector<std::string> catalog_number_item_specific_keys;
  std::vector<std::string> lookup_identifier_item_specific_keys;
  std::vector<std::string> display_identifier_item_specific_keys;
  // An alias key to the key source panels de-duplicate it under.
  std::unordered_map<std::string, std::string> source_panel_specific_dedupe_aliases;
  // Groups of keys naming the same item specific; a group's first key is its
  // canonical key.
  std::vector<std::vector<std::string>> item_specific_key_alias_groups;
  SellerListingFillExclusions seller_listing_fill_exclusions;
  BackendItemSpecificNormalizationRules backend;
};

// The one shared record; the first call loads it (a broken embedded document
// ends the program), later calls return it without work. Safe from any thread.
const ItemSpecificNormalizationRules& item_specific_normalization_rules();

// The embedded document decoded, or the decoder's message.
Result<ItemSpecificNormalizationRules> decode_item_specific_normalization_rules(std::string_view text);

// Ends the program with the message of the first empty list.
void validate_item_specific_normalization_rules(const ItemSpecificNormalizationRules& rules);

}  // namespace kerbonix::item_specifics

namespace kerbonix::records {
template <>
inline constexpr auto kFields<item_specifics::SellerListingFillExclusions> =
    fields("SellerListingFillExclusions", field("sourceFamilies", &item_specifics::SellerListingFillExclusions::source_families),
           field("fieldPaths", &item_specifics::SellerListingFillExclusions::field_paths), field("itemSpecificKeys", &item_specifics::SellerListingFillExclusions::item_specific_keys));
template <>
inline constexpr auto kFields<item_specifics::BackendItemSpecificNormalizationRules> =
    fields("BackendItemSpecificNormalizationRules",
           field("provenanceIdentifierKeys", &item_specifics::BackendItemSpecificNormalizationRules::provenance_identifier_keys),
           field("resolverIdentifierKeys", &item_specifics::BackendItemSpecificNormalizationRules::resolver_identifier_keys),
           field("resolverBarcodeFieldKeys", &item_specifics::BackendItemSpecificNormalizationRules::resolver_barcode_field_keys));
template <>
inline constexpr auto kFields<item_specifics::ItemSpecificNormalizationRules> =
    fields("ItemSpecificNormalizationRules", field("barcodeItemSpecificKeys", &item_specifics::ItemSpecificNormalizationRules::barcode_item_specific_keys),
           field("catalogNumberItemSpecificKeys", &item_specifics::ItemSpecificNormalizationRules::catalog_number_item_specific_keys),
           field("lookupIdentifierItemSpecificKeys", &item_specifics::ItemSpecificNormalizationRules::lookup_identifier_item_specific_keys),
           field("displayIdentifierItemSpecificKeys", &item_specifics::ItemSpecificNormalizationRules::display_identifier_item_specific_keys),
           field("sourcePanelSpecificDedupeAliases", &item_specifics::ItemSpecificNormalizationRules::source_panel_specific_dedupe_aliases),
           field("itemSpecificKeyAliasGroups", &item_specifics::ItemSpecificNormalizationRules::item_specific_key_alias_groups),
           field("sellerListingFillExclusions", &item_specifics::ItemSpecificNormalizationRules::seller_listing_fill_exclusions),
           field("backend", &item_specifics::ItemSpecificNormalizationRules::backend));
}  // namespace kerbonix::records
