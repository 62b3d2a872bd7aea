/*
 * Answers per-key questions of scoring from the process-wide rules record: which label, weight or
 * starting score applies. No state is kept here; each public function asks load_resolver_rules()
 * anew, so whichever runs first pays for decoding the document. Source and field keys go through
 * fold before the comparisons made here, while role texts are compared as they come. Anything
 * unknown ends at a default or fallback number, except for labels, where the caller gets none.
 */
#include "resolution/scoring/source_rules.hpp"

#include <string>

#include "core/unicode_case.hpp"
#include "core/utf8_text.hpp"
#include "resolution/scoring/rules.hpp"

namespace kerbonix::resolution::scoring {

namespace {

std::string fold(std::string_view text) { return unicode_lowercase(trim_unicode_whitespace(text)); }

// Only A to Z are folded; other bytes must be equal. The asked key arrives folded already, so this
// mainly forgives capitals in the rule lists.
bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// List entries are not trimmed, only the asked key is: " Title " matches an entry "Title", but an
// entry with outer blanks matches nothing.
bool folded_list_contains(const RuleList& list, std::string_view field_key) {
  const std::string key = fold(field_key);
  for (const auto& entry : list) {
    if (equals_ignoring_ascii_case(key, entry)) return true;
  }
  return false;
}

}  // namespace

std::optional<std::string_view> lookup_source_label(std::string_view source) {
  const auto& labels = load_resolver_rules().labels.backend_source_labels;
  // The map's own keys are not folded, so the document has to hold them in lower case to be found.
  const auto it = labels.find(fold(source));
  if (it == labels.end()) return std::nullopt;
  return std::string_view(it->second);
}

double field_weight(std::string_view field_key) {
  const auto& weights = load_resolver_rules().field_weights;
  // The order decides for a key in several groups: an identifier that is also high-priority text
  // gets the identifier weight.
  if (is_identifier_field_key(field_key)) return weights.identifier;
  if (fold(field_key) == "title") return weights.title;
  if (is_high_priority_text_field_key(field_key)) return weights.high_priority_text;
  return weights.default_weight;
}

double source_base_score(std::string_view source, std::string_view field_key,
                         std::optional<std::string_view> discogs_query_source,
                         std::optional<std::string_view> bestbuy_match_type) {
  const auto& scores = load_resolver_rules().source_scores.backend_provenance;
  const std::string from = fold(source);
  const std::string field = fold(field_key);
  if (from == "ebay") {
    if (is_identifier_field_key(field)) return scores.ebay.identifier;
    if (field == "title") return scores.ebay.title;
    if (field == "description") return scores.ebay.description;
    return scores.ebay.item_specific;
  }
  if (from == "discogs") {
    // An absent query source matches none of the kinds and so takes the Discogs fallback; Best
    // Buy's match type below works alike.
    const std::string kind = fold(discogs_query_source.value_or(""));
    if (kind == "barcode") return scores.discogs.barcode;
    if (kind == "text") return scores.discogs.text;
    if (kind == "title") return scores.discogs.title;
    return scores.discogs.fallback;
  }
  if (from == "bestbuy") {
    const std::string kind = fold(bestbuy_match_type.value_or(""));
    if (kind == "upc") return scores.bestbuy.upc;
    if (kind == "gtin") return scores.bestbuy.gtin;
    if (kind == "model") return scores.bestbuy.model;
    if (kind == "title") return scores.bestbuy.title;
    return scores.bestbuy.fallback;
  }
  if (from == "kerboai") {
    if (is_identifier_field_key(field)) return scores.kerboai.identifier;
    if (field == "title" || field == "description") return scores.kerboai.title_or_description;
    return scores.kerboai.item_specific;
  }
  if (from == "wikidata") return scores.wikidata.fallback;
  if (from == "wikipedia") return field == "description" ? scores.wikipedia.description : scores.wikipedia.fallback;
  return scores.fallback;
}

bool is_high_priority_text_field_key(std::string_view field_key) {
  return folded_list_contains(load_resolver_rules().field_groups.backend_provenance.high_priority_text, field_key);
}

bool is_identity_mismatch_guard_field_key(std::string_view field_key) {
  return folded_list_contains(load_resolver_rules().field_groups.backend_provenance.identity_mismatch_guard,
                              field_key);
}

double source_role_default_weight(std::string_view role) {
  const auto& weights = load_resolver_rules().source_result_scoring.default_weights;
  // No folding here: callers pass the kRole constants, and "Identifier" with a capital would weigh
  // as a product attribute.
  if (role == kRoleIdentifier) return weights.identifier;
  if (role == kRoleIdentityText) return weights.identity_text;
  if (role == kRoleTaxonomy) return weights.taxonomy;
  if (role == kRoleListingStateExcluded) return weights.listing_state_excluded;
  if (role == kRoleMetadataOnly) return weights.metadata_only;
  return weights.product_attribute;
}

}  // namespace kerbonix::resolution::scoring
