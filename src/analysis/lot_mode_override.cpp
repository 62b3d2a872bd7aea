#include "analysis/lot_mode_override.hpp"

#include "core/clock.hpp"
#include "core/log.hpp"
#include "core/utf8_text.hpp"
#include "db/pool_statements.hpp"
#include "db/write_retry.hpp"
#include "services/app_state.hpp"
#include "services/events.hpp"

namespace kerbonix::analysis {

Result<std::optional<std::string>> parse_lot_mode_override(const std::optional<std::string>& mode) {
  if (!mode) return std::optional<std::string>{};
  const std::string_view trimmed = trim_unicode_whitespace(*mode);
  if (trimmed.empty()) return std::optional<std::string>{};
  std::string lower = ascii_lower(trimmed);
  if (lower != "auto" && lower != "single" && lower != "lot") return fail(std::string(kInvalidLotModeOverrideMessage));
  return std::optional<std::string>{std::move(lower)};
}

Result<void> set_listing_kerboai_lot_mode_override(platform::AppHandle& app, AppState& state,
                                                   const ListingId& listing_id,
                                                   const std::optional<std::string>& mode) {
  const std::optional<std::string> stored = TRY(parse_lot_mode_override(mode));
  const ListingId& id = listing_id;
  const std::string updated_at = now_rfc3339();

  std::int64_t changed = 0;
  {
    // Under the listing's lock and retried, so a passing lock never loses the choice.
    auto lock = db::listing_write_lock(*state.listing_write_locks, id);
    std::unique_lock guard(*lock);
    changed = TRY(db::run_write_with_retry([&] {
      return db::pool_execute(*state.db,
                              "UPDATE listings\n"
                              "     SET kerboai_lot_mode_override = ?1,\n"
                              "         updated_at = ?2\n"
                              "     WHERE id = ?3",
                              stored, updated_at, id);
    }));
  }
  if (changed == 0) return fail("Listing not found.");

  const std::vector<services::ListingChangeDomain> domains{services::ListingChangeDomain::Listing,
                                                           services::ListingChangeDomain::Resolution,
                                                           services::ListingChangeDomain::Decisions};
  if (auto emitted = services::emit_listing_domains_changed(app, id.view(), domains); !emitted) {
    log_error("set_listing_kerboai_lot_mode_override: listing {}: the change was stored but not announced: {}", id.str(),
              emitted.error().message);
  }
  return {};
}

}  // namespace kerbonix::analysis
