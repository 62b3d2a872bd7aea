/*
 * Checks how listing defaults are put together from a template's JSON document, rows of the
 * settings table and built-in values, and how shipping options are written back as JSON. Most
 * tests store settings first and then call build, since the settings are read during that call.
 * Other tests call the setting readers and the encoder directly, to pin down which texts count as
 * a number and how option priorities come out. Every fixture test has its own database, but rows
 * stay from one table case to the next within a test.
 */
#include <gtest/gtest.h>

#include <cmath>

#include <nlohmann/json.hpp>

#include "listings/defaults_costing.hpp"
#include "records/decode.hpp"
#include "listings_sync/listing_db.hpp"

namespace kerbonix::listings {
namespace {

using kerbonix::testing::ListingDb;

class Defaults : public ::testing::Test {
 protected:
  ListingDb db;

  // The error is streamed only when the check fails, so a successful result is never asked for
  // one. On failure the test carries on with an empty value, and the later checks report further
  // mismatches instead of crashing.
  ListingEbayDefaults build(std::string_view document) {
    auto built = build_listing_ebay_defaults(db.pool(), document);
    EXPECT_TRUE(built) << built.error();
    return built ? *built : ListingEbayDefaults{};
  }
};

TEST_F(Defaults, BuiltInValuesWithoutTemplateOrSettings) {
  // Text that is empty, unreadable or not a JSON object counts as a template with no members, not
  // as an error.
  for (std::string_view document : {"", "{}", "not json", "[1,2]", "null"}) {
    ListingEbayDefaults d = build(document);
    EXPECT_EQ(d.offer.listing_type, "FixedPriceItem") << document;
    EXPECT_EQ(d.offer.listing_duration, "GTC");
    // A built default has quantity 0, unlike the 1 that empty_listing_ebay_defaults gives.
    EXPECT_EQ(d.offer.quantity, 0);
    EXPECT_EQ(d.offer.condition_id, 0);
    EXPECT_EQ(d.offer.condition_descriptors_json, "{}");
    // An unset SKU is nullopt, which is distinct from the empty text that a stored setting can
    // supply.
    EXPECT_EQ(d.offer.sku, std::nullopt);
    EXPECT_EQ(d.offer.country, "US");
    EXPECT_EQ(d.offer.currency, "USD");
    EXPECT_EQ(d.offer.location, "");
    EXPECT_EQ(d.offer.shipping_type, "Flat");
    EXPECT_EQ(d.offer.shipping_service, "");
    EXPECT_EQ(d.terms.shipping_service_priority, 1);
    EXPECT_EQ(d.terms.shipping_free, 0);
    EXPECT_EQ(d.terms.returns_accepted_option, "ReturnsAccepted");
    EXPECT_EQ(d.terms.returns_within_option, "Days_30");
    EXPECT_EQ(d.terms.refund_option, "MoneyBack");
    EXPECT_EQ(d.terms.shipping_cost_paid_by_option, "Buyer");
    EXPECT_EQ(d.terms.payment_methods_json, "[]");
    EXPECT_EQ(d.terms.marketplace_id, "EBAY_US");
    EXPECT_EQ(d.terms.site_id, 0);
    EXPECT_EQ(d.ebay_promotion_general_ad_rate_strategy, "FIXED");
    EXPECT_EQ(d.ebay_validation_json, "[]");
    EXPECT_EQ(d.ebay_image_urls_json, "[]");
    EXPECT_TRUE(d.shipping_services.empty());
    // Without a service name there is nothing to encode, even though priority and cost columns
    // have values.
    EXPECT_EQ(encode_shipping_services_json(d), "[]");
  }
}

// For each field a usable template member wins, then a usable setting, then the built-in value.
// Usable depends on the type: empty text is fine for a text field, but a number in quotes is not
// an integer.
TEST_F(Defaults, TemplateThenSettingThenBuiltIn) {
  db.put_setting("ebay_default_currency", "EUR");
  db.put_setting("ebay_default_country", "DE");
  db.put_setting("ebay_default_sku", "");
  db.put_setting("ebay_default_quantity", "2");
  db.put_setting("ebay_default_site_id", " 77");
  ListingEbayDefaults d = build(R"({"ebay_currency":"GBP","ebay_country":"","ebay_quantity":"5"})");
  EXPECT_EQ(d.offer.currency, "GBP");  // the template wins
  EXPECT_EQ(d.offer.country, "");      // an empty template text is a value
  EXPECT_EQ(d.offer.sku, "");          // an empty stored setting is a value
  EXPECT_EQ(d.offer.quantity, 2);      // a quoted number is not a template integer
  EXPECT_EQ(d.terms.site_id, 0);       // a blank before the digits makes the setting unparsable

  EXPECT_EQ(build(R"({"ebay_quantity":2.0})").offer.quantity, 2);
  // This is one more than the largest signed 64-bit value, so it is not taken from the template
  // and the stored 2 shows through.
  EXPECT_EQ(build(R"({"ebay_quantity":9223372036854775808})").offer.quantity, 2);
  // Negative integers are taken as they are, with no lower bound applied.
  EXPECT_EQ(build(R"({"ebay_quantity":-3})").offer.quantity, -3);
}

// The setting and the template follow different rules. The setting must be exactly "true", without
// blanks or capitals. The template may hold a boolean, a number or a text such as " TRUE " or "0",
// and any nonzero number counts, so 0.5 gives 1 rather than being truncated to 0.
TEST_F(Defaults, FreeShippingFlag) {
  struct Case {
    std::optional<std::string> setting;
    std::string document;
    std::int64_t expected;
  } cases[] = {
      {"true", "{}", 1},
      {"TRUE", "{}", 0},
      {" true", "{}", 0},
      {"1", "{}", 0},
      {"true", R"({"ebay_shipping_free":"yes"})", 1},  // not a flag: falls back to the setting
      {std::nullopt, R"({"ebay_shipping_free":"yes"})", 0},
      {std::nullopt, R"({"ebay_shipping_free":1})", 1},
      {std::nullopt, R"({"ebay_shipping_free":0.5})", 1},
      {"true", R"({"ebay_shipping_free":false})", 0},
      {std::nullopt, R"({"ebay_shipping_free":" TRUE "})", 1},
      {"true", R"({"ebay_shipping_free":"0"})", 0},
  };
  for (const auto& c : cases) {
    // Cases without a setting need the row to be absent, and the previous case may have stored
    // one.
    db.exec("DELETE FROM settings WHERE key = 'ebay_default_shipping_free'");
    if (c.setting) db.put_setting("ebay_default_shipping_free", *c.setting);
    EXPECT_EQ(build(c.document).terms.shipping_free, c.expected) << c.setting.value_or("<none>") << " " << c.document;
  }
}

// The whole text must be a plain decimal number, so blanks, hexadecimal and a dangling exponent
// are refused. Range errors differ by direction: 1e-400 is too small and reads as 0.0, while 1e400
// would be infinite and counts as unset.
TEST_F(Defaults, FloatSettingsThatAreNotFiniteCountAsUnset) {
  struct Case {
    std::string stored;
    std::optional<double> expected;
  } cases[] = {
      {"4.5", 4.5},      {"+3", 3.0},       {"-2.25", -2.25},  {"4.", 4.0},       {".5", 0.5},
      {"1e3", 1000.0},   {"2.5E-1", 0.25},  {"1e-400", 0.0},   {"nan", std::nullopt},
      {"NaN", std::nullopt},  {"inf", std::nullopt},  {"-Infinity", std::nullopt},  {"1e400", std::nullopt},
      {" 4.5", std::nullopt}, {"4.5 ", std::nullopt}, {"", std::nullopt},           {".", std::nullopt},
      {"5e", std::nullopt},   {"0x10", std::nullopt}, {"1,5", std::nullopt},        {"--1", std::nullopt},
  };
  for (const auto& c : cases) {
    db.put_setting("ebay_default_shipping_cost", c.stored);
    // The result has two layers: the outer one tells whether the database read worked, the inner
    // one whether the text gave a number. A bad text is therefore nullopt inside a success.
    auto read = read_float_setting(db.pool(), "ebay_default_shipping_cost");
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, c.expected) << c.stored;
  }
  // A missing key reads the same as an unusable text, so callers need one fallback for both.
  EXPECT_EQ(*read_float_setting(db.pool(), "no_such_key"), std::nullopt);
}

TEST_F(Defaults, NotFiniteAmountSettingsStillGiveAStorableListing) {
  db.put_setting("ebay_default_shipping_cost", "nan");
  db.put_setting("ebay_default_shipping_additional_cost", "inf");
  db.put_setting("ebay_default_buy_it_now_price", "NaN");
  db.put_setting("ebay_default_reserve_price", "12.5");
  ListingEbayDefaults d = build("{}");
  // The shipping amounts fall back to 0.0 and the price to nullopt, while the finite 12.5 below
  // passes through.
  EXPECT_EQ(d.terms.shipping_cost, 0.0);
  EXPECT_EQ(d.terms.shipping_additional_cost, 0.0);
  EXPECT_EQ(d.terms.buy_it_now_price, std::nullopt);
  EXPECT_EQ(d.terms.reserve_price, 12.5);

  // The amounts go into NOT NULL columns; a NaN would arrive there as NULL.
  db.add_listing("L1");
  // The update succeeding is the actual check, since SQLite rejects a NULL in such a column and
  // the statement would fail.
  auto stored = db::pool_execute(db.pool(),
                                 "UPDATE listings SET ebay_shipping_cost = ?1, ebay_shipping_additional_cost = ?2,"
                                 " ebay_buy_it_now_price = ?3 WHERE id = 'L1'",
                                 d.terms.shipping_cost, d.terms.shipping_additional_cost, d.terms.buy_it_now_price);
  EXPECT_TRUE(stored) << stored.error().message;
}

// One sign is allowed and the full signed 64-bit range is accepted, so 9223372036854775807 reads
// and 9223372036854775808 is unset, not clamped. Forms that a float setting would take, such as
// 7.0 and 1e3, are refused here.
TEST_F(Defaults, IntegerSettings) {
  struct Case {
    std::string stored;
    // The smallest value comes from numeric_limits because C++ reads its written form as a minus
    // applied to a number that is too large for the type.
    std::optional<std::int64_t> expected;
  } cases[] = {
      {"7", 7},
      {"+7", 7},
      {"-7", -7},
      {"0", 0},
      {"9223372036854775807", 9223372036854775807LL},
      {"-9223372036854775808", std::numeric_limits<std::int64_t>::min()},
      {"9223372036854775808", std::nullopt},
      {"7.0", std::nullopt},
      {" 7", std::nullopt},
      {"7 ", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"-", std::nullopt},
      {"+-1", std::nullopt},
      {"1e3", std::nullopt},
  };
  for (const auto& c : cases) {
    db.put_setting("ebay_default_dispatch_time_max", c.stored);
    auto read = read_integer_setting(db.pool(), "ebay_default_dispatch_time_max");
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(*read, c.expected) << c.stored;
  }
}

TEST_F(Defaults, PromotionAndTextFieldsFromTheTemplateOnly) {
  ListingEbayDefaults d = build(R"({
    "ebay_promotion_general_enabled": true, "ebay_promotion_general_rate": 7,
    "ebay_promotion_general_ad_rate_strategy": "DYNAMIC", "ebay_promotion_general_campaign_id": "  C1 ",
    "ebay_promotion_priority_enabled": "1", "ebay_promotion_priority_daily_budget": 2.5,
    "ebay_promotion_priority_max_cpc": "0.3", "ebay_promotion_priority_campaign_id": "   ",
    "ebay_condition_descriptors": {"b": {"values": ["2"]}, "a": 1},
    "ebay_payment_methods_json": ["PayPal"],
    "ebay_package_weight_major": 3, "ebay_shipping_package": "Box"})");
  EXPECT_TRUE(d.ebay_promotion_general_enabled);
  // An integer in the template is accepted for a decimal field and widened.
  EXPECT_EQ(d.ebay_promotion_general_rate, 7.0);
  EXPECT_EQ(d.ebay_promotion_general_ad_rate_strategy, "DYNAMIC");
  EXPECT_EQ(d.ebay_promotion_general_campaign_id, "C1");
  EXPECT_TRUE(d.ebay_promotion_priority_enabled);
  EXPECT_EQ(d.ebay_promotion_priority_daily_budget, 2.5);
  // The quoted "0.3" is not a number for an amount field, so the amount stays 0.0, although the
  // quoted "1" above does count as a true flag.
  EXPECT_EQ(d.ebay_promotion_priority_max_cpc, 0.0);
  // Campaign ids are trimmed, and one that is only blanks becomes nullopt instead of an empty id.
  EXPECT_EQ(d.ebay_promotion_priority_campaign_id, std::nullopt);
  // The object is written as compact JSON with its keys sorted, so the same descriptors give the
  // same text whatever order the template had.
  EXPECT_EQ(d.offer.condition_descriptors_json, R"({"a":1,"b":{"values":["2"]}})");
  EXPECT_EQ(d.terms.payment_methods_json, R"(["PayPal"])");
  EXPECT_EQ(d.terms.package_weight_major, 3.0);
  EXPECT_EQ(d.terms.package_weight_minor, std::nullopt);
  EXPECT_EQ(d.terms.shipping_package, "Box");

