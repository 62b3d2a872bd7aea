/*
 * Works out which fields of a listing a search query hits, and builds the FTS5 expression for the
 * same query. listing_matched_fields splits the query into terms; listing_matched_fields_for_terms
 * then turns the listing into display rows, columns first and item specifics after, and keeps the
 * rows that hold all the terms. Values become text through the display helpers, which give an
 * empty string when there is nothing to show, and push_search_match is the gate that drops such
 * rows. No state is kept between calls.
 */
#include "listings/matched_fields.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <unordered_set>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "core/utf8_text.hpp"
#include "listings/search_text.hpp"
#include "records/decode.hpp"
#include "records/encode.hpp"
#include "records/text_helpers.hpp"

namespace kerbonix::listings {

namespace {

using Value = std::optional<std::string>;

// Gives a value even for an empty string; push_search_match drops blank ones later.
Value text(const std::string& v) { return v; }
Value optional_text(const std::optional<std::string>& v) { return v; }
// Zero and negative numbers count as not set, so a quantity of 0 gives no row.
Value positive_integer(std::int64_t v) { return v > 0 ? Value(integer_to_string(v)) : std::nullopt; }
// NaN fails the comparison and gives no value; infinity passes it but is formatted as "", which
// push_search_match drops.
Value positive_number(double v) { return v > 0 ? Value(format_display_number(v)) : std::nullopt; }
// Unlike positive_number, a stored zero is offered, as "0", because the optional itself tells
// whether the value was set.
Value present_number(const std::optional<double>& v) {
  return v ? Value(format_display_number(*v)) : std::nullopt;
}
// An enabled flag is shown as a word, which also makes that word searchable; a flag that is off
// gives no row, not "No".
Value flag_literal(std::int64_t v, std::string_view literal) {
  return v > 0 ? Value(std::string(literal)) : std::nullopt;
}
// eBay codes such as EBAY_US read better as "EBAY US".
Value spaced_code(const std::string& v) {
  std::string out = v;
  std::replace(out.begin(), out.end(), '_', ' ');
  return out;
}
Value json_display(const std::string& v) { return json_text_display(v); }

// The value reader is a plain function pointer, which lambdas without captures convert to, so the
// whole table can be constexpr.
struct CandidateField {
  std::string_view field_path;
  std::string_view label;
  Value (*value)(const Listing&);  // absent when the field is not offered
};

// These two switches hide the settings of a promotion that is off. With general_enabled 0 and a
// general_rate of 5, no rate row is offered, while the campaign and ad ids are still shown.
bool general_promotion_on(const Listing& l) { return l.promotion.general_enabled > 0; }
bool priority_promotion_on(const Listing& l) { return l.promotion.priority_enabled > 0; }

// The listing columns a search can point at, in the order they are shown.
constexpr std::array<CandidateField, 53> kCandidateFields{{
    {"id", "Listing ID", [](const Listing& l) { return text(l.id); }},
    {"title", "Title", [](const Listing& l) { return text(l.title); }},
    {"description", "Description", [](const Listing& l) { return text(l.description); }},
    {"condition", "Condition", [](const Listing& l) { return text(l.condition); }},
    {"price", "Price", [](const Listing& l) { return positive_number(l.price); }},
    {"category_id", "Category ID", [](const Listing& l) { return optional_text(l.category_id); }},
    {"category_name", "Category", [](const Listing& l) { return optional_text(l.category_name); }},
    {"category_path", "Category path", [](const Listing& l) { return optional_text(l.category_path); }},
    {"ebay_listing_type", "Listing type", [](const Listing& l) { return text(l.offer.listing_type); }},
    {"ebay_listing_duration", "Listing duration", [](const Listing& l) { return text(l.offer.listing_duration); }},
    {"ebay_quantity", "Quantity", [](const Listing& l) { return positive_integer(l.offer.quantity); }},
    {"ebay_condition_id", "Condition ID", [](const Listing& l) { return positive_integer(l.offer.condition_id); }},
    {"ebay_sku", "SKU", [](const Listing& l) { return optional_text(l.offer.sku); }},
    {"ebay_country", "Country", [](const Listing& l) { return text(l.offer.country); }},
    {"ebay_currency", "Currency", [](const Listing& l) { return text(l.offer.currency); }},
    {"ebay_location", "Location", [](const Listing& l) { return text(l.offer.location); }},
    {"ebay_postal_code", "Postal code", [](const Listing& l) { return text(l.offer.postal_code); }},
    {"ebay_dispatch_time_max", "Dispatch time",
     [](const Listing& l) { return positive_integer(l.offer.dispatch_time_max); }},
    {"ebay_shipping_type", "Shipping type", [](const Listing& l) { return text(l.offer.shipping_type); }},
    {"ebay_shipping_service", "Shipping service", [](const Listing& l) { return text(l.offer.shipping_service); }},
    {"ebay_shipping_services_json", "Shipping services",
     [](const Listing& l) { return json_display(l.ebay_shipping_services_json); }},
    {"ebay_shipping_cost", "Shipping cost", [](const Listing& l) { return positive_number(l.terms.shipping_cost); }},
    {"ebay_shipping_additional_cost", "Additional shipping cost",
     [](const Listing& l) { return positive_number(l.terms.shipping_additional_cost); }},
    {"ebay_shipping_free", "Free shipping",
     [](const Listing& l) { return flag_literal(l.terms.shipping_free, "Yes"); }},
    {"ebay_shipping_package", "Shipping package",
     [](const Listing& l) { return optional_text(l.terms.shipping_package); }},
    {"ebay_package_weight_major", "Package weight",
     [](const Listing& l) { return present_number(l.terms.package_weight_major); }},
    {"ebay_package_weight_minor", "Package weight",
     [](const Listing& l) { return present_number(l.terms.package_weight_minor); }},
    {"ebay_package_length", "Package length", [](const Listing& l) { return present_number(l.terms.package_length); }},
    {"ebay_package_width", "Package width", [](const Listing& l) { return present_number(l.terms.package_width); }},
    {"ebay_package_depth", "Package depth", [](const Listing& l) { return present_number(l.terms.package_depth); }},
    {"ebay_returns_accepted_option", "Returns accepted",
     [](const Listing& l) { return spaced_code(l.terms.returns_accepted_option); }},
    {"ebay_returns_within_option", "Returns within",
     [](const Listing& l) { return spaced_code(l.terms.returns_within_option); }},
    {"ebay_refund_option", "Refund option", [](const Listing& l) { return spaced_code(l.terms.refund_option); }},
    {"ebay_shipping_cost_paid_by_option", "Return shipping paid by",
     [](const Listing& l) { return spaced_code(l.terms.shipping_cost_paid_by_option); }},
    {"ebay_return_description", "Return description",
     [](const Listing& l) { return optional_text(l.terms.return_description); }},
    {"ebay_payment_methods_json", "Payment methods",
     [](const Listing& l) { return json_display(l.terms.payment_methods_json); }},
    {"ebay_paypal_email", "PayPal email", [](const Listing& l) { return optional_text(l.terms.paypal_email); }},
    {"ebay_buy_it_now_price", "Buy It Now price",
     [](const Listing& l) { return present_number(l.terms.buy_it_now_price); }},
    {"ebay_reserve_price", "Reserve price", [](const Listing& l) { return present_number(l.terms.reserve_price); }},
    {"ebay_marketplace_id", "Marketplace", [](const Listing& l) { return spaced_code(l.terms.marketplace_id); }},
    {"ebay_site_id", "Site", [](const Listing& l) { return positive_integer(l.terms.site_id); }},
    {"ebay_item_id", "eBay item ID", [](const Listing& l) { return optional_text(l.ebay_item_id); }},
    {"ebay_best_offer_enabled", "Best offer",
     [](const Listing& l) { return flag_literal(l.terms.best_offer_enabled, "Yes"); }},
    {"ebay_promotion_general_enabled", "General promotion",
     [](const Listing& l) { return flag_literal(l.promotion.general_enabled, "Enabled"); }},
    {"ebay_promotion_general_rate", "General promotion rate",
     [](const Listing& l) {
       return general_promotion_on(l) ? positive_number(l.promotion.general_rate) : std::nullopt;
     }},
    {"ebay_promotion_general_ad_rate_strategy", "General promotion strategy",
     [](const Listing& l) {
       return general_promotion_on(l) ? spaced_code(l.promotion.general_ad_rate_strategy) : std::nullopt;
     }},
    {"ebay_promotion_general_campaign_id", "General promotion campaign",
     [](const Listing& l) { return optional_text(l.promotion.general_campaign_id); }},
    {"ebay_promotion_general_ad_id", "General promotion ad",
     [](const Listing& l) { return optional_text(l.promotion.general_ad_id); }},
    {"ebay_promotion_priority_enabled", "Priority promotion",
     [](const Listing& l) { return flag_literal(l.promotion.priority_enabled, "Enabled"); }},
    {"ebay_promotion_priority_daily_budget", "Priority promotion daily budget",
     [](const Listing& l) {
       return priority_promotion_on(l) ? positive_number(l.promotion.priority_daily_budget) : std::nullopt;
     }},
    {"ebay_promotion_priority_max_cpc", "Priority promotion max CPC",
     [](const Listing& l) {
       return priority_promotion_on(l) ? positive_number(l.promotion.priority_max_cpc) : std::nullopt;
     }},
    {"ebay_promotion_priority_campaign_id", "Priority promotion campaign",
     [](const Listing& l) { return optional_text(l.promotion.priority_campaign_id); }},
    {"ebay_promotion_priority_ad_id", "Priority promotion ad",
     [](const Listing& l) { return optional_text(l.promotion.priority_ad_id); }},
}};

// A word whose usual spelling the rule of one leading capital would get wrong, such as "Upc" for
// "UPC".
struct WordLabel {
  std::string_view word;
  std::string_view label;
};
// The words must be in lower case, because humanize_field_key lower-cases its input before
// comparing.
constexpr std::array<WordLabel, 11> kWordLabels{{{"id", "ID"},
                                                 {"cpc", "CPC"},
                                                 {"ean", "EAN"},
                                                 {"mpn", "MPN"},
                                                 {"sku", "SKU"},
                                                 {"upc", "UPC"},
                                                 {"url", "URL"},
                                                 {"asin", "ASIN"},
                                                 {"ebay", "eBay"},
                                                 {"gtin", "GTIN"},
                                                 {"isbn", "ISBN"}}};

// Blank parts are skipped before the separator is added, so ["a", null, "b"] gives "a, b" with no
// empty slot between the commas.
std::string join_display_texts(const std::vector<const Json*>& values) {
  std::string out;
  for (const Json* v : values) {
    std::string part = json_value_display_text(*v);
    if (trim_unicode_whitespace(part).empty()) continue;
    if (!out.empty()) out += ", ";
    out += part;
  }
  return out;
}

// Adds one row for each item specific that has a value to show. {"main_color": ["Red", "Blue"]}
// gives the path "item_specifics.main_color", the label "Main Color" and the value "Red, Blue".
// Text that is not JSON, or not a JSON object, adds nothing and reports no error.
void push_item_specific_rows(std::vector<ListingSearchMatch>& rows, std::string_view item_specifics_json) {
  auto parsed = records::parse_json_text(item_specifics_json);
  if (!parsed || !parsed->is_object()) return;
  // Shown by name, byte by byte.
  std::vector<std::pair<const std::string*, const Json*>> members;
  // The pointers refer to keys and values inside the parsed object, so it must stay alive and
  // unchanged until the rows are built. The object check above matters here too: only an object
  // has stored keys to point at.
  for (const auto& [name, value] : parsed->items()) members.emplace_back(&name, &value);
  // Byte order puts ASCII capitals before small letters, so "Size" comes before "color".
  std::stable_sort(members.begin(), members.end(), [](const auto& a, const auto& b) { return *a.first < *b.first; });
  for (const auto& [name, value] : members) {
    push_search_match(rows, "item_specifics." + *name, humanize_key_words(*name), json_value_display_text(*value));
  }
}

}  // namespace

// Gives the terms that the rows are matched against, so a caller with many listings can split the
// query once and pass the result to listing_matched_fields_for_terms.
std::vector<std::string> listing_search_terms(std::string_view query) { return search_words(query); }

// Joins the words with AND and the spellings of one word with OR. Words with the spellings {"foo"}
// and {"bar", "baz"} give "foo"* AND ("bar"* OR "baz"*). None is returned both for a query without
// words and for one whose words are all left out of the index; a caller that must tell these apart
// checks listing_search_terms.
std::optional<std::string> build_listing_fts_query(std::string_view query) {
  if (listing_search_terms(query).empty()) return std::nullopt;
  // Words the index never holds are left out rather than ANDed in, where they
  // would match nothing.
  const std::vector<std::vector<std::string>> words = index_search_words(query);
  if (words.empty()) return std::nullopt;
  // Quoting makes FTS5 read the spelling as text, so a typed AND or NOT is not taken for an
  // operator. The star has to stand outside the quotes to ask for a prefix match.
  auto append_token = [](std::string& out, const std::string& spelling) {
    out += '"';
    for (char c : spelling) {
      if (c == '"') out += '"';  // a quote inside an FTS5 string is doubled
      out += c;
    }
    out += "\"*";
  };
  std::string expression;
  for (const std::vector<std::string>& spellings : words) {
    if (!expression.empty()) expression += " AND ";
    if (spellings.size() == 1) {
      append_token(expression, spellings.front());
      continue;
    }
    // AND binds tighter than OR in FTS5, so without the parentheses the alternatives would take in
    // the neighbouring words.
    expression += '(';
    for (std::size_t i = 0; i < spellings.size(); ++i) {
      if (i > 0) expression += " OR ";
      append_token(expression, spellings[i]);
    }
    expression += ')';
  }
  return expression;
}

// Trims the value and adds a row unless nothing is left. The callers rely on this and pass empty
// texts without checking them first. The row owns copies, so the views may refer to temporaries.
void push_search_match(std::vector<ListingSearchMatch>& rows, std::string_view field_path, std::string_view label,
                       std::string_view value) {
  std::string_view trimmed = trim_unicode_whitespace(value);
  if (trimmed.empty()) return;
  rows.push_back(ListingSearchMatch{std::string(field_path), std::string(label), std::string(trimmed)});
}

// Searches path, label and value as one text, so the terms "price" and "40" both match a Price row
// with the value 40. Terms are compared as given, as substrings at any position, and must already
// be normalised the way normalize_search_text leaves the row.
bool matches_all_search_terms(const ListingSearchMatch& row, std::span<const std::string> terms) {
  std::string joined;
  joined.reserve(row.field_path.size() + row.label.size() + row.value.size() + 2);
  // The spaces keep the end of one part from running into the start of the next and forming a
  // match that none of them holds.
  joined += row.field_path;
  joined += ' ';
  joined += row.label;
  joined += ' ';
  joined += row.value;
  const std::string normalized = normalize_search_text(joined);
  return std::all_of(terms.begin(), terms.end(),
                     [&](const std::string& term) { return normalized.find(term) != std::string::npos; });
}

// Rows are tested one at a time, so the terms must all be found in the same row. The result keeps
// the order of the candidates: columns as the table lists them, then item specifics by name.
std::vector<ListingSearchMatch> listing_matched_fields_for_terms(const Listing& listing,
                                                                 std::span<const std::string> terms) {
  std::vector<ListingSearchMatch> kept;
  // Without this, no terms would match every row, because all_of over an empty range is true.
  if (terms.empty()) return kept;
  std::vector<ListingSearchMatch> candidates;
  // Room for the columns only; the vector grows if item specifics need more.
  candidates.reserve(kCandidateFields.size());
  for (const CandidateField& field : kCandidateFields) {
    if (Value v = field.value(listing)) push_search_match(candidates, field.field_path, field.label, *v);
  }
  push_item_specific_rows(candidates, listing.item_specifics_json);

  std::unordered_set<std::string> seen;
  for (ListingSearchMatch& row : candidates) {
    if (!matches_all_search_terms(row, terms)) continue;
    // The key is built from path and value before the row is moved away; the label takes no part.
    // Checking the terms first means that a rejected row never claims a key.
    if (!seen.insert(row.field_path + ":" + row.value).second) continue;
    kept.push_back(std::move(row));
  }
  return kept;
}

std::vector<ListingSearchMatch> listing_matched_fields(const Listing& listing, std::string_view query) {
  const std::vector<std::string> terms = listing_search_terms(query);
  return listing_matched_fields_for_terms(listing, terms);
}

// Shows stored JSON as plain text: ["a","b"] becomes "a, b". Empty text and empty containers give
// "", so the field yields no row.
std::string json_text_display(std::string_view text) {
  std::string_view trimmed = trim_unicode_whitespace(text);
  if (trimmed.empty() || trimmed == "[]" || trimmed == "{}") return "";
  auto parsed = records::parse_json_text(trimmed);
  // Text that does not parse is shown as it is rather than hidden, so it can still be found.
  if (!parsed) return std::string(trimmed);
  return json_value_display_text(*parsed);
}

// Recursive: containers are flattened into one comma-separated text, so [["a","b"],"c"] gives "a,
// b, c". Null, blank strings and numbers that are not finite give "", which join_display_texts
// leaves out of the list.
std::string json_value_display_text(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "";
    case Json::value_t::boolean: return value.get<bool>() ? "Yes" : "No";
    case Json::value_t::number_integer: return std::to_string(value.get<std::int64_t>());
    // Kept apart from the signed case so that values above the int64 maximum are printed
    // correctly.
    case Json::value_t::number_unsigned: return std::to_string(value.get<std::uint64_t>());
    case Json::value_t::number_float: {
      const double d = value.get<double>();
      return std::isfinite(d) ? records::float_text(d) : std::string();
    }
    case Json::value_t::string: return std::string(trim_unicode_whitespace(value.get_ref<const std::string&>()));
    case Json::value_t::array: {
      std::vector<const Json*> elements;
      for (const Json& e : value) elements.push_back(&e);
      return join_display_texts(elements);
    }
    // Only the values are shown, ordered by member name: {"b":2,"a":1} gives "1, 2". Sorting makes
    // the text independent of the order in which the object holds its members.
    case Json::value_t::object: {
      std::vector<std::pair<const std::string*, const Json*>> members;
      for (const auto& [name, v] : value.items()) members.emplace_back(&name, &v);
      std::stable_sort(members.begin(), members.end(),
                       [](const auto& a, const auto& b) { return *a.first < *b.first; });
      std::vector<const Json*> values;
      for (const auto& m : members) values.push_back(m.second);
      return join_display_texts(values);
    }
    default: return "";
  }
}

