#pragma once
// The fields a user emptied, which Auto Fill must leave empty: folded from the
// listing's whole decision history, newest first, counting only decisions made
// since Auto Fill was last switched on. The fold is cached per plan operation
// and reused while the listing's decisions key stays the same.

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/listing_id.hpp"
#include "core/bounded_cache.hpp"
#include "core/result.hpp"
#include "db/sqlite.hpp"
#include "auto_fill/inputs/field_paths.hpp"

namespace kerbonix::auto_fill::inputs {

struct UserBlockDecisionRow {
  std::string field_path;
  std::string value;
  std::optional<std::string> previous_value;
  std::string actor;
  std::string action;
  std::optional<std::string> decision_kind;
  std::string created_at;
  std::string id;
};

// Rows newest first. The first counting row of a normalised path decides it:
// a user clear (blank value; action "cleared" or kind "user_clear") blocks it
// with the cleared value, unless made before `reenabled_at`; anything else
// leaves it open. System rows that wrote nothing decide nothing.
AutoFillUserBlocks fold_auto_fill_user_blocks(const std::vector<UserBlockDecisionRow>& newest_first,
                                              std::optional<std::string_view> reenabled_at);

// Folded blocks kept per plan operation id. An entry serves only the listing
// and decisions key it was folded for; when full, the entry used least
// recently makes room.
class AutoFillUserBlocksCache {
 public:
  static constexpr std::size_t kCapacity = 64;

  std::optional<AutoFillUserBlocks> find(std::string_view operation_id, const ListingId& listing_id,
                                         std::string_view decisions_key) const;
  // A blank operation id is not stored.
  void store(std::string_view operation_id, const ListingId& listing_id, std::string_view decisions_key,
             const AutoFillUserBlocks& blocks);
  std::size_t size() const;

 private:
  struct Entry {
    ListingId listing_id;
    std::string decisions_key;
    AutoFillUserBlocks blocks;
  };
  mutable std::mutex mutex_;
  mutable BoundedCache<std::string, Entry> entries_{kCapacity};
};

struct AutoFillUserBlocksLoad {
  AutoFillUserBlocks blocks;
  bool cache_hit = false;
  std::uint64_t load_ms = 0;
  std::uint64_t signature_load_ms = 0;
  std::uint64_t signature_decision_head_load_ms = 0;
  std::uint64_t signature_setting_load_ms = 0;
  std::uint64_t cache_lookup_ms = 0;
  std::uint64_t reenabled_setting_load_ms = 0;
  std::uint64_t decision_rows_load_ms = 0;
  std::uint64_t fold_ms = 0;
  std::uint64_t cache_write_ms = 0;
  std::uint64_t decision_row_count = 0;
  std::uint64_t block_count = 0;
};

// The user blocks of a listing for the plan `operation_id`, from `cache` when
// its entry still matches the listing's decisions key, else folded afresh and stored.
Result<AutoFillUserBlocksLoad> load_auto_fill_user_blocks(db::Connection& conn, const ListingId& listing_id,
                                                          std::string_view operation_id,
                                                          AutoFillUserBlocksCache& cache);

}  // namespace kerbonix::auto_fill::inputs
