/*
 * Declares plain structs for four Taxonomy replies and, after the namespace, one field table per
 * struct that ties each JSON key to the member taking its value. Decoding starts at a response
 * struct and descends through the tables of the types nested in it, so a struct and its table must
 * change together. An optional member keeps a missing value apart from an empty one, while
 * default_value in a table marks a list whose absence simply means empty.
 */
#pragma once
// eBay Taxonomy API replies, held exactly as eBay sent them: camelCase keys
// matched exactly, texts untrimmed, lists in eBay's order. Fields in declared
// order; the same order is the array form's. Only the expired categories are
// written back (the settings cache of `get_expired_categories`), in eBay's keys.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "records/fields.hpp"

namespace kerbonix::ebay::api {

// ---- get_item_aspects_for_category ----

// The values of another aspect with which a value applies.
struct TaxonomyAspectValueConstraint {
  // A constraint sent without this name still decodes; whoever applies it must then cope with
  // values that belong to no named aspect.
  std::optional<std::string> applicableForLocalizedAspectName;
  std::vector<std::string> applicableForLocalizedAspectValues;
};

// One value offered for an aspect, with the conditions that tie it to values of other aspects.
struct TaxonomyAspectValue {
  std::optional<std::string> localizedValue;
  std::vector<TaxonomyAspectValueConstraint> valueConstraints;  // empty: always applies
};

// Every rule is optional, so a reader can tell one that eBay did not send from one sent as false
// or as an empty text.
struct TaxonomyAspectConstraint {
  // Three states: a bare truth test on the optional only asks whether the key was sent, so a sent
  // false passes it. Read the value itself.
  std::optional<bool> aspectRequired;
  std::optional<std::string> aspectMode;
  std::optional<std::string> itemToAspectCardinality;
  std::optional<std::string> aspectUsage;  // consulted only without a cardinality
};

struct TaxonomyAspect {
  std::optional<std::string> localizedAspectName;
  std::optional<TaxonomyAspectConstraint> aspectConstraint;
  // Unlike valueConstraints this list has no default_value: an absent list stays nullopt and
  // differs from one sent empty.
  std::optional<std::vector<TaxonomyAspectValue>> aspectValues;
};

struct TaxonomyAspectsResponse {
  std::vector<TaxonomyAspect> aspects;  // required: a reply without it is no answer
};

// ---- get_category_suggestions ----

struct TaxonomyCategoryRef {
  // Both texts are required, so a suggestion whose category lacks either one fails the decoding of
  // the reply that holds it.
  std::string categoryId;
  std::string categoryName;
};

// Unlike the suggested category, an ancestor may lack either text.
struct TaxonomyCategoryAncestor {
  std::optional<std::string> categoryId;
  std::optional<std::string> categoryName;
};

struct TaxonomyCategorySuggestion {
  TaxonomyCategoryRef category;
  // Check for a value before walking it: a suggestion may come without any ancestor list.
  std::optional<std::vector<TaxonomyCategoryAncestor>> categoryTreeNodeAncestors;
  // Not in the reply (no key, no array element): the suggestion request sets
  // the tree it asked, so that each suggestion carries its tree.
  std::optional<std::string> category_tree_id;
};

struct TaxonomyCategorySuggestionResponse {
  // Nullopt when the key is absent, so a reply without suggestions still decodes and the reader
  // has to handle both that and an empty list.
  std::optional<std::vector<TaxonomyCategorySuggestion>> categorySuggestions;
};

// ---- get_expired_categories ----

struct TaxonomyExpiredCategory {
  // The expired category's id; toCategoryId is the one that takes its place. Both are required in
  // each entry.
  std::string fromCategoryId;
  std::string toCategoryId;

  // Compares both ids as exact text. Nothing is trimmed on decoding, so "123" and "123 " are
  // different.
  friend bool operator==(const TaxonomyExpiredCategory&, const TaxonomyExpiredCategory&) = default;
};

struct TaxonomyExpiredCategoriesResponse {
  std::vector<TaxonomyExpiredCategory> expiredCategories;  // absent: none
};

// ---- get_default_category_tree_id ----

struct TaxonomyDefaultCategoryTreeIdResponse {
  // An id held as text, not as a number; it is required, while the version below may be missing.
  std::string categoryTreeId;
  std::optional<std::string> categoryTreeVersion;
};

// Whole reply bodies: exactly one JSON value, only white space after it
// ("trailing characters" otherwise).
Result<TaxonomyAspectsResponse> parse_taxonomy_aspects_response(std::string_view body);
// The body {} succeeds here with an empty list, because the table gives expiredCategories a
// default.
Result<TaxonomyExpiredCategoriesResponse> parse_taxonomy_expired_categories_response(std::string_view body);
// The body {} fails here, because categoryTreeId has no default; {"categoryTreeId":"0"} succeeds
// with no version.
Result<TaxonomyDefaultCategoryTreeIdResponse> parse_default_category_tree_id_response(std::string_view body);

}  // namespace kerbonix::ebay::api

// The tables stand at global scope because a specialisation must be declared in a namespace that
// encloses kerbonix::records, which kerbonix::ebay::api does not. They have to be seen before the
// first decode of their type. Names after kFields are looked up as if inside kerbonix::records,
// hence the shorter ebay::api there.
template <>
inline constexpr auto kerbonix::records::kFields<kerbonix::ebay::api::TaxonomyAspectValueConstraint> =
    records::fields("TaxonomyAspectValueConstraint",
                    records::field("applicableForLocalizedAspectName",
                                   &ebay::api::TaxonomyAspectValueConstraint::applicableForLocalizedAspectName),
                    records::field("applicableForLocalizedAspectValues",
                                   &ebay::api::TaxonomyAspectValueConstraint::applicableForLocalizedAspectValues,
                                   records::default_value));

