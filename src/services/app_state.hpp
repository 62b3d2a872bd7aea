#pragma once
// The one managed state of the program, built at the end of start-up: the
// process-wide handles (the database pools) and the coordination structures
// that let concurrent commands and tasks write safely. Every field is a shared
// handle; copying one shares the object.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "source_coordinator/source_coordinator.hpp"
#include "core/fair_mutex.hpp"
#include "db/sqlite.hpp"
#include "db/write_retry.hpp"
#include "db/write_tracker.hpp"
#include "platform/file_lock.hpp"
#include "platform/process_mark.hpp"
#include "services/app_ports.hpp"
#include "services/engine_states.hpp"

namespace kerbonix {

namespace imports {
struct DropUploadSession;
}
namespace services {

// Listing id -> "run once more" flag. A listing is in the map exactly while a
// refresh for it is running or about to run.
struct PendingFieldConfidenceRefreshes {
  std::mutex mutex;
  std::unordered_map<std::string, bool> reruns;
};

}  // namespace services

// Latest announced state of a listing's Auto Fill extraction setting.
struct AutoFillExtractionIntent {
  std::uint64_t generation = 0;
  std::optional<bool> state;
  // Settings writes that announced it and have not committed or reverted yet.
  std::uint32_t writes_in_flight = 0;
};

using db::ListingProvenanceLocks;
using db::ListingWriteLocks;
// One lock per eBay site id: a site's local category copy is refreshed by one
// task at a time. Untagged, and never taken while a listing lock is held.
using CategoryRefreshLocks = KeyedFairMutexes<std::int64_t>;
// One lock per listing for its promotion run, held across that listing's
// Marketing calls so that two runs can't both create its campaigns. Untagged,
// and never held together with a listing lock.
using PromotionLocks = KeyedFairMutexes<ListingId>;
using AutoFillExtractionIntents = LockedMap<std::string, AutoFillExtractionIntent>;
// Keys: trimmed listing id, or trimmed listing id + '\0' + source id text.
using ScoreClearGenerations = LockedMap<std::string, std::uint64_t>;
using JobCancelFlags = LockedMap<std::string, std::shared_ptr<std::atomic<bool>>>;
using DropUploads = LockedMap<std::string, std::shared_ptr<imports::DropUploadSession>>;

// A listing in flight for publishing and the claim on it: the tag and the
// mark of the process that claimed it (none for a claim of an earlier build,
// or a listing without a claim row).
struct PublishClaim {
  std::string listing_id;
  std::optional<std::string> process_tag;
  std::optional<std::string> process_mark;
  friend bool operator==(const PublishClaim&, const PublishClaim&) = default;
};

struct AppState {
  db::PoolPtr db;
  db::PoolPtr diagnostics_db;
  std::shared_ptr<db::DbWriteTracker> db_writes = std::make_shared<db::DbWriteTracker>();
  std::shared_ptr<std::atomic<bool>> publish_worker_running = std::make_shared<std::atomic<bool>>(false);
  std::shared_ptr<ListingWriteLocks> listing_write_locks = std::make_shared<ListingWriteLocks>();
  std::shared_ptr<ListingProvenanceLocks> listing_provenance_locks = std::make_shared<ListingProvenanceLocks>();
  std::shared_ptr<AutoFillExtractionIntents> auto_fill_extraction_intents =
      std::make_shared<AutoFillExtractionIntents>();
  std::shared_ptr<ScoreClearGenerations> score_clear_generations = std::make_shared<ScoreClearGenerations>();
  std::shared_ptr<SourceCoordinator> source_coordinator = std::make_shared<SourceCoordinator>();
  std::shared_ptr<JobCancelFlags> job_cancel_flags = std::make_shared<JobCancelFlags>();
  std::shared_ptr<DropUploads> drop_uploads = std::make_shared<DropUploads>();
  std::shared_ptr<CategoryRefreshLocks> category_refresh_locks = std::make_shared<CategoryRefreshLocks>();
  std::shared_ptr<PromotionLocks> promotion_locks = std::make_shared<PromotionLocks>();
  // Listings whose field-confidence refresh runs or is about to (services/events).
  std::shared_ptr<services::PendingFieldConfidenceRefreshes> field_confidence_refreshes =
      std::make_shared<services::PendingFieldConfidenceRefreshes>();
  // Each engine's caches and registries, made on first use.
  std::shared_ptr<services::EngineStates> engines = std::make_shared<services::EngineStates>();
  // The up-calls start-up installs (startup/app_ports).
  std::shared_ptr<services::AppPorts> ports = std::make_shared<services::AppPorts>();
  // Held for the state's life: a start that finds somebody else holding it
  // knows that another process of the program runs on these databases.
  std::shared_ptr<platform::SharedFileLock> instance_lock;
  // Whether this start found nobody else holding it and no mark showing
  // another process running (its hold goes with a lock file replaced or
  // removed meanwhile): only then is work an ended process left active taken
  // up (startup/interrupted_work).
  bool started_alone = false;
  // This process's mark on the library (platform/process_mark), held for the
  // state's life: its publish claims name it, and a clean close removes it.
  std::shared_ptr<platform::ProcessMark> process_mark;
  // The publish claims in flight that this start found alone, under the
  // start-up lock: no process of the program ran then, so each one's claimant
  // had ended, whatever its mark or tag says, and stays so while the
  // listing's claim reads the same. Empty unless started alone.
  std::shared_ptr<const std::vector<PublishClaim>> publish_claims_left_at_start =
      std::make_shared<const std::vector<PublishClaim>>();
};

}  // namespace kerbonix