  // The strategy is matched with its case, so the lower-case form falls back to FIXED.
  EXPECT_EQ(build(R"({"ebay_promotion_general_ad_rate_strategy":"dynamic"})").ebay_promotion_general_ad_rate_strategy,
            "FIXED");
  // The text column wins over the object, and null is text too.
  EXPECT_EQ(build(R"({"ebay_condition_descriptors_json":null,"ebay_condition_descriptors":{"a":1}})")
                .offer.condition_descriptors_json,
            "null");
}

// Nullopt alone means that nothing was found. An empty text counts as found and is returned
// unchanged, without being checked as JSON, while a member holding JSON null still exists and
// gives the text "null".
TEST(ConditionDescriptorsDefault, TheTextFoundWinsElseTheMemberAsCompactJson) {
  struct Case {
    std::optional<std::string> found;
    const char* defaults;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"{\"x\":1}", R"({"ebay_condition_descriptors":{"a":1}})", "{\"x\":1}"},  // kept as found
      {"", R"({"ebay_condition_descriptors":{"a":1}})", ""},
      {std::nullopt, R"({"ebay_condition_descriptors":{ "b" : [2], "a" : 1 }})", R"({"a":1,"b":[2]})"},
      {std::nullopt, R"({"ebay_condition_descriptors":"x"})", "\"x\""},  // a string keeps its quotes
      {std::nullopt, R"({"ebay_condition_descriptors":null})", "null"},
      {std::nullopt, R"({"other":1})", std::nullopt},
      {std::nullopt, "[1]", std::nullopt},  // not an object: no member
  };
  for (const auto& c : cases) {
    // Read as a template's document is read: members in ascending key order.
    const auto defaults = records::parse_json_text(c.defaults);
    ASSERT_TRUE(defaults) << c.defaults;
    EXPECT_EQ(condition_descriptors_or_default(c.found, *defaults), c.expected) << c.defaults;
  }
}

