#pragma once
// Keeping a scoring request's scores as the listing's score cohort: the rows
// of one request signature that hold the listing's score authority. Stale work
// never overwrites newer work: only the listing's latest request persists, only
// while the listing's sources are the ones it scored against, only for sources
// whose automatic-scoring settings did not move (automatic requests), and a
// stored row only yields to a request whose sequence is not lower.

#include <atomic>
#include <compare>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/listing_id.hpp"
#include "core/result.hpp"
#include "db/sqlite.hpp"
#include "resolution/runs/score_authority.hpp"
#include "resolution/runs/score_cohort.hpp"
#include "resolution/runs/score_signature.hpp"
#include "settings/source_automation_gates.hpp"

namespace kerbonix::resolution::runs {

// ---- the process-wide register of scoring requests ----

// The newest scoring request with persistence that a listing has seen.
struct LatestScoreRequest {
  std::string request_signature;
  std::int64_t request_sequence = 0;
};

// Identical scoring work: same listing, request, candidate and content, and
// the same wish for explanation payloads.
struct ScoreInflightKey {
  std::string listing_key;
  std::string request_signature;
  std::string candidate_key;
  std::string candidate_content_hash;
  bool include_explanation_payloads = true;
  auto operator<=>(const ScoreInflightKey&) const = default;
};

// The value one scoring publishes to everyone waiting on the same work; the
// scoring command defines it.
struct ScoreInflightSlot;

struct ScoreInflightEntry {
  std::uint64_t registration = 0;
  std::shared_ptr<ScoreInflightSlot> slot;
};

// Each map behind its own mutex, held for one lookup or update only.
struct ScoreRequestRegistry {
  std::mutex latest_mutex;
  std::map<std::string, LatestScoreRequest> latest;  // by listing key; only grows
  std::mutex inflight_mutex;
  std::map<ScoreInflightKey, ScoreInflightEntry> inflight;
  std::atomic<std::uint64_t> registrations{0};
};

// True when the listing's latest request carries exactly this signature.
bool is_latest_score_request(ScoreRequestRegistry& registry, std::string_view listing_key,
                             std::string_view request_signature);

// True while any scoring of the listing is in flight.
bool has_inflight_scoring_for_listing(ScoreRequestRegistry& registry, std::string_view listing_key);

// ---- persisting ----

struct ScorePersistenceBatch {
  ListingId listing_key;
  ScoreRequestSignature signature;
  std::string request_key_hash;  // sha256_hex of the trimmed request key, "" for none
  std::vector<ScoreSnapshotRow> rows;
  std::int64_t request_sequence = 0;
  // Present exactly for requests under automatic authority: the gates as they
  // were when scoring started.
  std::optional<ScoreAuthoritySnapshot> expected_gates;
  settings::SourceAvailability expected_availability;
};

// None: nothing was stored (no longer the latest request, the listing's
// sources changed, or the new cohort fell outside the kept ones). Otherwise
// the candidate keys this call wrote, possibly none. One attempt in one
// BEGIN IMMEDIATE transaction; the caller holds the listing write lock and
// runs it under db::run_write_with_retry, which retries a locked database.
// `registry` is the register of the app the scoring ran in.
db::DbResult<std::optional<std::unordered_set<std::string>>> persist_score_snapshots(
    db::Pool& pool, ScoreRequestRegistry& registry, const ScorePersistenceBatch& batch);

// How many cohorts of a listing are kept.
inline constexpr std::int64_t kKeptScoreCohorts = 8;

}  // namespace kerbonix::resolution::runs
