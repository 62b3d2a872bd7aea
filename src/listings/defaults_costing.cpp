/*
 * Works out a listing's eBay defaults in layers: the template's JSON document wins, then the
 * stored setting, then a built-in fallback. The JSON field helpers answer none for a missing or
 * wrongly typed member, which is what lets a value fall through to the next layer. Once the single
 * values are in place, the first entry of a shipping services list overwrites the single-service
 * fields. The encoder goes the other way and turns the shipping choice back into a stored list,
 * under the same keys the list reader looks up. Any failed settings read ends the build with that
 * error.
 */
#include "listings/defaults_costing.hpp"

#include <locale.h>
#include <stdlib.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <nlohmann/json.hpp>

#include "ebay/api/marketplace_codes.hpp"
#include "services/settings_access.hpp"
#include "core/utf8_text.hpp"
#include "records/decode.hpp"
#include "records/encode.hpp"
#include "records/text_helpers.hpp"

namespace kerbonix::listings {

namespace {

// One element of the stored shipping services list; members in the order the
// list is written.
struct StoredShippingService {
  double additional_cost = 0.0;
  double cost = 0.0;
  bool free = false;
  std::int64_t priority = 0;
  std::string service;
};

}  // namespace
}  // namespace kerbonix::listings

// A specialization has to stand in a namespace that encloses the template, which is why the
// listings namespace is closed above and reopened below. The names given here are the keys
// read_shipping_options reads.
template <>
inline constexpr auto kerbonix::records::kFields<kerbonix::listings::StoredShippingService> = records::fields(
    "StoredShippingService", records::field("additional_cost", &listings::StoredShippingService::additional_cost),
    records::field("cost", &listings::StoredShippingService::cost),
    records::field("free", &listings::StoredShippingService::free),
    records::field("priority", &listings::StoredShippingService::priority),
    records::field("service", &listings::StoredShippingService::service));

