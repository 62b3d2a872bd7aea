#pragma once
// The shared item-specific vocabulary: which item-specific keys hold barcodes,
// which hold catalog numbers, and which keys are aliases of one another. It is program data compiled into the binary,
// decoded and checked once on first use, then read-only for the whole process.

#include <string>
#include <vector>

namespace kerbonix::item_specifics {

// What Auto Fill must not copy from other sellers' listings: values of these
// source families never fill these paths or these item specifics.
struct SellerListingFillExclusions {
  std::vector<std::string> source_families;
  std::vector<std::string> field_paths;
  std::vector<std::string> item_specific_keys;
};

struct ItemSpecificNormalizationRules {
  // Normalised keys whose value is a barcode (UPC, EAN, GTIN, ISBN).
  std::vector<std::string> barcode_item_specific_keys;
  // Normalised keys whose value is a catalog number.
  std::vector<std::string> catalog_number_item_specific_keys;
  // Groups of keys naming the same item specific; a group's first key is its
  // canonical key.
  std::vector<std::vector<std::string>> item_specific_key_alias_groups;
  // Keys whose value identifies the product (barcodes, SKU, model, MPN).
  std::vector<std::string> resolver_identifier_keys;
  SellerListingFillExclusions seller_listing_fill_exclusions;
};

// The one shared record; the first call loads it (a broken embedded document
// ends the program), later calls return it without work. Safe from any thread.
const ItemSpecificNormalizationRules& item_specific_normalization_rules();

// Ends the program with the message of the first empty list.
void validate_item_specific_normalization_rules(const ItemSpecificNormalizationRules& rules);

}  // namespace kerbonix::item_specifics