// Of three entries the one without a service is dropped. The quoted cost "4" becomes 0.0, neither
// 4 nor the 9.5 from the settings, and the quoted "true" does not make an option free, although
// the same text works for the template's own shipping flag.
TEST_F(Defaults, ShippingServiceOptions) {
  db.put_setting("ebay_default_shipping_cost", "9.5");
  ListingEbayDefaults d = build(R"({"ebay_shipping_services":[
      {"service":"  USPSPriority ","cost":5,"priority":0},
      {"cost":3},
      {"service":"UPSGround","cost":"4","additional_cost":1.5,"priority":4,"free":"true"}]})");
  ASSERT_EQ(d.shipping_services.size(), 2u);
  EXPECT_EQ(d.shipping_services[0].service, "USPSPriority");
  EXPECT_EQ(d.shipping_services[0].cost, 5.0);
  EXPECT_EQ(d.shipping_services[0].priority, 0);
  EXPECT_EQ(d.shipping_services[1].cost, 0.0);
  EXPECT_EQ(d.shipping_services[1].additional_cost, 1.5);
  EXPECT_FALSE(d.shipping_services[1].free);
  // The first option takes over the single-service columns.
  EXPECT_EQ(d.offer.shipping_service, "USPSPriority");
  // The first option's 5.0 replaces the 9.5 that the setting would have given.
  EXPECT_EQ(d.terms.shipping_cost, 5.0);
  // The option itself keeps its priority 0, but the single-service column gets 1 instead.
  EXPECT_EQ(d.terms.shipping_service_priority, 1);
  // The encoder replaces priority 0 with the option's position, here 1, and leaves the explicit 4
  // alone.
  EXPECT_EQ(encode_shipping_services_json(d),
            R"([{"additional_cost":0.0,"cost":5.0,"free":false,"priority":1,"service":"USPSPriority"},)"
            R"({"additional_cost":1.5,"cost":0.0,"free":false,"priority":4,"service":"UPSGround"}])");
}

