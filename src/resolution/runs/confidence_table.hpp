#pragma once
// A listing's field confidence table: what resolution would fill into each
// field at every auto-use threshold where the automatically usable evidence
// changes. A table is built once for a signature of its inputs, shared
// read-only, and kept per listing (at most 32) while the signature holds;
// concurrent requests for one listing and signature build it once.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/listing_id.hpp"
#include "core/bounded_cache.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "db/sqlite.hpp"
#include "resolution/inputs/source_hashes.hpp"
#include "resolution/runs/threshold_sweep.hpp"
#include "services/app_ports.hpp"
#include "resolution/scoring/field_confidence_rows.hpp"
#include "resolution/scoring/panel_records.hpp"
#include "settings/automation_settings.hpp"
#include "settings/source_auto_use.hpp"
#include "sources/pipeline/selection_evaluation.hpp"

namespace kerbonix::resolution::runs {

inline constexpr std::size_t kFieldConfidenceTableCacheCapacity = 32;
inline constexpr std::string_view kFieldConfidenceListingNotFound = "Listing not found. Refresh the list.";

// Stage times in whole milliseconds, then the counts of the build.
using resolution::scoring::FieldConfidenceBuildTimings;

struct ListingFieldConfidenceTable {
  std::string listing_id;
  std::string signature;
  std::vector<resolution::scoring::FieldConfidenceCutOff> cut_offs;  // ascending threshold
  std::vector<std::string> auto_use_source_ids;            // ascending
  std::vector<std::string> counted_source_ids;             // ascending, distinct
  FieldConfidenceBuildTimings build_timings;
};
using SharedFieldConfidenceTable = std::shared_ptr<const ListingFieldConfidenceTable>;

// The camelCase JSON form the page reads, members in declared order; a score
// that is not finite is null.
Json field_confidence_build_timings_to_json(const FieldConfidenceBuildTimings& timings);
Json field_confidence_table_to_json(const ListingFieldConfidenceTable& table);
// Compact text of the same.
Result<std::string> encode_field_confidence_table(const ListingFieldConfidenceTable& table);

// One cut-off per level of the sweep, in its order: the level's field rows,
// titles repeating an unconfirmed identifier marked.
std::vector<resolution::scoring::FieldConfidenceCutOff> build_field_confidence_cut_offs(
    const std::vector<AutoUseThresholdLevel>& levels);
// The sources with a threshold, ascending; none while no source's auto use is on.
std::vector<std::string> sorted_auto_use_source_ids(const sources::pipeline::SourceAutoUseThresholds& thresholds);
std::vector<resolution::scoring::FieldConfidenceCutOff> clone_field_confidence_cut_offs(
    const std::vector<resolution::scoring::FieldConfidenceCutOff>& cut_offs);
ListingFieldConfidenceTable clone_listing_field_confidence_table(const ListingFieldConfidenceTable& table);

// The table built from a finished sweep.
ListingFieldConfidenceTable assemble_field_confidence_table(std::string listing_id, std::string signature,
                                                            const AutoUseThresholdSweep& sweep,
                                                            const sources::pipeline::SourceAutoUseThresholds& thresholds);

// The 17 automation settings the table reads, in the order they are requested.
std::vector<std::string_view> field_confidence_setting_keys();

// What the signature covers beside the resolution inputs.
struct ActiveScoreCohortSummary {
  std::string request_signature;
  std::int64_t member_count = 0;
  std::int64_t highest_sequence = 0;
  std::string latest_updated_at;
};
struct FieldConfidenceSignatureInputs {
  std::string inputs_text;  // "<evidence signature>#<settings clock>"
  std::optional<ActiveScoreCohortSummary> cohort;
  std::vector<std::pair<std::string, std::string>> cleared_overrides;  // (source id, candidate key), ordered
};

// SipHash-1-3 (zero keys) over the inputs, as 16 lower-case hex digits.
std::string hash_field_confidence_table_signature(const FieldConfidenceSignatureInputs& inputs);
Result<FieldConfidenceSignatureInputs> load_field_confidence_signature_inputs(resolution::inputs::SignatureHashMemo& memo,
                                                                              db::Pool& pool,
                                                                              std::string_view listing_id);
Result<std::string> compute_field_confidence_table_signature(resolution::inputs::SignatureHashMemo& memo,
                                                             db::Pool& pool, std::string_view listing_id);

// Listing id -> the table last built for it. A full cache drops the listing
// whose table was looked up or stored least recently.
class FieldConfidenceTableCache {
 public:
  explicit FieldConfidenceTableCache(std::size_t capacity = kFieldConfidenceTableCacheCapacity)
      : tables_(capacity) {}
  SharedFieldConfidenceTable lookup(std::string_view listing_id, std::string_view signature) const;
  void store(SharedFieldConfidenceTable table);
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  mutable BoundedCache<std::string, SharedFieldConfidenceTable> tables_;
};

// "<listing id>:<signature>" -> a cell one caller at a time may fill; the
// others wait for its table. A failed build leaves the cell empty, so the next
// waiter builds in turn. The entry goes when its first user is done.
class FieldConfidenceInFlight {
 public:
  using Build = std::function<Result<SharedFieldConfidenceTable>()>;
  Result<SharedFieldConfidenceTable> share(const std::string& key, const Build& build);
  std::size_t size() const;
  // How many callers hold the key's cell now (0 without an entry).
  std::size_t sharers(const std::string& key) const;

 private:
  struct Cell {
    std::mutex permit;  // held while filling
    SharedFieldConfidenceTable value;
  };
  mutable std::mutex mutex_;
  std::unordered_map<std::string, std::shared_ptr<Cell>> cells_;
};

// The app's tables: the cache and the builds under way.
struct FieldConfidenceTables {
  FieldConfidenceTableCache cache;
  FieldConfidenceInFlight in_flight;
};

// The expensive half of the table: listing, template, settings, the changed
// source values, the sweep; the table is stored in the cache before it is
// handed back. Callers share it through the in-flight cells.
Result<SharedFieldConfidenceTable> build_field_confidence_table(db::Pool& pool, FieldConfidenceTableCache& cache,
                                                                const ListingId& listing_id,
                                                                const std::string& signature);

// The table of a listing: signature, cache, shared build. An empty id is
// refused before any read.
Result<SharedFieldConfidenceTable> compute_listing_field_confidence_table(resolution::inputs::SignatureHashMemo& memo,
                                                                          db::Pool& pool,
                                                                          FieldConfidenceTables& tables,
                                                                          const ListingId& listing_id);

// The background refresh's provider: builds tables with the above, through the
// app's tables.
services::FieldConfidenceTableProvider field_confidence_table_provider();

}  // namespace kerbonix::resolution::runs

namespace kerbonix::records {
template <>
inline constexpr auto kFields<resolution::runs::ListingFieldConfidenceTable> =
    fields("ListingFieldConfidenceTable",
           field("listingId", &resolution::runs::ListingFieldConfidenceTable::listing_id),
           field("signature", &resolution::runs::ListingFieldConfidenceTable::signature),
           field("cutOffs", &resolution::runs::ListingFieldConfidenceTable::cut_offs),
           field("autoUseSourceIds", &resolution::runs::ListingFieldConfidenceTable::auto_use_source_ids),
           field("countedSourceIds", &resolution::runs::ListingFieldConfidenceTable::counted_source_ids),
           field("buildTimingsMs", &resolution::runs::ListingFieldConfidenceTable::build_timings));
}  // namespace kerbonix::records