namespace kerbonix::listings {

namespace {

// Independent of the locale and defined for every char value, negative ones included.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The pointer leads into the document and lasts only as long as it does. A member holding JSON
// null is found, so null pointer means absent, not null.
const Json* member(const Json& document, std::string_view key) {
  if (!document.is_object()) return nullptr;
  auto it = document.find(std::string(key));
  return it == document.end() ? nullptr : &*it;
}

std::optional<std::int64_t> json_as_int64(const Json& value) {
  // Unsigned goes first because the library's integer test is true for unsigned numbers too, and a
  // value such as 9223372036854775808 would not fit the signed type. Numbers with a fraction part,
  // even 3.0, give none.
  if (value.is_number_unsigned()) {
    const auto u = value.get<std::uint64_t>();
    if (u > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(u);
  }
  if (value.is_number_integer()) return value.get<std::int64_t>();
  return std::nullopt;
}


std::vector<ShippingServiceOption> read_shipping_options(const Json& array) {
  std::vector<ShippingServiceOption> options;
  for (const Json& element : array) {
    // Elements that are not objects, or whose service is missing or blank, are left out; the
    // others keep their order, which matters because the first one becomes the listing's main
    // service.
    auto service = records::trim_optional_text(json_string_field(element, "service"));
    if (!service) continue;
    ShippingServiceOption option;
    option.service = std::move(*service);
    option.cost = json_number_field(element, "cost").value_or(0.0);
    option.additional_cost = json_number_field(element, "additional_cost").value_or(0.0);
    const Json* priority = member(element, "priority");
    // 0 stands for "no usable priority"; the build and the encoder each replace it by their own
    // rule.
    option.priority = priority ? json_as_int64(*priority).value_or(0) : 0;
    const Json* free = member(element, "free");
    // Stricter than json_flag_field: only a JSON true counts, so 1 or "true" leaves the service
    // charged.
    option.free = free && free->is_boolean() && free->get<bool>();
    options.push_back(std::move(option));
  }
  return options;
}

// Reads the settings in the order the fields are computed; the first failing
// read ends the build.
class DefaultsReader {
 public:
  // Keeps references only, so the pool and the document must outlive the reader.
  DefaultsReader(db::Pool& pool, const Json& document) : pool_(pool), document_(document) {}

  Result<std::string> text(std::string_view column, std::string_view setting, std::string_view fallback) {
    // The setting is read even when the document will supply the value, so a failing read ends the
    // build in either case. The other methods follow the same order.
    auto stored = TRY(services::read_setting_value(pool_, setting));
    // An empty string in the document is still a value and hides the stored setting.
    if (auto v = json_string_field(document_, column)) return *v;
    if (stored) return *stored;
    return std::string(fallback);
  }
  // Has no built-in fallback: none means that neither the document nor the settings hold the
  // value.
  Result<std::optional<std::string>> optional_text(std::string_view column, std::string_view setting) {
    auto stored = TRY(services::read_setting_value(pool_, setting));
    if (auto v = json_string_field(document_, column)) return v;
    return stored;
  }
  Result<std::int64_t> integer(std::string_view column, std::string_view setting, std::int64_t fallback) {
    auto stored = TRY(read_integer_setting(pool_, setting));
    if (auto v = json_integer_field(document_, column)) return *v;
    // A stored text that is not a whole number counts as unset, so "abc" leads to the fallback
    // just as a missing setting does.
    return stored.value_or(fallback);
  }
  Result<double> amount(std::string_view column, std::string_view setting) {
    auto stored = TRY(read_float_setting(pool_, setting));
    if (auto v = json_number_field(document_, column)) return *v;
    return stored.value_or(0.0);
  }
  // Differs from amount in keeping "not set" apart from 0, which matters for prices that may be
  // absent.
  Result<std::optional<double>> optional_amount(std::string_view column, std::string_view setting) {
    auto stored = TRY(read_float_setting(pool_, setting));
    if (auto v = json_number_field(document_, column)) return v;
    return stored;
  }

 private:
  db::Pool& pool_;
  const Json& document_;
};

}  // namespace

std::optional<std::string> json_string_field(const Json& document, std::string_view key) {
  const Json* v = member(document, key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

std::optional<std::string> json_text_field(const Json& document, std::string_view key) {
  const Json* v = member(document, key);
  if (!v) return std::nullopt;
  // A string is returned as it stands, and any other member as its JSON text. This lets a template
  // hold descriptors or payment methods either as ready text or as real JSON.
  if (v->is_string()) return v->get<std::string>();
  return records::json_text(*v);
}

std::optional<double> json_number_field(const Json& document, std::string_view key) {
  const Json* v = member(document, key);
  // Whole numbers are accepted as well and converted; a number written as a string is not.
  if (!v || !v->is_number()) return std::nullopt;
  return v->get<double>();
}

std::optional<std::int64_t> json_integer_field(const Json& document, std::string_view key) {
  const Json* v = member(document, key);
  if (!v) return std::nullopt;
  return json_as_int64(*v);
}

// Reads booleans, numbers (anything but 0 is true) and the words 1, 0, true and false in any
// letter case, so " TRUE " is true. Other text such as "yes" gives none, leaving the decision to
// the caller's default.
std::optional<bool> json_flag_field(const Json& document, std::string_view key) {
  const Json* v = member(document, key);
  if (!v) return std::nullopt;
  if (v->is_boolean()) return v->get<bool>();
  if (v->is_number()) return v->get<double>() != 0.0;
  if (v->is_string()) {
    std::string text(trim_unicode_whitespace(v->get_ref<const std::string&>()));
    for (char& c : text) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (text == "1" || text == "true") return true;
    if (text == "0" || text == "false") return false;
  }
  return std::nullopt;
}

std::optional<double> parse_float_setting_text(std::string_view text) {
  // Decimal notation only: [+-] digits [. digits] [e [+-] digits], with at least
  // one digit before the exponent. The words "inf" and "nan" would parse to
  // values that are not finite, which count as unset, so they are not accepted.
  std::size_t i = 0;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  // Counts the digits on both sides of the point together, so ".5" and "5." pass while "." alone
  // does not.
  std::size_t digits = 0;
  while (i < text.size() && is_digit(text[i])) ++i, ++digits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && is_digit(text[i])) ++i, ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    std::size_t exponent_digits = 0;
    while (i < text.size() && is_digit(text[i])) ++i, ++exponent_digits;
    // An exponent mark needs digits after it: "1e3" passes, "1e" and "1e+" do not.
    if (exponent_digits == 0) return std::nullopt;
  }
  // The whole text must be used up; spaces are not skipped, so " 5" and "5 USD" count as unset.
  if (i != text.size()) return std::nullopt;

  // Read in the C locale whatever the process locale says about decimal points.
  static const locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  // strtod_l needs a terminating zero, which a string_view does not promise.
  const std::string copy(text);
  char* end = nullptr;
  const double value = strtod_l(copy.c_str(), &end, c_locale);
  // A well-formed number can still be too large: "1e999" becomes infinity and is turned away here.
  if (end != copy.c_str() + copy.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::optional<std::int64_t> parse_integer_setting_text(std::string_view text) {
  std::string_view digits = text;
  // from_chars does not accept a leading "+", so it is removed first.
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  const bool negative = digits.front() == '-';
  // from_chars takes a leading "-" itself; anything else must be digits.
  for (std::size_t i = negative ? 1 : 0; i < digits.size(); ++i) {
    if (!is_digit(digits[i])) return std::nullopt;
  }
  // Rejects a lone "-" and a double sign: "+-5" has become "-5" by now, and only the first
  // character of the original text still shows the plus.
  if (negative && (digits.size() == 1 || text.front() == '+')) return std::nullopt;
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // Catches what the digit check cannot, a number outside the 64-bit range such as
  // 9223372036854775808.
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// Three outcomes: an error when the read fails, none when the setting is absent or not a finite
// decimal number, otherwise the value. Callers therefore can't tell a malformed setting from a
// missing one.
Result<std::optional<double>> read_float_setting(db::Pool& pool, std::string_view key) {
  auto stored = TRY(services::read_setting_value(pool, key));
  if (!stored) return std::optional<double>{};
  return parse_float_setting_text(*stored);
}

Result<std::optional<std::int64_t>> read_integer_setting(db::Pool& pool, std::string_view key) {
  auto stored = TRY(services::read_setting_value(pool, key));
  if (!stored) return std::optional<std::int64_t>{};
  return parse_integer_setting_text(*stored);
}

Result<ListingEbayDefaults> build_listing_ebay_defaults(db::Pool& pool, std::string_view template_default_settings) {
  // Unreadable text is an empty document; a document that is not an object
  // finds no keys.
  Json document = records::parse_json_text(template_default_settings).value_or(Json::object());
  DefaultsReader read(pool, document);
  ListingEbayDefaults d;

  d.offer.listing_type = TRY(read.text("ebay_listing_type", "ebay_default_listing_type", "FixedPriceItem"));
  d.offer.listing_duration = TRY(read.text("ebay_listing_duration", "ebay_default_listing_duration", "GTC"));
  d.offer.quantity = TRY(read.integer("ebay_quantity", "ebay_default_quantity", 0));
  d.offer.condition_id = TRY(read.integer("ebay_condition_id", "ebay_default_condition_id", 0));
  // The member ending in _json is preferred whatever it holds; the plain member is looked at only
  // when that one is absent. No setting takes part.
  if (auto text = json_text_field(document, "ebay_condition_descriptors_json")) {
    d.offer.condition_descriptors_json = std::move(*text);
  } else {
    d.offer.condition_descriptors_json = json_text_field(document, "ebay_condition_descriptors").value_or("{}");
  }
  d.offer.sku = TRY(read.optional_text("ebay_sku", "ebay_default_sku"));
  d.offer.country = TRY(read.text("ebay_country", "ebay_default_country", "US"));
  d.offer.currency = TRY(read.text("ebay_currency", "ebay_default_currency", "USD"));
  d.offer.location = TRY(read.text("ebay_location", "ebay_default_location", ""));
  d.offer.postal_code = TRY(read.text("ebay_postal_code", "ebay_default_postal_code", ""));
  d.offer.dispatch_time_max = TRY(read.integer("ebay_dispatch_time_max", "ebay_default_dispatch_time_max", 0));
  d.offer.shipping_type = TRY(read.text("ebay_shipping_type", "ebay_default_shipping_type", "Flat"));
  d.offer.shipping_service = TRY(read.text("ebay_shipping_service", "ebay_default_shipping_service", ""));
  d.terms.shipping_cost = TRY(read.amount("ebay_shipping_cost", "ebay_default_shipping_cost"));
  d.terms.shipping_additional_cost =
      TRY(read.amount("ebay_shipping_additional_cost", "ebay_default_shipping_additional_cost"));
  d.terms.shipping_service_priority =
      TRY(read.integer("ebay_shipping_service_priority", "ebay_default_shipping_service_priority", 1));
  {
    // Only the exact stored text "true" turns free shipping on.
    auto stored = TRY(services::read_setting_value(pool, "ebay_default_shipping_free"));
    auto flag = json_flag_field(document, "ebay_shipping_free");
    // A readable flag in the document decides, even when it says false. The stored setting is
    // compared without trimming or folding, so "1" or "True" there leaves shipping charged.
    d.terms.shipping_free = flag ? (*flag ? 1 : 0) : (stored && *stored == "true" ? 1 : 0);
  }
  // Taken from the template alone; there is no setting behind it.
  d.terms.best_offer_enabled = json_flag_field(document, "ebay_best_offer_enabled").value_or(false) ? 1 : 0;

  if (const Json* list = member(document, "ebay_shipping_services"); list && list->is_array()) {
    d.shipping_services = read_shipping_options(*list);
  }
  // Tests the result, not the member: a list whose entries were all left out for blank services
  // also falls back to the text form.
  if (d.shipping_services.empty()) {
    if (auto text = json_string_field(document, "ebay_shipping_services_json")) {
      auto parsed = records::parse_json_text(*text);
      if (parsed && parsed->is_array()) d.shipping_services = read_shipping_options(*parsed);
    }
  }
  // Must follow the single-value reads above, because it overwrites them. A first entry that is
  // free, with cost 4.5 and priority 0, gives cost 0, additional cost 0, priority 1 and the free
  // flag 1.
  if (!d.shipping_services.empty()) {
    const ShippingServiceOption& first = d.shipping_services.front();
    d.offer.shipping_service = first.service;
    d.terms.shipping_cost = first.free ? 0.0 : first.cost;
    d.terms.shipping_additional_cost = first.free ? 0.0 : first.additional_cost;
    d.terms.shipping_service_priority = first.priority >= 2 ? first.priority : 1;
    d.terms.shipping_free = first.free ? 1 : 0;
  }

  // Package type, weights and sizes come from the template only and stay unset when it does not
  // give them as the right JSON type.
  d.terms.shipping_package = json_string_field(document, "ebay_shipping_package");
  d.terms.package_weight_major = json_number_field(document, "ebay_package_weight_major");
  d.terms.package_weight_minor = json_number_field(document, "ebay_package_weight_minor");
  d.terms.package_length = json_number_field(document, "ebay_package_length");
  d.terms.package_width = json_number_field(document, "ebay_package_width");
  d.terms.package_depth = json_number_field(document, "ebay_package_depth");

  d.terms.returns_accepted_option =
      TRY(read.text("ebay_returns_accepted_option", "ebay_default_returns_accepted_option", "ReturnsAccepted"));
  d.terms.returns_within_option =
      TRY(read.text("ebay_returns_within_option", "ebay_default_returns_within_option", "Days_30"));
  d.terms.refund_option = TRY(read.text("ebay_refund_option", "ebay_default_refund_option", "MoneyBack"));
  d.terms.shipping_cost_paid_by_option =
      TRY(read.text("ebay_shipping_cost_paid_by_option", "ebay_default_shipping_cost_paid_by_option", "Buyer"));
  d.terms.return_description = TRY(read.optional_text("ebay_return_description", "ebay_default_return_description"));
  {
    auto stored = TRY(services::read_setting_value(pool, "ebay_default_payment_methods_json"));
    auto text = json_text_field(document, "ebay_payment_methods_json");
    // The template may hold a real array or its text; the setting is passed on as stored, without
    // checking that it is valid JSON.
    d.terms.payment_methods_json = text ? std::move(*text) : stored.value_or("[]");
  }
  d.terms.paypal_email = TRY(read.optional_text("ebay_paypal_email", "ebay_default_paypal_email"));
  d.terms.buy_it_now_price = TRY(read.optional_amount("ebay_buy_it_now_price", "ebay_default_buy_it_now_price"));
  d.terms.reserve_price = TRY(read.optional_amount("ebay_reserve_price", "ebay_default_reserve_price"));
  {
    auto stored = TRY(services::read_setting_value(pool, "ebay_default_marketplace_id"));
    auto text = json_string_field(document, "ebay_marketplace_id");
    // Goes through the marketplace helper instead of the reader's text method, so the default is
    // chosen there and not by a literal here.
    d.terms.marketplace_id = ebay::api::marketplace_id_or_default(text ? std::move(text) : std::move(stored));
  }
  d.terms.site_id = TRY(read.integer("ebay_site_id", "ebay_default_site_id", 0));

  d.ebay_promotion_general_enabled = json_flag_field(document, "ebay_promotion_general_enabled").value_or(false);
  d.ebay_promotion_general_rate = json_number_field(document, "ebay_promotion_general_rate").value_or(0.0);
  // An exact match is needed: a missing member, "dynamic" or any other text gives FIXED.
  d.ebay_promotion_general_ad_rate_strategy =
      json_string_field(document, "ebay_promotion_general_ad_rate_strategy") == "DYNAMIC" ? "DYNAMIC" : "FIXED";
  // A blank campaign id becomes none, so later code need not tell an empty id from a missing one.
  d.ebay_promotion_general_campaign_id =
      records::trim_optional_text(json_string_field(document, "ebay_promotion_general_campaign_id"));
  d.ebay_promotion_priority_enabled = json_flag_field(document, "ebay_promotion_priority_enabled").value_or(false);
  d.ebay_promotion_priority_daily_budget =
      json_number_field(document, "ebay_promotion_priority_daily_budget").value_or(0.0);
  d.ebay_promotion_priority_max_cpc = json_number_field(document, "ebay_promotion_priority_max_cpc").value_or(0.0);
  d.ebay_promotion_priority_campaign_id =
      records::trim_optional_text(json_string_field(document, "ebay_promotion_priority_campaign_id"));
  d.ebay_validation_json = "[]";
  d.ebay_image_urls_json = "[]";
  return d;
}

// Needs neither database nor template. The quantity starts at 1, while the build falls back to 0,
// and the JSON text members get valid empty values because an empty string would not parse. Fields
// not set here keep their declared defaults, so US or USD are not filled in.
ListingEbayDefaults empty_listing_ebay_defaults() {
  ListingEbayDefaults d;
  d.offer.quantity = 1;
  d.terms.shipping_service_priority = 1;
  d.offer.condition_descriptors_json = "{}";
  d.terms.payment_methods_json = "[]";
  d.ebay_validation_json = "[]";
  d.ebay_image_urls_json = "[]";
  d.ebay_promotion_general_ad_rate_strategy = "FIXED";
  return d;
}

std::string encode_shipping_services_json(const ListingEbayDefaults& defaults) {
  std::vector<StoredShippingService> stored;
  // The list has precedence; the single-service fields are used only when it has no entries at
  // all. A list holding nothing but blank services therefore encodes as an empty list.
  if (!defaults.shipping_services.empty()) {
    std::int64_t position = 0;
    for (const ShippingServiceOption& option : defaults.shipping_services) {
      ++position;  // counts every option, also those left out below
      std::string service(trim_unicode_whitespace(option.service));
      if (service.empty()) continue;
      // Free services are written with zero costs whatever the option held. A priority below 1 is
      // replaced by the place in the list: with a blank service first and "A" second without a
      // priority, A is stored with 2.
      stored.push_back(StoredShippingService{
          .additional_cost = option.free ? 0.0 : option.additional_cost,
          .cost = option.free ? 0.0 : option.cost,
          .free = option.free,
          .priority = option.priority >= 1 ? option.priority : position,
          .service = std::move(service),
      });
    }
  } else if (!trim_unicode_whitespace(defaults.offer.shipping_service).empty()) {
    // Turns the 0 or 1 flag back into the boolean form that read_shipping_options expects of a
    // stored entry.
    const bool free = defaults.terms.shipping_free != 0;
    stored.push_back(StoredShippingService{
        .additional_cost = free ? 0.0 : defaults.terms.shipping_additional_cost,
        .cost = free ? 0.0 : defaults.terms.shipping_cost,
        .free = free,
        .priority = defaults.terms.shipping_service_priority,
        .service = defaults.offer.shipping_service,
    });
  }
  return records::encode_text(stored);
}

}  // namespace kerbonix::listings
