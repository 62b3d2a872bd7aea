#pragma once
// eBay's Metadata API reply for a category's policies, of which the program
// reads only which product identifiers (UPC, EAN, ISBN) the category requires
// or enables; and the two name-list helpers of the merge into a category's
// item-specific names. Texts are held as eBay sent them; only read.

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "records/fields.hpp"

namespace kerbonix::ebay::api {

// Seven separate texts, not three with aliases: eBay may send both the older
// `…Enabled` word and the newer `…Support` one, and the newer wins.
struct MetadataCategoryPolicy {
  std::optional<std::string> categoryId;
  std::optional<std::string> UPCEnabled;
  std::optional<std::string> upcSupport;
  std::optional<std::string> EANEnabled;
  std::optional<std::string> eanSupport;
  std::optional<std::string> ISBNEnabled;
  std::optional<std::string> isbnSupport;
};

struct MetadataCategoryPolicyResponse {
  std::vector<MetadataCategoryPolicy> categoryPolicies;
};

// The whole reply body: exactly one JSON value, only white space after it.
Result<MetadataCategoryPolicyResponse> parse_category_policy_response(std::string_view body);

// Identifier names ("UPC", "EAN", "ISBN") the category requires and enables,
// each list in ascending order of the lowercase names.
struct CategoryIdentifierNames {
  std::vector<std::string> required;
  std::vector<std::string> enabled;
};

// From the policy of `category_id` (both trimmed), else the reply's first one.
CategoryIdentifierNames category_identifier_names(const MetadataCategoryPolicyResponse& reply,
                                                  std::string_view category_id);

// Drops every entry that, trimmed, equals `name` with ASCII letters compared
// without regard to case; `name` is compared as passed. Order is kept.
void remove_name_ignoring_ascii_case(std::vector<std::string>& names, std::string_view name);

// Drops every entry whose full Unicode lowercase form (untrimmed) is in
// `lowercase_names`. Order is kept.
void remove_names_in_lowercase_set(std::vector<std::string>& names, const std::set<std::string>& lowercase_names);

}  // namespace kerbonix::ebay::api

template <>
inline constexpr auto kerbonix::records::kFields<kerbonix::ebay::api::MetadataCategoryPolicy> = records::fields(
    "MetadataCategoryPolicy", records::field("categoryId", &ebay::api::MetadataCategoryPolicy::categoryId),
    records::field("UPCEnabled", &ebay::api::MetadataCategoryPolicy::UPCEnabled),
    records::field("upcSupport", &ebay::api::MetadataCategoryPolicy::upcSupport),
    records::field("EANEnabled", &ebay::api::MetadataCategoryPolicy::EANEnabled),
    records::field("eanSupport", &ebay::api::MetadataCategoryPolicy::eanSupport),
    records::field("ISBNEnabled", &ebay::api::MetadataCategoryPolicy::ISBNEnabled),
    records::field("isbnSupport", &ebay::api::MetadataCategoryPolicy::isbnSupport));

template <>
inline constexpr auto kerbonix::records::kFields<kerbonix::ebay::api::MetadataCategoryPolicyResponse> =
    records::fields("MetadataCategoryPolicyResponse",
                    records::field("categoryPolicies", &ebay::api::MetadataCategoryPolicyResponse::categoryPolicies,
                                   records::default_value));
