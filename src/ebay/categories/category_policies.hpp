#pragma once
// Which product identifiers (UPC, EAN, ISBN) an eBay category requires or
// accepts, asked of eBay's Metadata category policies, and how those names
// join a category's required and optional item-specific names. Beside each
// stored requirements record a marker row says when that was last done.

#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "db/sqlite.hpp"
#include "ebay/api/metadata_policy_records.hpp"
#include "ebay/api/proxy_context.hpp"
#include "item_specifics/category_requirements.hpp"
#include "services/http_client.hpp"

namespace kerbonix::ebay::categories {

inline constexpr std::string_view kCategoryPoliciesLabel = "Metadata API get_category_policies";

// The policy of the category (ids trimmed, sent without any check) from the
// application-scope proxy. A 204 answer names no identifiers.
Result<api::CategoryIdentifierNames> fetch_ebay_category_policies(std::string_view category_id,
                                                                  std::string_view marketplace_id,
                                                                  const api::EbayProxyContext& context,
                                                                  const services::HttpClient& client);

// Appends the trimmed name unless it is blank or a listed name equals it once
// both are trimmed and compared ignoring ASCII case.
void push_name_unique_ignoring_case(std::vector<std::string>& names, std::string_view name);

// Required identifiers leave the optional names and join the required ones;
// enabled ones join the optional names unless already required. Both lists
// are then sorted case-insensitively, cleared of repeats (trimmed, ASCII case
// ignored), and optional names that are also required are dropped, whatever
// `identifiers` held.
void merge_identifier_specifics(std::vector<std::string>& required, std::vector<std::string>& optional,
                                const api::CategoryIdentifierNames& identifiers);

// Fetches the policy for the record's trimmed category and marketplace and
// merges it into the record's name lists. False, with the record unchanged,
// when either id is blank, no proxy context can be had or the request fails.
bool add_product_identifier_specifics(db::Pool& pool, item_specifics::EbayCategoryRequirements& requirements);

// The marker's key: the requirements key and "_product_identifier_specifics_updated_at".
std::string product_identifier_specifics_key(std::string_view requirements_key);
// Writes the current time under the marker's key.
Result<void> write_product_identifier_specifics_timestamp(db::Pool& pool, std::string_view requirements_key);
// Merged: the marker is renewed; not merged: it is deleted.
Result<void> mark_product_identifier_specifics(db::Pool& pool, std::string_view requirements_key, bool merged);

}  // namespace kerbonix::ebay::categories
