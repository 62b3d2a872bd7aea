/*
 * Builds SQL text, not search text: each function returns an expression over the columns of the
 * row named by alias, which SQLite evaluates when a trigger fires or the refill runs. The details
 * expression is driven by a table of segments; for each one, a test decides whether it appears and
 * a display rule decides what follows its label. Alias, column names and labels are pasted in
 * unquoted and unescaped, so they must be plain identifiers and text without apostrophes.
 */
#include "db/schema/listing_search_sql.hpp"

#include <fmt/format.h>

#include <array>

namespace kerbonix::db::schema {
namespace {

// Decides whether a segment appears. A comparison with NULL gives NULL, which CASE WHEN takes as
// not true, so an unset column falls to the ELSE branch.
enum class Test {
  kNotBlank,         // NOT NULL text column, non-empty after trim
  kPresentNotBlank,  // nullable text column: NULL trims to NULL and fails the test too
  kPositive,         // number > 0
  kNotNull,          // nullable number
  // The match is on exact text after trim, so "[ ]" would count as a filled list.
  kListNotEmpty,     // JSON list text, not blank and not "[]"
};

// What follows the label once the test has passed.
enum class Shown {
  kAsStored,
  kTwoDecimals,
  // Works on the whole stored text: brackets and quotes of a JSON list stay, and "A_B" becomes "A
  // B".
  kUnderscoresAsSpaces,
  // The label is the whole text, for flags whose value would say no more.
  kNothing,
  // The two promotion forms read other columns than the segment's own, which then serves only as
  // the on/off test.
  kGeneralPromotion,
  kPriorityPromotion,
};

// One labelled piece of the details text. The views point at string literals, so they stay valid
// for the life of the program.
struct Segment {
  std::string_view column;
  Test test;
  // Starts with a space to part it from the previous piece, and ends with one to part it from its
  // value.
  std::string_view label;
  Shown shown;
};

// The order is the order of the document; both triggers and the refill use it.
constexpr std::array<Segment, 42> kDetailSegments{{
    {"condition", Test::kNotBlank, " Condition ", Shown::kAsStored},
    {"price", Test::kPositive, " Price ", Shown::kTwoDecimals},
    {"ebay_quantity", Test::kPositive, " Quantity ", Shown::kAsStored},
    {"ebay_listing_type", Test::kNotBlank, " Listing type ", Shown::kAsStored},
    {"ebay_listing_duration", Test::kNotBlank, " Listing duration ", Shown::kAsStored},
    {"ebay_sku", Test::kPresentNotBlank, " SKU ", Shown::kAsStored},
    {"ebay_item_id", Test::kPresentNotBlank, " eBay item ID ", Shown::kAsStored},
    {"ebay_country", Test::kNotBlank, " Country ", Shown::kAsStored},
    {"ebay_currency", Test::kNotBlank, " Currency ", Shown::kAsStored},
    {"ebay_location", Test::kNotBlank, " Location ", Shown::kAsStored},
    {"ebay_postal_code", Test::kNotBlank, " Postal code ", Shown::kAsStored},
    {"ebay_dispatch_time_max", Test::kPositive, " Dispatch time ", Shown::kAsStored},
    {"ebay_shipping_type", Test::kNotBlank, " Shipping type ", Shown::kAsStored},
    {"ebay_shipping_service", Test::kNotBlank, " Shipping service ", Shown::kAsStored},
    {"ebay_shipping_services_json", Test::kListNotEmpty, " Shipping services ", Shown::kUnderscoresAsSpaces},
    {"ebay_shipping_cost", Test::kPositive, " Shipping cost ", Shown::kTwoDecimals},
    {"ebay_shipping_additional_cost", Test::kPositive, " Additional shipping cost ", Shown::kTwoDecimals},
    {"ebay_shipping_free", Test::kPositive, " Free shipping yes ", Shown::kNothing},
    {"ebay_shipping_package", Test::kPresentNotBlank, " Shipping package ", Shown::kAsStored},
    {"ebay_package_weight_major", Test::kNotNull, " Package weight ", Shown::kAsStored},
    {"ebay_package_weight_minor", Test::kNotNull, " Package weight ", Shown::kAsStored},
    {"ebay_package_length", Test::kNotNull, " Package length ", Shown::kAsStored},
    {"ebay_package_width", Test::kNotNull, " Package width ", Shown::kAsStored},
    {"ebay_package_depth", Test::kNotNull, " Package depth ", Shown::kAsStored},
    {"ebay_returns_accepted_option", Test::kNotBlank, " Returns accepted ", Shown::kUnderscoresAsSpaces},
    {"ebay_returns_within_option", Test::kNotBlank, " Returns within ", Shown::kUnderscoresAsSpaces},
    {"ebay_refund_option", Test::kNotBlank, " Refund option ", Shown::kUnderscoresAsSpaces},
    {"ebay_shipping_cost_paid_by_option", Test::kNotBlank, " Return shipping paid by ", Shown::kUnderscoresAsSpaces},
    {"ebay_return_description", Test::kPresentNotBlank, " Return description ", Shown::kAsStored},
    {"ebay_payment_methods_json", Test::kListNotEmpty, " Payment methods ", Shown::kUnderscoresAsSpaces},
    {"ebay_paypal_email", Test::kPresentNotBlank, " PayPal email ", Shown::kAsStored},
    {"ebay_buy_it_now_price", Test::kNotNull, " Buy It Now price ", Shown::kTwoDecimals},
    {"ebay_reserve_price", Test::kNotNull, " Reserve price ", Shown::kTwoDecimals},
    {"ebay_marketplace_id", Test::kNotBlank, " Marketplace ", Shown::kUnderscoresAsSpaces},
    {"ebay_site_id", Test::kPositive, " Site ", Shown::kAsStored},
    {"ebay_best_offer_enabled", Test::kPositive, " Best offer enabled yes ", Shown::kNothing},
    {"ebay_promotion_general_enabled", Test::kPositive, " General promotion enabled ", Shown::kGeneralPromotion},
    {"ebay_promotion_general_campaign_id", Test::kPresentNotBlank, " General promotion campaign ", Shown::kAsStored},
    {"ebay_promotion_general_ad_id", Test::kPresentNotBlank, " General promotion ad ", Shown::kAsStored},
    {"ebay_promotion_priority_enabled", Test::kPositive, " Priority promotion enabled budget ",
     Shown::kPriorityPromotion},
    {"ebay_promotion_priority_campaign_id", Test::kPresentNotBlank, " Priority promotion campaign ", Shown::kAsStored},
    {"ebay_promotion_priority_ad_id", Test::kPresentNotBlank, " Priority promotion ad ", Shown::kAsStored},
}};

// SQL for the WHEN part, without parentheses, since CASE WHEN ... THEN already delimits it.
std::string condition_sql(std::string_view a, const Segment& s) {
  switch (s.test) {
    case Test::kNotBlank:
    case Test::kPresentNotBlank:
      return fmt::format("trim({}.{}) <> ''", a, s.column);
    case Test::kPositive:
      return fmt::format("{}.{} > 0", a, s.column);
    case Test::kNotNull:
      return fmt::format("{}.{} IS NOT NULL", a, s.column);
    case Test::kListNotEmpty:
      return fmt::format("trim({0}.{1}) <> '' AND trim({0}.{1}) <> '[]'", a, s.column);
  }
  // Reached only by a value outside the enum; a new Test needs its own case, as an empty condition
  // would make the CASE invalid SQL.
  return {};
}

// SQL to append straight after the quoted label, so each non-empty result begins with the ||
// operator. Price 12.5 under alias "new" gives " || printf('%.2f', new.price)", which yields
// 12.50.
std::string value_sql(std::string_view a, const Segment& s) {
  switch (s.shown) {
    case Shown::kAsStored:
      return fmt::format(" || {}.{}", a, s.column);
    case Shown::kTwoDecimals:
      return fmt::format(" || printf('%.2f', {}.{})", a, s.column);
    case Shown::kUnderscoresAsSpaces:
      return fmt::format(" || replace({}.{}, '_', ' ')", a, s.column);
    case Shown::kNothing:
      return {};
    case Shown::kGeneralPromotion:
      return fmt::format(
          " || printf('%.2f', {0}.ebay_promotion_general_rate) || ' ' || "
          "replace({0}.ebay_promotion_general_ad_rate_strategy, '_', ' ')",
          a);
    // A budget of 10 and a max CPC of 0.5 read "10.00 max CPC 0.50" after the label.
    case Shown::kPriorityPromotion:
      return fmt::format(
          " || printf('%.2f', {0}.ebay_promotion_priority_daily_budget) || ' max CPC ' || "
          "printf('%.2f', {0}.ebay_promotion_priority_max_cpc)",
          a);
  }
  return {};
}

}  // namespace

// Each column is coalesced because || with a NULL operand gives NULL, and one unset column would
// otherwise wipe out the other two.
std::string listing_search_category_sql(std::string_view alias) {
  return fmt::format(
      "trim(coalesce({0}.category_name, '') || ' ' || coalesce({0}.category_path, '') || ' ' || "
      "coalesce({0}.category_id, ''))",
      alias);
}

// Chains one CASE per segment with ||. A listing with condition "New", price 12.5 and nothing else
// that passes its test gives " Condition New Price 12.50", and the outer trim drops the leading
// space. Editing a segment changes the trigger text, so the triggers are replaced, but the refill
// runs only when the table is new or its column names differ.
std::string listing_search_details_sql(std::string_view alias) {
  std::string out = "trim(";
  bool first = true;
  for (const Segment& s : kDetailSegments) {
    out += first ? "\n    " : "\n    || ";
    first = false;
    // ELSE '' is needed: a CASE without it gives NULL for a skipped segment, and that would turn
    // the whole chain NULL.
    out += fmt::format("CASE WHEN {} THEN '{}'{} ELSE '' END", condition_sql(alias, s), s.label, value_sql(alias, s));
  }
  out += "\n  )";
  return out;
}

std::string listing_search_item_specifics_sql(std::string_view alias) {
  // The doubled braces are fmt's escape and come out as '{}', the empty JSON object, which counts
  // as no specifics, like blank or NULL text.
  return fmt::format(
      "CASE WHEN trim({0}.item_specifics_json) <> '' AND trim({0}.item_specifics_json) <> '{{}}' "
      "THEN ' Item specifics ' || replace({0}.item_specifics_json, '_', ' ') ELSE '' END",
      alias);
}

}  // namespace kerbonix::db::schema
