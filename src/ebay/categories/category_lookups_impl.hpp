#pragma once
// The listings engine's category lookups over this module's own caches and
// eBay calls: the condition policy and the requirements of a category.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/sqlite.hpp"
#include "item_specifics/category_requirements.hpp"
#include "listings/category_lookups.hpp"

namespace kerbonix::ebay::categories {

// The parts conforming reads, with the aspect lookup of the whole record.
listings::CategoryRequirementsSummary summarize_category_requirements(
    const item_specifics::EbayCategoryRequirements& requirements);

// Made for one operation (a revise asks for the same category more than once):
// it keeps the requirements it answered, so the cloud is asked once per
// category, site and marketplace while it lives.
class CategoryCacheLookups final : public listings::EbayCategoryLookups {
 public:
  explicit CategoryCacheLookups(db::Pool& pool) : pool_(pool) {}

  Result<api::EbayCategoryConditionPolicy> category_conditions(std::optional<std::int64_t> site_id,
                                                               std::string_view category_id,
                                                               const std::optional<std::string>& marketplace_id,
                                                               bool force_refresh) override;
  Result<listings::CategoryRequirementsSummary> category_requirements(
      std::string_view category_id, std::int64_t site_id, const std::optional<std::string>& marketplace_id) override;

 private:
  struct Asked {
    std::string category_id;
    std::int64_t site_id = 0;
    std::optional<std::string> marketplace_id;
    listings::CategoryRequirementsSummary summary;
  };
  db::Pool& pool_;
  std::vector<Asked> answered_;
};

}  // namespace kerbonix::ebay::categories
