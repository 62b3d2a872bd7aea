/*
 * Writes a listing as one XML string by appending elements to a single buffer, so the order of the
 * calls is the order of the elements. build_trading_item_xml drives the work and hands the buffer
 * to helpers, which share no other state. The JSON columns for payments, descriptors, specifics
 * and shipping services are first read into plain lists and filtered there. Writing starts only
 * from those lists, which is how a block such as the item specifics can be left out whole when
 * nothing usable remains.
 */
#include "listings/trading_item_xml.hpp"

#include <algorithm>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "common/setting_text.hpp"
#include "core/json_text.hpp"
#include "core/utf8_text.hpp"
#include "ebay/api/shipping_records.hpp"
#include "ebay/api/trading_xml.hpp"
#include "item_specifics/key_helpers.hpp"
#include "listings/defaults_costing.hpp"
#include "records/decode.hpp"

namespace kerbonix::listings {

namespace trading_item_xml_detail {

using ebay::api::escape_xml_text;


bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) { return ascii_lower(a) == ascii_lower(b); }

// The JSON reader keeps object members in ascending key order, which decides
// which of two competing members comes first. Text that doesn't read is null.
Json read_json(std::string_view text) {
  auto value = records::parse_json_text(text);
  // The null stands both for unreadable text and for a literal JSON null, so callers test for the
  // type they want instead of for a failure.
  return value ? std::move(*value) : Json();
}

// Shortest round-trip digits in plain notation, none after the point for whole
// values (12, 12.5, 0.1): eBay reads amounts as written, never rounded here.
std::string number_text(double value) { return common::format_plain_number(value); }

// Only the value is escaped, so the name has to be a valid element name already. An empty value
// still writes the element, with nothing inside; a caller that wants it absent must test first.
void append_text_element(std::string& out, std::string_view name, std::string_view value) {
  out += '<';
  out += name;
  out += '>';
  out += escape_xml_text(value);
  out += "</";
  out += name;
  out += '>';
}

void append_integer_element(std::string& out, std::string_view name, std::int64_t value) {
  append_text_element(out, name, std::to_string(value));
}

// Amounts carry their currency as an attribute: 12.5 with USD gives a currencyID of USD and the
// text 12.5. The currency is escaped because it is stored text, while the digits need no escaping.
void append_amount_element(std::string& out, std::string_view name, double value, std::string_view currency) {
  out += '<';
  out += name;
  out += " currencyID=\"";
  out += escape_xml_text(currency);
  out += "\">";
  out += number_text(value);
  out += "</";
  out += name;
  out += '>';
}

// One CDATA section that reads back as the sendable text: each "]]>" closes
// the section after "]]" and opens the next before ">".
void append_cdata(std::string& out, std::string_view raw) {
  // Entities don't work inside CDATA, so characters XML can't carry have to be dealt with before
  // the text goes in. The search below then runs on exactly what is sent. The view points into
  // this string, which must outlive it.
  const std::string sendable = ebay::api::xml_sendable_text(raw);
  const std::string_view text = sendable;
  out += "<![CDATA[";
  std::size_t start = 0;
  while (true) {
    const std::size_t at = text.find("]]>", start);
    if (at == std::string_view::npos) break;
    out.append(text.substr(start, at - start));
    // For "a]]>b" the terminator is found at 1: "a" is copied, this literal puts back all three
    // characters across two sections, and start moves to 4, leaving "b" for the final append.
    out += "]]]]><![CDATA[>";
    start = at + 3;
  }
  out.append(text.substr(start));
  out += "]]>";
}

// ---- payment methods ----

std::vector<std::string> payment_methods(std::string_view methods_json) {
  // The column may hold one string or an array of strings; other JSON gives no candidates and so
  // an empty list.
  const Json parsed = read_json(methods_json);
  std::vector<std::string> candidates;
  auto add_candidate = [&](const Json& value) {
    // Elements are judged one by one, so a number or null among them is skipped without losing the
    // others.
    if (!value.is_string()) return;
    const std::string_view trimmed = trim_unicode_whitespace(value.get_ref<const std::string&>());
    if (!trimmed.empty()) candidates.emplace_back(trimmed);
  };
  if (parsed.is_string()) {
    add_candidate(parsed);
  } else if (parsed.is_array()) {
    for (const Json& element : parsed) add_candidate(element);
  }
  std::vector<std::string> methods;
  std::unordered_set<std::string> seen;
  for (const std::string& candidate : candidates) {
    // The lowered copy serves only for comparing; the method is written in its stored spelling.
    std::string lower = ascii_lower(trim_unicode_whitespace(candidate));
    // eBay takes these payments itself; the item never names them.
    if (lower == "paypal" || lower == "creditcard") continue;
    // The first spelling wins: "Visa", "visa", "AmEx" gives "Visa" and "AmEx", in stored order.
    if (!seen.insert(std::move(lower)).second) continue;
    methods.push_back(candidate);
  }
  return methods;
}

// ---- condition descriptors and item specifics ----

void append_condition_descriptors(std::string& out, std::string_view descriptors_json) {
  const Json parsed = read_json(descriptors_json);
  if (!parsed.is_object()) return;
  std::vector<ebay::api::ConditionDescriptorEntry> entries;
  for (const auto& [key, value] : parsed.items()) {
    // A member that yields no entry is dropped on its own, and the rest are still written.
    if (auto entry = ebay::api::condition_descriptor_entry_from_json(key, value)) entries.push_back(std::move(*entry));
  }
  // Trimming can reorder names (" b" sorts before "a" as a key).
  std::ranges::stable_sort(entries, {}, &ebay::api::ConditionDescriptorEntry::name);
  // Tested after the conversion and before the opening tag, so an object whose members were all
  // turned down leaves no empty block.
  if (entries.empty()) return;
  out += "<ConditionDescriptors>";
  for (const auto& entry : entries) {
    out += "<ConditionDescriptor>";
    append_text_element(out, "Name", entry.name);
    if (entry.additional_info) append_text_element(out, "AdditionalInfo", *entry.additional_info);
    for (const std::string& value : entry.values) append_text_element(out, "Value", value);
    out += "</ConditionDescriptor>";
  }
  out += "</ConditionDescriptors>";
}

// A string as it is, a number or boolean as its JSON text; none for the rest.
std::optional<std::string> item_specific_value_text(const Json& value) {
  if (value.is_string()) return value.get<std::string>();
  // Null, arrays and objects have no single text, and the caller then leaves the whole specific
  // out.
  if (!value.is_number() && !value.is_boolean()) return std::nullopt;
  std::string text;
  append_json_scalar(text, value);
  return text;
}

// Splits at each comma, trims the parts and drops blank ones: "Red, ,Blue," gives "Red" and
// "Blue". There is no quoting, so a comma can't be part of a value here, and repeated values are
// kept.
std::vector<std::string> comma_separated_values(std::string_view text) {
  std::vector<std::string> values;
  std::size_t start = 0;
  while (true) {
    const std::size_t comma = text.find(',', start);
    const std::string_view part = trim_unicode_whitespace(
        text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    if (!part.empty()) values.emplace_back(part);
    // Checked after the part is added, so that the text behind the last comma, or the whole text
    // when there is none, counts as a value too.
    if (comma == std::string_view::npos) return values;
    // After a trailing comma start equals the text's size, which substr accepts and answers with
    // an empty part.
    start = comma + 1;
  }
}

void append_item_specifics(std::string& out, const std::vector<ItemSpecificEntry>& entries) {
  if (entries.empty()) return;
  out += "<ItemSpecifics>";
  for (const ItemSpecificEntry& entry : entries) {
    out += "<NameValueList>";
    append_text_element(out, "Name", entry.name);
    for (const std::string& value : entry.values) append_text_element(out, "Value", value);
    out += "</NameValueList>";
  }
  out += "</ItemSpecifics>";
}

// ---- shipping ----

std::vector<ShippingServiceOption> service_options(const Listing& listing) {
  // The stored services come first; the offer's single service is a fallback for when they give
  // nothing, be it because the column doesn't decode, is empty or names only blank services.
  std::vector<ShippingServiceOption> options;
  auto stored =
      records::decode_text<std::vector<ebay::api::ShippingServiceOptionPayload>>(listing.ebay_shipping_services_json);
  if (stored) {
    for (const auto& payload : *stored) {
      const std::string_view service = payload.service ? trim_unicode_whitespace(*payload.service) : std::string_view();
      if (service.empty()) continue;
      // An absent priority becomes 0, which the numbering loop below replaces; absent costs are 0
      // and an absent free flag is false.
      options.push_back({std::string(service), payload.cost.value_or(0), payload.additional_cost.value_or(0),
                         payload.priority.value_or(0), payload.free.value_or(false)});
    }
  }
  if (options.empty() && !is_unicode_blank(listing.offer.shipping_service)) {
    const bool free = listing.terms.shipping_free != 0;
    // The fallback's costs are cleared here when shipping is free, whereas a stored option keeps
    // its own until append_shipping_details clears them.
    options.push_back({std::string(trim_unicode_whitespace(listing.offer.shipping_service)),
                       free ? 0.0 : listing.terms.shipping_cost, free ? 0.0 : listing.terms.shipping_additional_cost,
                       listing.terms.shipping_service_priority, free});
  }
  for (std::size_t i = 0; i < options.size(); ++i) {
    // Priorities below 1 take the option's position among those kept, counted from 1: 0, 5, 0
    // becomes 1, 5, 3. Priorities of 1 or more stay as stored.
    if (options[i].priority < 1) options[i].priority = static_cast<std::int64_t>(i + 1);
  }
  return options;
}

// An exact match, case included; with any other shipping type the service costs are written out.
bool is_calculated_shipping(const Listing& listing) { return listing.offer.shipping_type == "Calculated"; }

void append_shipping_details(std::string& out, const Listing& listing) {
  const bool calculated = is_calculated_shipping(listing);
  const std::string& currency = listing.offer.currency;
  out += "<ShippingDetails>";
  append_text_element(out, "ShippingType", listing.offer.shipping_type);
  // The loop changes a returned list, which the range-for keeps alive until it ends, so clearing
  // costs below never touches the listing.
  for (ShippingServiceOption& option : service_options(listing)) {
    out += "<ShippingServiceOptions>";
    if (option.free) {
      if (!calculated) append_text_element(out, "FreeShipping", "true");
      // A stored option can be marked free and still hold costs. One with 4.99 and 1.50 is
      // written, when not calculated, with a cost of 0 and no additional cost.
      option.cost = 0;
      option.additional_cost = 0;
    }
    append_integer_element(out, "ShippingServicePriority", option.priority);
    append_text_element(out, "ShippingService", option.service);
    // Calculated shipping sends the service and its priority but no amounts. Otherwise the cost is
    // written even at 0, and the additional cost only above 0.
    if (!calculated) {
      append_amount_element(out, "ShippingServiceCost", option.cost, currency);
      if (option.additional_cost > 0) {
        append_amount_element(out, "ShippingServiceAdditionalCost", option.additional_cost, currency);
      }
    }
    out += "</ShippingServiceOptions>";
  }
  out += "</ShippingDetails>";
}

void append_shipping_package_details(std::string& out, const Listing& listing) {
  const bool calculated = is_calculated_shipping(listing);
  const ListingEbayTerms<AsStored>& terms = listing.terms;
  const std::string_view package = terms.shipping_package ? trim_unicode_whitespace(*terms.shipping_package) : std::string_view();
  const double weight_major = terms.package_weight_major.value_or(0);
  const double weight_minor = terms.package_weight_minor.value_or(0);
  const double length = terms.package_length.value_or(0);
  const double width = terms.package_width.value_or(0);
  const double depth = terms.package_depth.value_or(0);
  // Absent sizes and weights were read as 0 above, so only a value above 0 counts as given.
  const bool any_measure = weight_major > 0 || weight_minor > 0 || length > 0 || width > 0 || depth > 0;
  // Calculated shipping always gets this block, even with nothing measured; other types need a
  // package name or at least one measure.
  if (!calculated && package.empty() && !any_measure) return;
  out += "<ShippingPackageDetails>";
  // English units need both one of these two sites and the country "us" in any case; site 0 with
  // "DE" is Metric. The unit is only a label: the numbers go out as stored, with no conversion.
  const bool english = (terms.site_id == 0 || terms.site_id == 100) &&
                       equals_ignoring_ascii_case(trim_unicode_whitespace(listing.offer.country), "us");
  append_text_element(out, "MeasurementUnit", english ? "English" : "Metric");
  if (!package.empty()) append_text_element(out, "ShippingPackage", package);
  // The two weights travel as a pair, so 0 and 8 writes both elements. Calculated shipping writes
  // them even when both are 0, while each dimension below stands alone.
  if (calculated || weight_major > 0 || weight_minor > 0) {
    append_text_element(out, "WeightMajor", number_text(weight_major));
    append_text_element(out, "WeightMinor", number_text(weight_minor));
  }
  if (length > 0) append_text_element(out, "PackageLength", number_text(length));
  if (width > 0) append_text_element(out, "PackageWidth", number_text(width));
  if (depth > 0) append_text_element(out, "PackageDepth", number_text(depth));
  out += "</ShippingPackageDetails>";
}

// ---- returns ----

void append_return_policy(std::string& out, const ListingEbayTerms<AsStored>& terms) {
  // An empty option means that no policy is stored, and a description on its own doesn't bring the
  // block back.
  if (terms.returns_accepted_option.empty()) return;
  out += "<ReturnPolicy>";
  append_text_element(out, "ReturnsAcceptedOption", terms.returns_accepted_option);
  // The terms of a return are written only for this exact value; any other option goes out without
  // them.
  if (terms.returns_accepted_option == "ReturnsAccepted") {
    append_text_element(out, "ReturnsWithinOption", terms.returns_within_option);
    append_text_element(out, "RefundOption", terms.refund_option);
    append_text_element(out, "ShippingCostPaidByOption", terms.shipping_cost_paid_by_option);
  }
  // Written whether or not returns are accepted. The blank test ignores surrounding white space,
  // but the text itself is sent untrimmed.
  if (terms.return_description && !is_unicode_blank(*terms.return_description)) {
    append_text_element(out, "Description", *terms.return_description);
  }
  out += "</ReturnPolicy>";
}

}  // namespace trading_item_xml_detail

std::vector<ItemSpecificEntry> collect_item_specific_entries(
    std::string_view item_specifics_json, const std::optional<item_specifics::AspectNameIndex>& aspect_names) {
  namespace detail = trading_item_xml_detail;
  const Json parsed = detail::read_json(item_specifics_json);
  std::vector<ItemSpecificEntry> entries;
  if (!parsed.is_object()) return entries;
  // An empty index is treated like an absent one: names come from the stored keys and values are
  // split at commas.
  const bool use_index = aspect_names && !aspect_names->empty();
  // Maps a group to its entry's position, not its address, because the vector may move its
  // elements as it grows.
  std::unordered_map<std::string, std::size_t> entry_by_group;
  for (const auto& [stored_key, value] : parsed.items()) {
    // What XML can't carry is a space before the values are cut and trimmed,
    // so that a name or value of such characters alone leaves the specific out.
    std::optional<std::string> text = detail::item_specific_value_text(value);
    if (!text) continue;
    text = ebay::api::xml_sendable_text(*text);
    if (text->empty()) continue;
    // The key is cleaned before it is normalised, so lookup, grouping and the written name all
    // start from the same text.
    const std::string key = ebay::api::xml_sendable_text(stored_key);
    const std::string key_form = item_specifics::normalize_item_specific_key(key);
    const item_specifics::AspectName* aspect = nullptr;
    if (use_index) {
      if (auto it = aspect_names->find(key_form); it != aspect_names->end()) aspect = &it->second;
    }
    // The category's spelling replaces the stored key when the index knows it; otherwise the key
    // is sent as it is, untrimmed.
    std::string name = aspect ? aspect->name : key;
    if (is_unicode_blank(name)) continue;
    std::vector<std::string> values;
    if (aspect && !aspect->allows_multiple) {
      // A single-valued aspect keeps its commas ("Sony, Inc.").
      const std::string_view trimmed = trim_unicode_whitespace(*text);
      if (!trimmed.empty()) values.emplace_back(trimmed);
    } else {
      values = detail::comma_separated_values(*text);
    }
    // Catches text of blanks or commas alone, such as " , ", which passed the empty test above.
    if (values.empty()) continue;
    // With the aspect "Brand", the key "brand" ranks 2; a key that finds it only through
    // normalising, with other characters in it, ranks 1. Without an aspect the name is the key, so
    // the rank is 2.
    const int rank = name.size() == key.size() && detail::equals_ignoring_ascii_case(name, key) ? 2 : 1;
    // Grouped by the name to be written, not by the stored key, so that members ending up under
    // one name meet in one entry.
    std::string group_key = item_specifics::normalize_item_specific_key(name);
    // The map takes a copy of group_key, which leaves the original free to be moved into the
    // entry. The size before the push is the index the new entry will get.
    const auto [it, inserted] = entry_by_group.try_emplace(group_key, entries.size());
    if (inserted) {
      entries.push_back({std::move(group_key), std::move(name), std::move(values), rank});
      continue;
    }
    ItemSpecificEntry& entry = entries[it->second];
    // Values are replaced, not joined, and the entry keeps its place in the list. On equal ranks
    // the earlier member stays, so key order settles ties.
    if (entry.rank < rank) {
      entry.name = std::move(name);
      entry.values = std::move(values);
      entry.rank = rank;
    }
  }
  return entries;
}

std::string build_trading_item_xml(const Listing& listing, const std::vector<std::string>& picture_urls,
                                   std::string_view uuid,
                                   const std::optional<item_specifics::AspectNameIndex>& aspect_names,
                                   const std::optional<std::string>& item_id, bool omit_item_specifics) {
  namespace detail = trading_item_xml_detail;
  const ListingEbayOffer<AsStored>& offer = listing.offer;
  const ListingEbayTerms<AsStored>& terms = listing.terms;
  std::string out;
  out += "<Item>";
  if (item_id) detail::append_text_element(out, "ItemID", *item_id);
  detail::append_text_element(out, "Title", listing.title);
  out += "<Description>";
  // CDATA lets a description with HTML through without escaping each character.
  detail::append_cdata(out, listing.description);
  out += "</Description>";
  if (listing.category_id) {
    out += "<PrimaryCategory>";
    detail::append_text_element(out, "CategoryID", *listing.category_id);
    out += "</PrimaryCategory>";
  }
  detail::append_text_element(out, "ListingType", offer.listing_type);
  detail::append_text_element(out, "ListingDuration", offer.listing_duration);
  detail::append_integer_element(out, "Quantity", offer.quantity);
  detail::append_amount_element(out, "StartPrice", listing.price, offer.currency);
  // A stored price of 0 or less counts as not set, here and for the reserve price.
  if (terms.buy_it_now_price && *terms.buy_it_now_price > 0) {
    detail::append_amount_element(out, "BuyItNowPrice", *terms.buy_it_now_price, offer.currency);
  }
  if (terms.reserve_price && *terms.reserve_price > 0) {
    detail::append_amount_element(out, "ReservePrice", *terms.reserve_price, offer.currency);
  }
  if (terms.best_offer_enabled != 0) {
    out += "<BestOfferDetails>";
    detail::append_text_element(out, "BestOfferEnabled", "true");
    out += "</BestOfferDetails>";
  }
  // The descriptors depend on the condition: without a positive condition ID they are left out
  // even when some are stored.
  if (offer.condition_id > 0) {
    detail::append_integer_element(out, "ConditionID", offer.condition_id);
    detail::append_condition_descriptors(out, offer.condition_descriptors_json);
  }
  detail::append_text_element(out, "Country", offer.country);
  // The same offer currency labels the prices above and the shipping costs below, so the amounts
  // can't disagree with this element.
  detail::append_text_element(out, "Currency", offer.currency);
  if (!is_unicode_blank(offer.location)) {
    detail::append_text_element(out, "Location", trim_unicode_whitespace(offer.location));
  }
  if (!is_unicode_blank(offer.postal_code)) {
    detail::append_text_element(out, "PostalCode", trim_unicode_whitespace(offer.postal_code));
  }
  detail::append_integer_element(out, "DispatchTimeMax", offer.dispatch_time_max);
  if (offer.sku && !offer.sku->empty()) detail::append_text_element(out, "SKU", *offer.sku);
  for (const std::string& method : detail::payment_methods(terms.payment_methods_json)) {
    detail::append_text_element(out, "PaymentMethods", method);
  }
  // Unlike the item specifics, this block is written even when there are no pictures.
  out += "<PictureDetails>";
  for (const std::string& url : picture_urls) detail::append_text_element(out, "PictureURL", url);
  out += "</PictureDetails>";
  // Leaves the whole block out, and the stored specifics are then not even parsed.
  if (!omit_item_specifics) {
    detail::append_item_specifics(out, collect_item_specific_entries(listing.item_specifics_json, aspect_names));
  }
  detail::append_shipping_details(out, listing);
  detail::append_shipping_package_details(out, listing);
  detail::append_return_policy(out, terms);
  // The UUID comes from the caller and nothing here reads a clock or makes an ID, so equal
  // arguments build equal text.
  detail::append_text_element(out, "UUID", uuid);
  out += "</Item>";
  return out;
}

}  // namespace kerbonix::listings