std::string format_display_number(double value) {
  if (!std::isfinite(value)) return "";
  const double rounded = std::round(value);  // halves away from zero
  // Within half a cent of a whole number, the number is written whole. For 19.999 the rounded
  // value is 20 and the difference 0.001, so no decimals appear.
  if (std::fabs(value - rounded) < 0.005) {
    // Never "-0".
    return fmt::format("{:.0f}", rounded == 0 ? 0.0 : rounded);
  }
  // Two decimals always leave a point in the text, so stripping zeros stops there at the latest
  // and cannot reach the whole part: "12.50" becomes "12.5".
  std::string out = fmt::format("{:.2f}", value);
  while (!out.empty() && out.back() == '0') out.pop_back();
  if (!out.empty() && out.back() == '.') out.pop_back();
  return out;
}

std::string integer_to_string(std::int64_t value) { return std::to_string(value); }

// Handles a single word: "COLOR" becomes "Color" and "upc" becomes "UPC". Lower-casing comes
// first, so the case of the stored name does not matter. Blank input gives an empty string.
std::string humanize_field_key(std::string_view word) {
  const std::string lower = unicode_lowercase(trim_unicode_whitespace(word));
  if (lower.empty()) return lower;
  for (const WordLabel& w : kWordLabels) {
    if (lower == w.word) return std::string(w.label);
  }
  std::size_t end = 0;
  // Moves end past the whole first code point, so a leading letter of several bytes is not cut in
  // the middle.
  next_code_point(lower, end);
  return unicode_uppercase(std::string_view(lower).substr(0, end)) + lower.substr(end);
}

// Splits a key at "-", ".", "_" and white space and labels each word: "item-upc_code" becomes
// "Item UPC Code". Repeated separators leave empty pieces, which add no extra spaces.
std::string humanize_key_words(std::string_view name) {
  const std::string_view trimmed = trim_unicode_whitespace(name);
  std::string out;
  std::size_t start = 0;
  // Equality is allowed because a trailing separator leaves start at the end, where substr still
  // gives an empty piece. For "a_b", start goes 0, 2, 4, and 4 is past the size of 3, which ends
  // the loop.
  while (start <= trimmed.size()) {
    std::size_t end = trimmed.find_first_of("-._", start);
    if (end == std::string_view::npos) end = trimmed.size();
    for (std::string_view piece : records::split_unicode_white_space(trimmed.substr(start, end - start))) {
      std::string label = humanize_field_key(piece);
      if (label.empty()) continue;
      if (!out.empty()) out += ' ';
      out += label;
    }
    start = end + 1;
  }
  return out;
}

}  // namespace kerbonix::listings
