#pragma once
// A source result's fields under the listing's canonical field keys, through
// the rules' aliases and the tuning's per-source field names.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "resolution/scoring/tuning.hpp"

namespace kerbonix::resolution::scoring {

struct CanonicalSourceField {
  std::string canonical_key;
  std::string field_path;   // as the source wrote it
  bool path_is_canonical = false;  // the path itself already names the canonical key
  std::string value;        // trimmed
};

// Fields whose path already names the canonical key first, then by source
// path byte for byte: the first of each canonical key then wins.
bool canonical_source_field_before(const CanonicalSourceField& a, const CanonicalSourceField& b);

// None for a blank value, a path without a key, or a field that is never scored.
std::optional<CanonicalSourceField> map_source_field_to_canonical(std::string_view source, std::string_view field_path,
                                                                  std::string_view value);

// The canonical entries of one source's fields, one per field that maps, in the
// map's order; `source` is already trimmed and lower-cased. Callers sort.
std::vector<CanonicalSourceField> canonical_source_fields(std::string_view source,
                                                          const std::map<std::string, std::string>& fields);

// The canonical (key, value) pairs of one source result in key order: a field
// written under its canonical name wins over an alias, then the smaller path;
// a canonical field still missing takes the first of the tuning's source field
// names for it that the result has.
std::vector<std::pair<std::string, std::string>> source_field_aliases_for(
    std::string_view source, const std::map<std::string, std::string>& field_values, const ResolverTuning& tuning);

// The first non-blank of the title, the hint and the listing's title, trimmed.
std::string resolve_listing_title_hint(std::string_view listing_title, std::optional<std::string_view> title,
                                       std::optional<std::string_view> title_hint);

}  // namespace kerbonix::resolution::scoring
