#pragma once
// How an item-specifics answer is stored: merged over the listing's earlier
// item-specifics answer, laid over the primary analysis as the listing's
// KerboAI source result (keeping the selections made in it), under the
// listing's write lock and the lane's commit lock, in one transaction that is
// tried again while the database is locked. The primary analysis is read again
// inside the transaction: an answer is never stored over a primary analysis
// that changed while it was being asked for.

#include <optional>
#include <string>

#include "core/listing_id.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "kerboai/analysis_records.hpp"
#include "services/app_state.hpp"
#include "source_coordinator/source_coordinator.hpp"

namespace kerbonix::platform {
class AppHandle;
}

namespace kerbonix::analysis {

struct ItemSpecificsSave {
  ListingId listing_id;
  // Of `ai_raw_json` when the run started; absent when it was NULL.
  std::optional<std::string> start_fingerprint;
  Json payload;
  kerboai::AnalyzeResponse answer;
  std::string snapshot_key;  // the source result's idempotency key
  // Stored as "scope" beside request and response; absent: not stored.
  std::optional<std::string> scope;
  // Skip the write when text and source result would stay the same.
  bool skip_unchanged = false;
  std::string updated_at;
};

enum class ItemSpecificsSaveStatus { committed, unchanged, superseded };

struct ItemSpecificsSaved {
  ItemSpecificsSaveStatus status = ItemSpecificsSaveStatus::superseded;
  kerboai::AnalyzeResponse merged;  // the answer over the earlier one
  std::string stored_text;          // what the column holds (or would hold) now
};

// The stored item-specifics text with its scope; empty when it can't be written.
std::string build_stored_item_specifics_json(const Json& payload, const kerboai::AnalyzeResponse& merged,
                                             const std::string& scope);

Result<ItemSpecificsSaved> save_item_specifics_answer(const AppState& state, platform::AppHandle& app,
                                                      const SourceMaterialToken& token, const ItemSpecificsSave& save);

}  // namespace kerbonix::analysis
