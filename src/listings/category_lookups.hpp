#pragma once
// What validation and category conforming ask of the eBay category data: the
// category's condition policy and the parts of its requirements record they
// read. The category cache module provides the implementation (it owns the
// caches and the eBay calls); tests provide their own answers.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "core/result.hpp"
#include "ebay/api/condition_policy.hpp"

namespace kerbonix::listings {

// Normalised item-specific key -> (eBay aspect name, allows several values).
using CategoryAspectLookup = std::unordered_map<std::string, std::pair<std::string, bool>>;

// The parts of a category's requirements record that conforming uses, with the
// aspect lookup built from the whole record.
struct CategoryRequirementsSummary {
  std::string category_id;
  std::string marketplace_id;  // empty when the record names none
  std::int64_t site_id = 0;
  std::string category_tree_id;
  bool has_resolved_category_tree = false;
  CategoryAspectLookup aspect_lookup;
};

class EbayCategoryLookups {
 public:
  virtual ~EbayCategoryLookups() = default;

  // The category's condition policy (cached while fresh unless a refresh is
  // forced). The category id is trimmed by the lookup; an absent site id means
  // the `ebay_default_site_id` setting.
  virtual Result<ebay::api::EbayCategoryConditionPolicy> category_conditions(
      std::optional<std::int64_t> site_id, std::string_view category_id,
      const std::optional<std::string>& marketplace_id, bool force_refresh) = 0;

  // The category's requirements for a trimmed, non-empty category id.
  virtual Result<CategoryRequirementsSummary> category_requirements(
      std::string_view category_id, std::int64_t site_id, const std::optional<std::string>& marketplace_id) = 0;
};

}  // namespace kerbonix::listings
