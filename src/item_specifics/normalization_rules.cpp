/*
 * Holds the item-specific key lists as one embedded JSON text and turns it into a single shared
 * rules record. The first call to the accessor decodes the text through the field tables of the
 * header, checks that its lists are filled and keeps the result. No list is derived from another:
 * "isbn" stands separately in the barcode, lookup and display lists, and "mpn" is a resolver
 * identifier but not a provenance one. A new spelling of a key therefore has to be added to each
 * list in which it should count.
 */
#include "item_specifics/normalization_rules.hpp"

#include <string>
#include <string_view>

#include "core/result.hpp"
#include "records/decode.hpp"
#include "records/fields.hpp"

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
  "lookupIdentifierItemSpecificKeys": [
    "upc", "ean", "gtin", "isbn", "mpn", "model", "model_number", "part_number",
    "sku", "asin", "barcode"
  ],
  "displayIdentifierItemSpecificKeys": [
    "asin", "barcode", "ean", "ean13", "gtin", "gtin_12", "gtin_13", "isbn",
    "isbn_10", "isbn_13", "model", "model_number", "mpn", "sku", "upc", "upc_ean"
  ],
  "sourcePanelSpecificDedupeAliases": {
    "barcode": "upc", "book_title": "title", "brand_name": "brand", "ean": "upc",
    "ean_13": "upc", "ean13": "upc", "gtin": "upc", "gtin_12": "upc",
    "gtin_13": "upc", "upc_ean": "upc", "upc_ean_13": "upc",
    "audio_channels": "number_of_audio_channels", "country": "country_of_origin",
    "country_of_origin": "country_of_origin", "label": "release_label",
    "make": "brand", "maker": "brand", "manufacturer": "brand",
    "model_no": "model", "model_num": "model", "model_number": "model",
    "name": "title", "product_name": "title", "product_title": "title",
    "record_label": "release_label", "record_size": "record_size",
    "release_label": "release_label",
    "number_of_audio_channels": "number_of_audio_channels",
    "stereo_mono": "number_of_audio_channels", "year": "release_year",
    "year_released": "release_year"
  },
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
  "sellerListingFillExclusions": {
    "sourceFamilies": ["ebay"],
    "fieldPaths": ["description"],
    "itemSpecificKeys": [
      "packaging", "signed", "autographed", "autograph_authentication",
      "autograph_authentication_number", "autograph_format", "inscribed",
      "customized", "modified_item", "modification_description", "personalize",
      "personalized", "professional_grader", "grade", "graded",
      "certification_number", "card_condition", "battery_health"
    ]
  },
  "backend": {
    "provenanceIdentifierKeys": [
      "barcode", "upc", "upc_ean", "ean", "ean13", "ean_13", "gtin", "gtin_12",
      "gtin_13", "isbn", "isbn_10", "isbn_13", "sku", "model", "model_number"
    ],
    "resolverIdentifierKeys": [
      "upc", "upc_ean", "ean", "ean13", "ean_13", "gtin", "gtin_12", "gtin_13",
      "isbn", "isbn_10", "isbn_13", "sku", "model", "model_number", "mpn"
    ],
    "resolverBarcodeFieldKeys": [
      "barcode", "upc", "upc_ean", "ean", "ean13", "ean_13", "gtin", "gtin_12",
      "gtin_13", "isbn", "isbn_10", "isbn_13"
    ]
  }
}
)json";

// Decodes first and validates second, since the checks need a complete record. Both failures end
// the program instead of being returned, so the accessor can hand out a plain reference with no
// error to handle.
ItemSpecificNormalizationRules load_item_specific_normalization_rules() {
  auto decoded = decode_item_specific_normalization_rules(kRulesDocument);
  if (!decoded) fatal("shared item-specific normalization rules must be valid JSON: " + decoded.error().message);
  // Well-formed JSON can still hold an empty list such as [], which the decoding error above is
  // not about; this call catches it.
  validate_item_specific_normalization_rules(*decoded);
  // The record sits inside the Result, so a plain return of *decoded would copy all the lists and
  // the alias map; the move hands them over.
  return std::move(*decoded);
}

}  // namespace

// The JSON names are matched through the kFields tables in the header, so renaming a key in the
// document means renaming it there too. Errors go back to the caller here; only the loader treats
// them as fatal.
Result<ItemSpecificNormalizationRules> decode_item_specific_normalization_rules(std::string_view text) {
  return records::decode_text<ItemSpecificNormalizationRules>(text);
}

// Checks presence only, not content: the spelling of keys and the agreement between lists are not
// looked at.
void validate_item_specific_normalization_rules(const ItemSpecificNormalizationRules& rules) {
  // The first failing check ends the program, so the order of the calls below decides which
  // message appears. With both the barcode keys and the alias groups empty, the message ends in
  // "must declare barcode keys".
  auto require = [](bool present, std::string_view what) {
    if (!present) fatal("shared item-specific rules must declare " + std::string(what));
  };
  require(!rules.barcode_item_specific_keys.empty(), "barcode keys");
  require(!rules.catalog_number_item_specific_keys.empty(), "catalog number keys");
  require(!rules.lookup_identifier_item_specific_keys.empty(), "lookup identifier keys");
  require(!rules.display_identifier_item_specific_keys.empty(), "display identifier keys");
  require(!rules.source_panel_specific_dedupe_aliases.empty(), "source panel dedupe aliases");
  // Only the outer list is tested. That each group has a first key to serve as its canonical one
  // rests on the document itself.
  require(!rules.item_specific_key_alias_groups.empty(), "alias groups");
  const SellerListingFillExclusions& exclusions = rules.seller_listing_fill_exclusions;
  // The three exclusion lists share one message: an empty "fieldPaths" alone is reported as
  // missing "seller listing fill exclusions".
  require(!exclusions.source_families.empty() && !exclusions.field_paths.empty() &&
              !exclusions.item_specific_keys.empty(),
          "seller listing fill exclusions");
  require(!rules.backend.provenance_identifier_keys.empty(), "provenance identifier keys");
  require(!rules.backend.resolver_identifier_keys.empty(), "resolver identifier keys");
  require(!rules.backend.resolver_barcode_field_keys.empty(), "resolver barcode field keys");
}

// The loader must not call this function, directly or through a helper, because re-entering the
// initialisation of a static local is undefined behaviour.
const ItemSpecificNormalizationRules& item_specific_normalization_rules() {
  // A function-local static is initialised once; other threads wait for it.
  static const ItemSpecificNormalizationRules rules = load_item_specific_normalization_rules();
  // The reference stays valid until static objects are destroyed at exit, and the record is const,
  // so readers need no lock and no copy.
  return rules;
}

}  // namespace kerbonix::item_specifics