// Refers to the constraint type, whose own table above decodes each element of the list.
template <>
inline constexpr auto kerbonix::records::kFields<kerbonix::ebay::api::TaxonomyAspectValue> = records::fields(
    "TaxonomyAspectValue", records::field("localizedValue", &ebay::api::TaxonomyAspectValue::localizedValue),
    records::field("valueConstraints", &ebay::api::TaxonomyAspectValue::valueConstraints, records::default_value));

// In the array form position 0 is aspectRequired and position 3 aspectUsage. The last three are
// all texts, so swapping two entries would compile and silently exchange their values.
template <>
inline constexpr auto kerbonix::records::kFields<kerbonix::ebay::api::TaxonomyAspectConstraint> = records::fields(
    "TaxonomyAspectConstraint",
    records::field("aspectRequired", &ebay::api::TaxonomyAspectConstraint::aspectRequired),
    records::field("aspectMode", &ebay::api::TaxonomyAspectConstraint::aspectMode),
    records::field("itemToAspectCardinality", &ebay::api::TaxonomyAspectConstraint::itemToAspectCardinality),
    records::field("aspectUsage", &ebay::api::TaxonomyAspectConstraint::aspectUsage));

template <>
inline constexpr auto kerbonix::records::kFields<kerbonix::ebay::api::TaxonomyAspect> = records::fields(
    "TaxonomyAspect", records::field("localizedAspectName", &ebay::api::TaxonomyAspect::localizedAspectName),
    records::field("aspectConstraint", &ebay::api::TaxonomyAspect::aspectConstraint),
    records::field("aspectValues", &ebay::api::TaxonomyAspect::aspectValues));

// No default_value here, in contrast to the expired categories: that is what makes the list
// required.
template <>
inline constexpr auto kerbonix::records::kFields<kerbonix::ebay::api::TaxonomyAspectsResponse> =
    records::fields("TaxonomyAspectsResponse",
                    records::field("aspects", &ebay::api::TaxonomyAspectsResponse::aspects));

template <>
inline constexpr auto kerbonix::records::kFields<kerbonix::ebay::api::TaxonomyCategoryRef> = records::fields(
    "TaxonomyCategoryRef", records::field("categoryId", &ebay::api::TaxonomyCategoryRef::categoryId),
    records::field("categoryName", &ebay::api::TaxonomyCategoryRef::categoryName));

template <>
inline constexpr auto kerbonix::records::kFields<kerbonix::ebay::api::TaxonomyCategoryAncestor> = records::fields(
    "TaxonomyCategoryAncestor", records::field("categoryId", &ebay::api::TaxonomyCategoryAncestor::categoryId),
    records::field("categoryName", &ebay::api::TaxonomyCategoryAncestor::categoryName));

// The struct has three members but the table two. An entry for category_tree_id would make the
// decoder look in the reply for a value that the request fills in.
template <>
inline constexpr auto kerbonix::records::kFields<kerbonix::ebay::api::TaxonomyCategorySuggestion> =
    records::fields("TaxonomyCategorySuggestion",
                    records::field("category", &ebay::api::TaxonomyCategorySuggestion::category),
                    records::field("categoryTreeNodeAncestors",
                                   &ebay::api::TaxonomyCategorySuggestion::categoryTreeNodeAncestors));

template <>
inline constexpr auto kerbonix::records::kFields<kerbonix::ebay::api::TaxonomyCategorySuggestionResponse> =
    records::fields("TaxonomyCategorySuggestionResponse",
                    records::field("categorySuggestions",
                                   &ebay::api::TaxonomyCategorySuggestionResponse::categorySuggestions));

// These keys name the fields in eBay's reply and in the cached copy alike, so changing one alters
// what is stored as well as what is read.
template <>
inline constexpr auto kerbonix::records::kFields<kerbonix::ebay::api::TaxonomyExpiredCategory> = records::fields(
    "TaxonomyExpiredCategory", records::field("fromCategoryId", &ebay::api::TaxonomyExpiredCategory::fromCategoryId),
    records::field("toCategoryId", &ebay::api::TaxonomyExpiredCategory::toCategoryId));

// The default lets a reply without the list count as one with no expired categories.
template <>
inline constexpr auto kerbonix::records::kFields<kerbonix::ebay::api::TaxonomyExpiredCategoriesResponse> =
    records::fields("TaxonomyExpiredCategoriesResponse",
                    records::field("expiredCategories", &ebay::api::TaxonomyExpiredCategoriesResponse::expiredCategories,
                                   records::default_value));

template <>
inline constexpr auto kerbonix::records::kFields<kerbonix::ebay::api::TaxonomyDefaultCategoryTreeIdResponse> =
    records::fields(
        "TaxonomyDefaultCategoryTreeIdResponse",
        records::field("categoryTreeId", &ebay::api::TaxonomyDefaultCategoryTreeIdResponse::categoryTreeId),
        records::field("categoryTreeVersion", &ebay::api::TaxonomyDefaultCategoryTreeIdResponse::categoryTreeVersion));
