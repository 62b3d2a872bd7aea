#pragma once
// The eBay values a new listing starts with. Each value comes from the first
// source that has it: the template's default settings document (keyed by
// listing column names), the user's `ebay_default_…` settings, then a built-in
// default. Nothing here writes to the database.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "db/sqlite.hpp"
#include "listings/listing_field_groups.hpp"

namespace kerbonix::listings {

struct ShippingServiceOption {
  std::string service;
  double cost = 0.0;
  double additional_cost = 0.0;
  std::int64_t priority = 0;
  bool free = false;
};

// One field per eBay column of a new listing: the offer and the terms as the
// row holds them (the two shipping flags are the stored integers 0 and 1), then
// the shipping options, the promotion campaigns and the two JSON texts.
struct ListingEbayDefaults {
  ListingEbayOffer<AsStored> offer;
  ListingEbayTerms<AsStored> terms;
  std::vector<ShippingServiceOption> shipping_services;
  bool ebay_promotion_general_enabled = false;
  double ebay_promotion_general_rate = 0.0;
  std::string ebay_promotion_general_ad_rate_strategy;
  std::optional<std::string> ebay_promotion_general_campaign_id;
  bool ebay_promotion_priority_enabled = false;
  double ebay_promotion_priority_daily_budget = 0.0;
  double ebay_promotion_priority_max_cpc = 0.0;
  std::optional<std::string> ebay_promotion_priority_campaign_id;
  std::string ebay_validation_json;
  std::string ebay_image_urls_json;
};

// The defaults of a listing created from an eBay template. Every setting that
// can supply a field is read, even when the template supplies it, so a failing
// read fails the whole build with the read's message.
Result<ListingEbayDefaults> build_listing_ebay_defaults(db::Pool& pool, std::string_view template_default_settings);

// The defaults of a listing whose template is not for eBay.
ListingEbayDefaults empty_listing_ebay_defaults();

// The text for `ebay_shipping_services_json`: the options (or else the single
// service held in the columns) as a compact JSON array; "[]" when there is none.
std::string encode_shipping_services_json(const ListingEbayDefaults& defaults);

// A setting parsed as a number. An absent row or a value that does not parse
// is none. Values that are not finite ("nan", "inf", or too large to hold) are
// none as well: they can't be stored in a NOT NULL amount column.
Result<std::optional<double>> read_float_setting(db::Pool& pool, std::string_view key);
// A setting parsed as a decimal signed 64-bit integer ("+" or "-" allowed, no
// blanks); none when absent or unparsable.
Result<std::optional<std::int64_t>> read_integer_setting(db::Pool& pool, std::string_view key);

// The strict parses behind the two reads.
std::optional<double> parse_float_setting_text(std::string_view text);
std::optional<std::int64_t> parse_integer_setting_text(std::string_view text);

// The condition descriptors a new listing starts with: the text found under
// `ebay_condition_descriptors_json` as it is; else the defaults document's
// `ebay_condition_descriptors` member as compact JSON (a string keeps its
// quotes, so the column always holds JSON); none when that is absent too.
std::optional<std::string> condition_descriptors_or_default(std::optional<std::string> found, const Json& defaults);

// Readers of one key of the parsed template document; none when the document
// is not an object, lacks the key, or holds a value of another kind.
std::optional<std::string> json_string_field(const Json& document, std::string_view key);
// A string as it is; any other value as its compact JSON text ("null" included).
std::optional<std::string> json_text_field(const Json& document, std::string_view key);
std::optional<double> json_number_field(const Json& document, std::string_view key);
// An integer that fits a signed 64-bit integer (no fraction, no exponent form).
std::optional<std::int64_t> json_integer_field(const Json& document, std::string_view key);
// A boolean; a number (true unless zero); the texts "1"/"true" and "0"/"false"
// after trimming, ASCII case ignored.
std::optional<bool> json_flag_field(const Json& document, std::string_view key);

}  // namespace kerbonix::listings
