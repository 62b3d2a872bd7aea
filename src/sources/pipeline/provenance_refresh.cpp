/*
 * Merges refresh requests per listing and recomputes the provenance in a background task until no
 * further request came in during a run. The scheduler forms meet in one function that records the
 * request in the shared map; the request that creates an entry spawns the task, later ones only
 * update the entry. The task calls the runner without holding the map's mutex or the listing's
 * write lock, then takes both and compares request counts. If the count moved it runs again,
 * otherwise it removes the entry and announces what was collected.
 */
#include "sources/pipeline/provenance_refresh.hpp"

#include <algorithm>
#include <limits>
#include <memory>
#include <mutex>
#include <utility>

#include "db/pool_statements.hpp"
#include "db/write_retry.hpp"
#include "platform/app_handle.hpp"
#include "platform/runtime.hpp"
#include "services/app_state.hpp"

namespace kerbonix::sources::pipeline {

namespace {

// Repeated domains collapse into one bit: values 0, 2 and 2 give binary 101, which is 5. The
// result has eight bits, so a domain value must stay below 8 or its bit is lost.
std::uint8_t domain_bits(const std::vector<ListingChangeDomain>& domains) {
  std::uint8_t bits = 0;
  for (auto domain : domains) bits |= static_cast<std::uint8_t>(1u << static_cast<unsigned>(domain));
  return bits;
}

bool has_domain(std::uint8_t bits, ListingChangeDomain domain) {
  return (bits & (1u << static_cast<unsigned>(domain))) != 0;
}

// Keeps the higher revision whatever the order of arrival: 7 followed by 5 stays 7.
void merge_notice(std::map<std::string, std::int64_t>& notices, const SourceNotice& notice) {
  auto [it, inserted] = notices.try_emplace(notice.first, notice.second);
  if (!inserted) it->second = std::max(it->second, notice.second);
}

std::optional<std::string> stored_projection_text(db::Pool& pool, const std::string& listing_id) {
  auto row = db::pool_query_one(pool, "SELECT field_provenance_json FROM listings WHERE id = ?1", listing_id);
  // A failed read counts as no previous projection.
  if (!row || !*row) return std::nullopt;
  return (*row)->opt_text("field_provenance_json");
}

void refresh_listing_provenance_task(platform::AppHandle& app, AppState state, const ListingId& listing_id,
                                     std::shared_ptr<FairMutex> write_lock) {
  auto& pending = source_pipeline_state(state).provenance_refreshes;
  const ProvenanceProjectionRunner& runner = state.ports->provenance_projection_runner;
  // Read once, before the first run, and kept across reruns. Compared only with the run before it,
  // a change made by the first run and left alone by the second would go unannounced.
  const std::optional<std::string> previous = stored_projection_text(*state.db, listing_id.str());
  while (true) {
    std::uint64_t seen_count = 0;
    bool force = false;
    {
      std::lock_guard lock(pending.mutex);
      auto it = pending.entries.find(listing_id.str());
      if (it == pending.entries.end()) return;
      // The count is noted before the run, so a request arriving at any moment during it shows up
      // as a difference afterwards.
      seen_count = it->second.request_count;
      force = it->second.force;
    }

    bool run_succeeded = true;
    std::optional<std::string> written = previous;
    if (runner) {
      auto outcome = runner(state, listing_id, force);
      run_succeeded = outcome.has_value();
      // A failed run leaves no written text, while without a runner `written` keeps the previous
      // one.
      written = outcome ? std::optional<std::string>(std::move(*outcome)) : std::nullopt;
    }

    // The write lock is taken before the map's mutex and held through the announcements. It
    // belongs to the loop body, so going round again releases it before the next run.
    std::unique_lock write(*write_lock);
    PendingProvenanceRefresh finished;
    {
      std::lock_guard lock(pending.mutex);
      auto it = pending.entries.find(listing_id.str());
      if (it == pending.entries.end()) return;
      // With a count of 1 seen before the run and two requests during it, the entry stands at 3,
      // and one more run serves both.
      if (it->second.request_count != seen_count) continue;  // a request came in during the run
      finished = std::move(it->second);
      // Removing the entry under the same mutex as the count check leaves no gap: a request is
      // either seen by that check or finds no entry and starts a task of its own.
      pending.entries.erase(it);
    }

    // Without a runner installed the run leaves the projection as it was, also
    // when there was none: nothing new to announce for provenance then.
    const bool unchanged_without_runner = !runner && run_succeeded;
    // Two equal empty strings stand for an unchanged projection. Passing `previous` and `written`
    // would not do when both are absent, because two absent texts do not count as equal.
    auto domains = unchanged_without_runner
                       ? provenance_refresh_announced_domains(finished.domains, true, std::string(), std::string())
                       : provenance_refresh_announced_domains(finished.domains, run_succeeded, previous, written);
    // Failures to announce are not the task's to report: the data is stored.
    if (!domains.empty()) (void)services::emit_listing_domains_changed(app, listing_id.view(), domains);
    // Sent after a failed run as well: these revisions come from the requests, not from the
    // projection.
    for (const auto& [source, revision] : finished.pending_source_results) {
      (void)services::emit_source_results_changed(app, listing_id.view(), source, revision);
    }
    (void)services::schedule_field_confidence_refresh(app, listing_id);
    return;
  }
}

// Merges a request into the listing's entry; true when the entry is new and
// the caller must start the task.
bool merge_request(PendingProvenanceRefreshes& pending, const std::string& listing_id, bool force,
                   std::uint8_t domains, const std::vector<SourceNotice>& notices) {
  std::lock_guard lock(pending.mutex);
  auto [it, inserted] = pending.entries.try_emplace(listing_id);
  auto& entry = it->second;
  // A new entry already starts at 1, so only merged requests add to the count.
  if (!inserted && entry.request_count != std::numeric_limits<std::uint64_t>::max()) ++entry.request_count;
  // Once set, `force` holds for each later run of this entry, even if the following requests do
  // not ask for it.
  entry.force = entry.force || force;
  entry.domains |= domains;
  for (const auto& notice : notices) merge_notice(entry.pending_source_results, notice);
  return inserted;
}

void schedule(platform::AppHandle& app, const AppState& state, const ListingId& listing_id, bool force,
              const std::vector<SourceNotice>& notices, const std::vector<ListingChangeDomain>& domains) {
  auto write_lock = db::listing_write_lock(*state.listing_write_locks, listing_id);
  if (listing_id.empty()) return;
  const std::string id = listing_id.str();
  // An existing entry already has its task, which will notice the raised count, so nothing more is
  // spawned.
  if (!merge_request(source_pipeline_state(state).provenance_refreshes, id, force, domain_bits(domains), notices)) {
    return;
  }
  (void)services::schedule_field_confidence_refresh(app, listing_id);
  // The task keeps its own state copy, id and share of the write lock, but refers to `app` by
  // reference, so the app must outlive it.
  app.runtime().spawn_follow_up("the provenance refresh of listing " + id,
                                [&app, state = AppState(state), listing_id, write_lock = std::move(write_lock)] {
                                  refresh_listing_provenance_task(app, state, listing_id, write_lock);
                                });
}

}  // namespace

SourcePipelineState& source_pipeline_state(const AppState& state) { return state.engines->source_pipeline.get(); }

void schedule_listing_provenance_refresh(platform::AppHandle& app, const AppState& state,
                                         const ListingId& listing_id, bool force,
                                         const std::vector<ListingChangeDomain>& domains) {
  schedule(app, state, listing_id, force, {}, domains);
}

void schedule_listing_provenance_refresh(platform::AppHandle& app, const AppState& state,
                                         const ListingId& listing_id, const std::vector<SourceNotice>& notices,
                                         const std::vector<ListingChangeDomain>& domains) {
  schedule(app, state, listing_id, false, notices, domains);
}

bool schedule_listing_provenance_refresh(platform::AppHandle& app, const ListingId& listing_id,
                                         std::optional<SourceNotice> notice,
                                         const std::vector<ListingChangeDomain>& domains) {
  auto state = app.shared_state();
  if (!state) return false;
  std::vector<SourceNotice> notices;
  if (notice) notices.push_back(std::move(*notice));
  schedule(app, *state, listing_id, false, notices, domains);
  return true;
}

std::vector<ListingChangeDomain> provenance_refresh_announced_domains(std::uint8_t domains, bool run_succeeded,
                                                                       const std::optional<std::string>& previous,
                                                                       const std::optional<std::string>& written) {
  // Clears one bit in the local copy of the mask: dropping value 1 from binary 111 leaves 101.
  auto drop = [&](ListingChangeDomain domain) {
    domains &= static_cast<std::uint8_t>(~(1u << static_cast<unsigned>(domain)));
  };
  if (!run_succeeded) {
    drop(ListingChangeDomain::Resolution);
    drop(ListingChangeDomain::Provenance);
  } else if (has_domain(domains, ListingChangeDomain::Listing) || (previous && written && *previous == *written)) {
    drop(ListingChangeDomain::Provenance);
  }
  std::vector<ListingChangeDomain> out;
  // The order of this list is the order of the result, and a domain missing from it would never be
  // announced, so a new enum value has to be added here too.
  for (auto domain : {ListingChangeDomain::Listing, ListingChangeDomain::Resolution, ListingChangeDomain::Decisions,
                      ListingChangeDomain::Provenance, ListingChangeDomain::Photos}) {
    if (has_domain(domains, domain)) out.push_back(domain);
  }
  return out;
}

}  // namespace kerbonix::sources::pipeline
