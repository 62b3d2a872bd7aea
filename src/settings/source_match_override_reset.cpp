#include "settings/source_match_override_reset.hpp"

#include <mutex>

#include "core/log.hpp"
#include "services/app_state.hpp"
#include "services/events.hpp"
#include "db/write_retry.hpp"
#include "source_coordinator/source_coordinator.hpp"
#include "sources/pipeline/listing_notifications.hpp"
#include "sources/pipeline/source_result_store.hpp"

namespace kerbonix::settings {

namespace {

struct ProjectionRevision {
  SourceId source;
  std::int64_t projection_revision = 0;
};

struct ResetWrite {
  std::vector<SourceAuthorityRevision> authority_revisions;
  std::vector<ProjectionRevision> projection_revisions;
};

// One attempt; every attempt starts with empty lists.
db::DbResult<ResetWrite> reset_overrides_once(db::Pool& pool, const std::string& listing_id,
                                              std::span<const SourceId> sources) {
  return db::begin_immediate_write(pool, [&](db::Connection& conn) -> db::DbResult<ResetWrite> {
    ResetWrite out;
    for (SourceId source : sources) {
      // Writers holding the old authority revision now see it changed.
      auto raised = TRY(sources::pipeline::raise_source_authority_revision(conn, listing_id, source));
      if (raised) out.authority_revisions.push_back({std::string(source_id_text(source)), *raised});
      auto projection = TRY(sources::pipeline::read_source_projection_revision(conn, listing_id, source));
      if (projection) out.projection_revisions.push_back({source, *projection});
    }
    for (SourceId source : sources) {
      TRY(sources::pipeline::delete_cleared_source_match_overrides(conn, listing_id, source));
    }
    return out;
  });
}

}  // namespace

Result<ResetSourceMatchOverridesResult> reset_listing_source_match_overrides_for_automation(
    platform::AppHandle& app, AppState& state, const ListingId& listing_id, std::span<const SourceId> sources) {
  ResetSourceMatchOverridesResult result;
  result.listing_id = listing_id.str();
  if (listing_id.empty() || sources.empty()) return result;

  // Held from before the claims until the announcements are out, so other
  // writers of this listing see the reset as one step.
  auto lock = db::listing_write_lock(*state.listing_write_locks, listing_id);
  std::unique_lock guard(*lock);

  // Supersede every authority claim in flight for these sources; the new
  // tokens themselves are not needed.
  std::vector<SourceAuthorityClaim> claims;
  claims.reserve(sources.size());
  for (SourceId source : sources) claims.push_back({SourceResultPartition::results(), source});
  (void)source_coordinator::claim_source_authorities(*state.source_coordinator, listing_id, claims);

  ResetWrite written =
      TRY(db::run_write_with_retry([&] { return reset_overrides_once(*state.db, result.listing_id, sources); }));

  for (const ProjectionRevision& entry : written.projection_revisions) {
    const std::string_view source_text = source_id_text(entry.source);
    auto emitted = services::emit_source_results_changed(app, result.listing_id, source_text, entry.projection_revision);
    if (!emitted) {
      log_error("automation override reset source-results notification failed for {} {}: {}", source_text,
                result.listing_id, emitted.error().message);
    }
  }
  // The reset is committed; a failed announcement is logged and retried there.
  (void)sources::pipeline::notify_listing_domains_changed(app, listing_id, sources.front());
  (void)services::schedule_field_confidence_refresh(app, listing_id);  // a lost refresh undoes nothing

  for (SourceId source : sources) result.source_ids.emplace_back(source_id_text(source));
  result.source_authority_revisions = std::move(written.authority_revisions);
  return result;
}

}  // namespace kerbonix::settings