TEST_F(Defaults, FreeFirstOptionZeroesTheAmounts) {
  db.put_setting("ebay_default_shipping_cost", "9.5");
  db.put_setting("ebay_default_shipping_additional_cost", "2");
  // Three amounts compete for the cost: 9.5 from the setting, 4 from the template and 6 from the
  // option. Being free overrules them all, and the option's priority 3 is still carried over.
  ListingEbayDefaults d = build(R"({"ebay_shipping_cost":4,"ebay_shipping_services_json":
      "[{\"service\":\"Std\",\"cost\":6,\"additional_cost\":1,\"priority\":3,\"free\":true}]"})");
  ASSERT_EQ(d.shipping_services.size(), 1u);
  EXPECT_EQ(d.terms.shipping_cost, 0.0);
  EXPECT_EQ(d.terms.shipping_additional_cost, 0.0);
  EXPECT_EQ(d.terms.shipping_free, 1);
  EXPECT_EQ(d.terms.shipping_service_priority, 3);
  EXPECT_EQ(encode_shipping_services_json(d),
            R"([{"additional_cost":0.0,"cost":0.0,"free":true,"priority":3,"service":"Std"}])");
}

TEST_F(Defaults, ShippingServicesJsonIsOnlyTheFallback) {
  // An array that yields no option lets the text form speak; unreadable text gives none.
  EXPECT_EQ(build(R"({"ebay_shipping_services":[{"service":" "}],
                      "ebay_shipping_services_json":"[{\"service\":\"A\"}]"})")
                .offer.shipping_service,
            "A");
  // The array gives an option here, so the text form is not consulted and A does not appear.
  EXPECT_EQ(build(R"({"ebay_shipping_services":[{"service":"B"}],
                      "ebay_shipping_services_json":"[{\"service\":\"A\"}]"})")
                .offer.shipping_service,
            "B");
  // The text must hold an array, so a lone object gives no option even though it has a service.
  EXPECT_TRUE(build(R"({"ebay_shipping_services_json":"{\"service\":\"A\"}"})").shipping_services.empty());
  EXPECT_TRUE(build(R"({"ebay_shipping_services_json":["A"]})").shipping_services.empty());
}

