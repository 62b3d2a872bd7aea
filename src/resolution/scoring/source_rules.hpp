#pragma once
// Small lookups on the resolver rules that every scoring step shares: source
// labels, field weights, the base score a source's value starts from, and the
// field groups of the rules. Source and field keys are folded (trimmed, Unicode
// lower-cased) before they are compared.

#include <optional>
#include <string_view>

namespace kerbonix::resolution::scoring {

// The display label of a source key ("SCANNED" gives "KerboAI"); none for a
// key the labels lack ("best buy" has no label, "bestbuy" has).
std::optional<std::string_view> lookup_source_label(std::string_view source);

// Identifier fields, then "title", then high-priority text, then the default.
double field_weight(std::string_view field_key);

// The score a value of the source starts from: by field for eBay, KerboAI and
// Wikipedia, by how the release or product was found for Discogs and Best Buy,
// the section's fallback for any other source.
double source_base_score(std::string_view source, std::string_view field_key,
                         std::optional<std::string_view> discogs_query_source,
                         std::optional<std::string_view> bestbuy_match_type);

// Exact membership (ASCII case aside) after trimming and lower-casing; no
// prefix is unwrapped, so "item_specifics.brand" is not high-priority text.
bool is_high_priority_text_field_key(std::string_view field_key);
bool is_identity_mismatch_guard_field_key(std::string_view field_key);

// The default weight of a role text; unknown texts weigh as product attributes.
double source_role_default_weight(std::string_view role);

}  // namespace kerbonix::resolution::scoring
