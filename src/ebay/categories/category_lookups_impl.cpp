#include "ebay/categories/category_lookups_impl.hpp"

#include <utility>

#include "ebay/categories/category_requirements.hpp"
#include "ebay/categories/condition_policies.hpp"
#include "item_specifics/aspect_name_index.hpp"

namespace kerbonix::ebay::categories {

listings::CategoryRequirementsSummary summarize_category_requirements(
    const item_specifics::EbayCategoryRequirements& requirements) {
  listings::CategoryRequirementsSummary summary;
  summary.category_id = requirements.category_id;
  summary.marketplace_id = requirements.marketplace_id;
  summary.site_id = requirements.site_id;
  summary.category_tree_id = requirements.category_tree_id;
  summary.has_resolved_category_tree = requirements.resolved_category_tree.has_value();
  for (auto& [key, aspect] : item_specifics::index_item_aspect_names(requirements)) {
    summary.aspect_lookup.emplace(key, std::pair{std::move(aspect.name), aspect.allows_multiple});
  }
  return summary;
}

Result<api::EbayCategoryConditionPolicy> CategoryCacheLookups::category_conditions(
    std::optional<std::int64_t> site_id, std::string_view category_id, const std::optional<std::string>& marketplace_id,
    bool force_refresh) {
  return get_ebay_category_conditions(pool_, category_id, site_id, marketplace_id, force_refresh);
}

Result<listings::CategoryRequirementsSummary> CategoryCacheLookups::category_requirements(
    std::string_view category_id, std::int64_t site_id, const std::optional<std::string>& marketplace_id) {
  for (const Asked& asked : answered_) {
    if (asked.category_id == category_id && asked.site_id == site_id && asked.marketplace_id == marketplace_id) {
      return asked.summary;
    }
  }
  const auto requirements = TRY(get_ebay_category_requirements(pool_, category_id, site_id, marketplace_id, false));
  answered_.push_back(
      {std::string(category_id), site_id, marketplace_id, summarize_category_requirements(requirements)});
  return answered_.back().summary;
}

}  // namespace kerbonix::ebay::categories
