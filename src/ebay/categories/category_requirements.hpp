#pragma once
// The item-specific requirements of one eBay category: which aspects it has,
// which are required, which values they take, and which product identifiers
// it asks for. Answered from the settings cache (a week), else from the
// cloud's own category cache, else built from eBay's Taxonomy aspects and
// Metadata category policies; every record that came from the cloud or eBay
// is stored under the key of its own tree identity.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "db/sqlite.hpp"
#include "ebay/api/taxonomy_records.hpp"
#include "ebay/categories/cache_pairs.hpp"
#include "item_specifics/category_requirements.hpp"

namespace kerbonix::ebay::categories {

inline constexpr std::string_view kCategoryRequirementsKeyPrefix = "ebay_category_requirements_v8_";
inline constexpr std::string_view kCategoryDetailsUnavailableNote = "eBay category details are unavailable: ";
inline constexpr std::string_view kItemSpecificsUnavailableNote = "eBay item specifics are unavailable: ";
inline constexpr std::string_view kItemAspectsLabel = "Taxonomy API get_item_aspects_for_category";

// "ebay_category_requirements_v8_<env>_<marketplace>_<site>_<tree>_<version>_<category>"
// with the version trimmed, or "unversioned" when absent or blank; the other
// parts as given.
CacheKeys build_category_requirements_cache_keys(std::string_view environment, std::string_view marketplace_id,
                                                 std::int64_t site_id, std::string_view category_tree_id,
                                                 const std::optional<std::string>& category_tree_version,
                                                 std::string_view category_id);

// The keys a record is stored under: its trimmed category, marketplace and
// tree ids (none when one is blank), its site and its resolved tree's version.
std::optional<CacheKeys> category_requirements_cache_keys_for_record(
    std::string_view environment, const item_specifics::EbayCategoryRequirements& requirements);

// The cached record while its time is under 7 days old; none when forced, when
// a row is missing, stale or its value does not decode (reported on standard
// error). A failed read is the answer.
Result<std::optional<item_specifics::EbayCategoryRequirements>> read_cached_category_requirements(db::Pool& pool,
                                                                                                  const CacheKeys& keys,
                                                                                                  bool force_refresh);

// The record's JSON, then the current time; the time is not written after a
// failed value write.
Result<void> write_cached_category_requirements(db::Pool& pool, const CacheKeys& keys,
                                                const item_specifics::EbayCategoryRequirements& requirements);

// A record without aspects or names whose only note says why.
item_specifics::EbayCategoryRequirements unavailable_category_requirements(
    std::string_view category_id, std::int64_t site_id, std::string_view marketplace_id,
    std::optional<item_specifics::ResolvedEbayCategoryTree> tree, std::string note);

// One aspect of the Taxonomy reply; none when its name is absent or blank.
std::optional<item_specifics::EbayCategoryAspect> build_category_aspect(const api::TaxonomyAspect& aspect);

// The aspects in reply order (not de-duplicated) and their names in the
// required or optional list, each list in byte order without repeats.
void add_taxonomy_aspects(item_specifics::EbayCategoryRequirements& requirements,
                          const api::TaxonomyAspectsResponse& reply);

// The requirements of the category (trimmed; blank fails with "Category ID is
// required."). Without a site id, `ebay_default_site_id` (0 when missing or
// not a number); without a non-blank marketplace id, `ebay_default_marketplace_id`
// as stored, or EBAY_US when it has no row. A failed cloud step falls through to
// eBay; a failed tree resolution or Taxonomy request answers a record whose only
// note says so (never stored). A blocking call.
Result<item_specifics::EbayCategoryRequirements> get_ebay_category_requirements(
    db::Pool& pool, std::string_view category_id, std::optional<std::int64_t> site_id,
    const std::optional<std::string>& marketplace_id, bool force_refresh);

}  // namespace kerbonix::ebay::categories
