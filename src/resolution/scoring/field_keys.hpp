#pragma once
// How scoring names a field: the one normalised key form, and the canonical key
// that an alias of the rules document stands for.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kerbonix::resolution::scoring {

// Lower-case ASCII letters, digits and single underscores, one namespace prefix
// ("item_specifics.", "product_details:", "item:", …) dropped:
// " Item Specifics: Brand Name " gives "brand_name".
std::string normalize_field_key(std::string_view field_key);

// Whether some entry of the list names the same field (normalize_field_key on
// both sides).
bool field_key_list_contains(const std::vector<std::string>& list, std::string_view field_key);

// The canonical key of a field through the rules' aliases ("Manufacturer" gives
// "brand"); a key outside them comes back normalised; none for an empty key.
// The source does not change the answer: the aliases hold for every source.
std::optional<std::string> canonical_source_field_key(std::string_view source, std::string_view field_key);

}  // namespace kerbonix::resolution::scoring
