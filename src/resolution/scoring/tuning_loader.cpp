#include "resolution/scoring/tuning_loader.hpp"

#include <span>
#include <string>

#include "settings/automation_setting_reads.hpp"

namespace kerbonix::resolution::scoring {

Result<ResolverTuning> load_resolver_tuning(db::Pool& pool, std::optional<std::string_view> listing_id,
                                            const std::optional<ResolverTuningOverrides>& overrides) {
  auto read = TRY(settings::load_automation_setting_values(
      pool, listing_id, std::span<const std::string_view>(kResolverTuningSettingKeys)));
  ResolverSettingValues values(read.begin(), read.end());
  return build_resolver_tuning_with_overrides(std::move(values), overrides);
}

}  // namespace kerbonix::resolution::scoring
