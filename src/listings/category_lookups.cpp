/*
 * Answers both lookups with the same not_found failure whatever the arguments, so
 * conform_listing_to_category hands its listing back unchanged and load_listing_category_aspects
 * gives none when this implementation is plugged in.
 */
#include "listings/category_lookups.hpp"

namespace kerbonix::listings {

Result<ebay::api::EbayCategoryConditionPolicy> UnavailableCategoryLookups::category_conditions(
    std::optional<std::int64_t>, std::string_view, const std::optional<std::string>&, bool) {
  return fail(ErrorKind::not_found, std::string(kCategoryDataUnavailable));
}

Result<CategoryRequirementsSummary> UnavailableCategoryLookups::category_requirements(
    std::string_view, std::int64_t, const std::optional<std::string>&) {
  return fail(ErrorKind::not_found, std::string(kCategoryDataUnavailable));
}

}  // namespace kerbonix::listings
