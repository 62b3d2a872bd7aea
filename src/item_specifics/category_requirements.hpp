#pragma once
// What a listing in one eBay category must and may carry: the names of its
// required and optional item specifics and, per aspect, its allowed values and
// rules. The requirements command caches this record as compact JSON in the
// settings; the category aspect index and Auto Fill read it back.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "records/fields.hpp"

namespace kerbonix::item_specifics {

// Which category tree of which marketplace holds the category.
struct ResolvedEbayCategoryTree {
  std::string category_id;
  std::string category_tree_id;
  std::optional<std::string> category_tree_version;
  std::string marketplace_id;
  std::int64_t site_id = 0;
  std::string source;
  double confidence = 0;
  std::optional<std::string> mapped_from_category_id;
};

// A marketplace's default category tree as eBay's Taxonomy API named it,
// cached in the settings for a week.
struct TaxonomyCategoryTreeIdentity {
  std::string category_tree_id;  // trimmed, never empty
  std::optional<std::string> category_tree_version;  // trimmed; absent when eBay gave none or a blank one

  friend bool operator==(const TaxonomyCategoryTreeIdentity&, const TaxonomyCategoryTreeIdentity&) = default;
};

// A value of the owning aspect that applies only with certain values of another.
struct EbayCategoryAspectValueConstraint {
  std::string value;
  std::string depends_on;
  std::vector<std::string> values;
};

struct EbayCategoryAspect {
  std::string name;
  bool required = false;
  std::vector<std::string> values;  // empty: no list is known
  std::vector<EbayCategoryAspectValueConstraint> value_constraints;
  bool allows_multiple = false;
  bool allows_custom_value = false;
};

struct EbayCategoryRequirements {
  std::string category_id;
  std::int64_t site_id = 0;
  std::string marketplace_id;  // empty: read for no particular marketplace
  std::string category_tree_id;
  std::optional<ResolvedEbayCategoryTree> resolved_category_tree;
  std::vector<std::string> notes;
  std::vector<std::string> optional_specifics;
  std::vector<std::string> required_specifics;
  std::vector<EbayCategoryAspect> aspects;
};

// Exactly one JSON value (object or positional array form); only white space
// may follow it.
Result<EbayCategoryRequirements> parse_ebay_category_requirements(std::string_view text);
// The same reading of a reply body as received (the cloud's requirements
// answer): bytes that are not UTF-8 JSON fail like any other bad text, and
// only spaces, tabs, line feeds and carriage returns may follow the value.
Result<EbayCategoryRequirements> parse_ebay_category_requirements_bytes(std::string_view body);

// Compact JSON, every key in declared order (absent optionals as null): the
// form the cache holds and the aspect index fingerprints.
std::string serialize_ebay_category_requirements(const EbayCategoryRequirements& requirements);

// The cached identity's settings text: exactly one JSON value, only white
// space after it; written compact with the version null when absent.
Result<TaxonomyCategoryTreeIdentity> parse_taxonomy_category_tree_identity(std::string_view text);
std::string serialize_taxonomy_category_tree_identity(const TaxonomyCategoryTreeIdentity& identity);

}  // namespace kerbonix::item_specifics

namespace kerbonix::records {

template <>
inline constexpr auto kFields<item_specifics::ResolvedEbayCategoryTree> =
    fields("ResolvedEbayCategoryTree", field("category_id", &item_specifics::ResolvedEbayCategoryTree::category_id),
           field("category_tree_id", &item_specifics::ResolvedEbayCategoryTree::category_tree_id),
           field("category_tree_version", &item_specifics::ResolvedEbayCategoryTree::category_tree_version,
                 default_value),
           field("marketplace_id", &item_specifics::ResolvedEbayCategoryTree::marketplace_id),
           field("site_id", &item_specifics::ResolvedEbayCategoryTree::site_id),
           field("source", &item_specifics::ResolvedEbayCategoryTree::source),
           field("confidence", &item_specifics::ResolvedEbayCategoryTree::confidence),
           field("mapped_from_category_id", &item_specifics::ResolvedEbayCategoryTree::mapped_from_category_id,
                 default_value));

template <>
inline constexpr auto kFields<item_specifics::TaxonomyCategoryTreeIdentity> = fields(
    "TaxonomyCategoryTreeIdentity",
    field("category_tree_id", &item_specifics::TaxonomyCategoryTreeIdentity::category_tree_id),
    field("category_tree_version", &item_specifics::TaxonomyCategoryTreeIdentity::category_tree_version,
          default_value));

template <>
inline constexpr auto kFields<item_specifics::EbayCategoryAspectValueConstraint> = fields(
    "EbayCategoryAspectValueConstraint", field("value", &item_specifics::EbayCategoryAspectValueConstraint::value),
    field("depends_on", &item_specifics::EbayCategoryAspectValueConstraint::depends_on),
    field("values", &item_specifics::EbayCategoryAspectValueConstraint::values, default_value));

template <>
inline constexpr auto kFields<item_specifics::EbayCategoryAspect> =
    fields("EbayCategoryAspect", field("name", &item_specifics::EbayCategoryAspect::name),
           field("required", &item_specifics::EbayCategoryAspect::required),
           field("values", &item_specifics::EbayCategoryAspect::values, default_value),
           field("value_constraints", &item_specifics::EbayCategoryAspect::value_constraints, default_value),
           field("allows_multiple", &item_specifics::EbayCategoryAspect::allows_multiple, default_value),
           field("allows_custom_value", &item_specifics::EbayCategoryAspect::allows_custom_value, default_value));

template <>
inline constexpr auto kFields<item_specifics::EbayCategoryRequirements> =
    fields("EbayCategoryRequirements", field("category_id", &item_specifics::EbayCategoryRequirements::category_id),
           field("site_id", &item_specifics::EbayCategoryRequirements::site_id),
           field("marketplace_id", &item_specifics::EbayCategoryRequirements::marketplace_id, default_value),
           field("category_tree_id", &item_specifics::EbayCategoryRequirements::category_tree_id, default_value),
           field("resolved_category_tree", &item_specifics::EbayCategoryRequirements::resolved_category_tree,
                 default_value),
           field("notes", &item_specifics::EbayCategoryRequirements::notes, default_value),
           field("optional_specifics", &item_specifics::EbayCategoryRequirements::optional_specifics, default_value),
           field("required_specifics", &item_specifics::EbayCategoryRequirements::required_specifics),
           field("aspects", &item_specifics::EbayCategoryRequirements::aspects, default_value));

}  // namespace kerbonix::records
