#pragma once
// The identity of an item as an analysis describes it: one canonical value per
// identity property (brand, model, product type, barcode, artist, album,
// format, label, catalog number), found under whichever of the usual names the
// answer used, plus barcode cleanup. Pure; nothing here fails.

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.hpp"

namespace kerbonix::item_specifics {

// Normalised name -> non-blank text.
using DetailMap = std::map<std::string, std::string>;

// A barcode's digits ("0 12345 67890 5" gives "012345678905"); nine digits and
// a final X keep the X (ISBN-10); fewer than 8 digits give nothing.
std::optional<std::string> normalize_barcode_identifier(std::string_view text);

// The first listed name with a non-blank value in the map: (name, trimmed value).
std::optional<std::pair<std::string, std::string>> first_identity_value(const DetailMap& map,
                                                                        const std::vector<std::string>& names);

// A copy of the product details with the nine identity properties settled
// under their canonical names.
DetailMap pick_identity_specifics(const DetailMap& product_details, const DetailMap& item_specifics);

// The (trimmed name, value text) of a member when its name is allowed (no set:
// every name is).
std::optional<std::pair<std::string, std::string>> allowed_item_specific_entry(
    const std::optional<std::set<std::string>>& allowed_keys, std::string_view name, const Json& value);

// Normalised name -> (trimmed display name, value).
using FilledMembers = std::map<std::string, std::pair<std::string, Json>>;

// The members of an object whose values have content, keyed by normalised
// name; a later member of the same key replaces an earlier one.
void collect_item_specific_values(FilledMembers& out, const std::optional<Json>& value);
// null no; a boolean its own value (false is not a value someone filled in);
// a number yes; a text when non-blank; a list or object when any element has.
bool json_value_has_content(const Json& value);

// Removes from every map the catalog-number entries whose value equals one of
// the maps' barcodes; gives the removed names sorted.
std::vector<std::string> drop_catalog_numbers_matching_barcodes(std::vector<DetailMap*> maps);

}  // namespace kerbonix::item_specifics
