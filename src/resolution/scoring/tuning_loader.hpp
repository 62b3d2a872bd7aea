#pragma once
// Reads the ten resolver settings (the listing's own rows over the global ones)
// and builds the pass's tuning from them and the request's overrides. A
// blocking read: run it where blocking work runs.

#include <optional>
#include <string_view>

#include "core/result.hpp"
#include "db/sqlite.hpp"
#include "resolution/scoring/tuning.hpp"

namespace kerbonix::resolution::scoring {

// The settings read's error is returned unchanged; nothing else fails.
Result<ResolverTuning> load_resolver_tuning(db::Pool& pool, std::optional<std::string_view> listing_id,
                                            const std::optional<ResolverTuningOverrides>& overrides);

}  // namespace kerbonix::resolution::scoring
