#include "resolution/scoring/tuning_loader.hpp"

#include <span>
#include <string>

#include "core/listing_id.hpp"
#include "settings/automation_setting_reads.hpp"

namespace kerbonix::resolution::scoring {

Result<ResolverTuning> load_resolver_tuning(db::Pool& pool, std::optional<std::string_view> listing_id,
                                            const std::optional<ResolverTuningOverrides>& overrides) {
  // A run's id was settled where the run was asked for; none reads the global values.
  const ListingId id = listing_id ? ListingId::trusted(std::string(*listing_id)) : ListingId();
  auto read = TRY(settings::load_automation_setting_values(
      pool, id, std::span<const std::string_view>(kResolverTuningSettingKeys)));
  ResolverSettingValues values(read.begin(), read.end());
  return build_resolver_tuning_with_overrides(std::move(values), overrides);
}

}  // namespace kerbonix::resolution::scoring