TEST(EncodeShippingServices, PositionsAndTheSingleServiceColumns) {
  ListingEbayDefaults d = empty_listing_ebay_defaults();
  // The nameless first option is left out but still counts for positions, so B, which has priority
  // 0, gets 2 rather than 1. C keeps its explicit 7, and the blanks around B are trimmed.
  d.shipping_services = {{"", 1.0, 0.0, 0, false}, {" B ", 2.0, 0.5, 0, false}, {"C", 3.0, 0.0, 7, false}};
  EXPECT_EQ(encode_shipping_services_json(d),
            R"([{"additional_cost":0.5,"cost":2.0,"free":false,"priority":2,"service":"B"},)"
            R"({"additional_cost":0.0,"cost":3.0,"free":false,"priority":7,"service":"C"}])");

  // With no options in the list, one entry is made from the single-service columns. On this path
  // the name keeps its blanks and priority 0 stays 0, unlike the list path above.
  ListingEbayDefaults single = empty_listing_ebay_defaults();
  single.offer.shipping_service = " Courier ";
  single.terms.shipping_cost = 4.25;
  single.terms.shipping_additional_cost = 1.0;
  single.terms.shipping_service_priority = 0;
  EXPECT_EQ(encode_shipping_services_json(single),
            R"([{"additional_cost":1.0,"cost":4.25,"free":false,"priority":0,"service":" Courier "}])");
  // The columns still hold 4.25 and 1.0. The encoder writes zeros because the flag is set.
  single.terms.shipping_free = 1;
  EXPECT_EQ(encode_shipping_services_json(single),
            R"([{"additional_cost":0.0,"cost":0.0,"free":true,"priority":0,"service":" Courier "}])");
  // Blanks are kept in a real name, yet a name of blanks alone counts as no service.
  single.offer.shipping_service = "  ";
  EXPECT_EQ(encode_shipping_services_json(single), "[]");
}

// This is the starting value before any template, setting or built-in is applied, so texts such as
// the marketplace are empty. The JSON columns still hold valid empty JSON, and the quantity is 1.
TEST(EmptyDefaults, HoldNoMarketplaceValues) {
  ListingEbayDefaults d = empty_listing_ebay_defaults();
  EXPECT_EQ(d.offer.listing_type, "");
  EXPECT_EQ(d.terms.marketplace_id, "");
  EXPECT_EQ(d.offer.quantity, 1);
  EXPECT_EQ(d.terms.shipping_service_priority, 1);
  EXPECT_EQ(d.offer.condition_descriptors_json, "{}");
  EXPECT_EQ(d.terms.payment_methods_json, "[]");
  EXPECT_EQ(d.ebay_promotion_general_ad_rate_strategy, "FIXED");
  EXPECT_EQ(encode_shipping_services_json(d), "[]");
}

TEST_F(Defaults, AFailingSettingsReadFailsTheBuild) {
  db.exec("DROP TABLE settings");
  // The template supplies a listing type, but the build must still fail: falling back to built-in
  // values would hide the broken database from the caller.
  auto built = build_listing_ebay_defaults(db.pool(), R"({"ebay_listing_type":"Chinese"})");
  ASSERT_FALSE(built);
  // The message has to name the table, so that the cause can be found from the error alone.
  EXPECT_NE(built.error().message.find("settings"), std::string::npos) << built.error();
}

}  // namespace
}  // namespace kerbonix::listings
