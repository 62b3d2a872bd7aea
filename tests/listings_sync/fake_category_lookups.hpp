/*
 * Gives back whatever result a test has stored, without looking at the arguments, and keeps a copy
 * of them. Both answers start as failures, so an untouched object behaves like a lost connection.
 * A call is recorded before its answer is returned, so failed lookups show up in the lists too.
 */
#pragma once
// Scripted category answers for validation and conforming, with a record of
// what was asked.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "listings/category_lookups.hpp"

namespace kerbonix::testing {

class FakeCategoryLookups final : public listings::EbayCategoryLookups {
 public:
  struct ConditionsCall {
    std::optional<std::int64_t> site_id;
    std::string category_id;
    std::optional<std::string> marketplace_id;
    bool force_refresh = false;
  };
  struct RequirementsCall {
    std::string category_id;
    std::int64_t site_id = 0;
    std::optional<std::string> marketplace_id;
  };

  // An answer stays in place for repeated calls until the test assigns another.
  Result<ebay::api::EbayCategoryConditionPolicy> conditions = fail("no connection to eBay");
  Result<listings::CategoryRequirementsSummary> requirements = fail("no connection to eBay");
  std::vector<ConditionsCall> conditions_calls;
  std::vector<RequirementsCall> requirements_calls;

  Result<ebay::api::EbayCategoryConditionPolicy> category_conditions(std::optional<std::int64_t> site_id,
                                                                    std::string_view category_id,
                                                                    const std::optional<std::string>& marketplace_id,
                                                                    bool force_refresh) override {
    // The category id is copied into a string because a view could outlive the caller's text by
    // the time the test reads the record.
    conditions_calls.push_back({site_id, std::string(category_id), marketplace_id, force_refresh});
    return conditions;
  }

  Result<listings::CategoryRequirementsSummary> category_requirements(
      std::string_view category_id, std::int64_t site_id, const std::optional<std::string>& marketplace_id) override {
    requirements_calls.push_back({std::string(category_id), site_id, marketplace_id});
    return requirements;
  }
};

}  // namespace kerbonix::testing
