#pragma once
// The prepared projection bundle: what an Auto Fill plan hands the front end so
// that it can switch rules without planning again (the shared core, or only its
// id when the front end holds it already, and the listing's overlay), and the
// app's cache of recent bundles, which lets an apply write exactly the
// projection the user saw and build the successor bundle after the write.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "auto_fill/model/policy.hpp"
#include "auto_fill/plan/core_builds.hpp"
#include "core/bounded_cache.hpp"
#include "auto_fill/plan/post_write_capture.hpp"
#include "auto_fill/plan/projection_core.hpp"
#include "item_specifics/category_aspect_index.hpp"
#include "listings/listing.hpp"
#include "listings/template_record.hpp"
#include "auto_fill/inputs/decision_reads.hpp"
#include "auto_fill/inputs/field_paths.hpp"
#include "auto_fill/inputs/hidden_values.hpp"
#include "auto_fill/inputs/records.hpp"
#include "resolution/inputs/resolved_field_entry.hpp"

namespace kerbonix::auto_fill::plan {

using auto_fill::inputs::AutoFillPreparedProjectionBundle;

// One cached bundle: its identity, what an apply compares before writing it,
// and what a successor bundle is built from. Everything shared is immutable.
struct PreparedProjectionBundleRecord {
  std::string bundle_id;
  std::string core_id;
  std::string current_overlay_variant_id;
  bool current_auto_fill_rules_enabled = false;
  std::string listing_id;
  std::string listing_updated_at;
  std::string source_snapshot_hash;
  std::shared_ptr<const auto_fill::inputs::AutoFillPreparedProjectionCore> core;
  std::shared_ptr<const AutoFillPreparedCoreIndex> core_index;
  auto_fill::inputs::AutoFillHideFlags hide_flags;
  auto_fill::inputs::AutoFillProjectionOverlay overlay;
  std::string rule_settings_signature;   // the foundation settings part of the rule fingerprint
  std::string overlay_policy_signature;  // the overlay policy id
  std::string decisions_key;             // moves with every decision and Auto Fill switch write
  std::string decisions_signature;       // the Auto Fill decisions id
  std::string foundation_key;
  auto_fill::inputs::AutoFillUserBlocks user_blocks;
  auto_fill::model::AutoFillPolicy policy;
  listings::Listing listing;
  std::shared_ptr<const listings::Template> template_row;
  std::shared_ptr<const item_specifics::CategoryAspectIndex> aspect_index;
  std::shared_ptr<const AutoFillPlanFoundation> foundation;
  std::shared_ptr<const std::vector<resolution::inputs::ResolvedFieldEntry>> resolved_fields;
};

// ---- the cache ----

// Bundles by trimmed bundle id, at most 12; a new id at the bound first drops
// the bundle stored or found least recently.
class PreparedProjectionBundleCache {
 public:
  static constexpr std::size_t kCapacity = 12;

  // Not stored when the trimmed id or the record's trimmed snapshot hash is empty.
  void store(std::string_view bundle_id, PreparedProjectionBundleRecord record);
  // A copy of the record stored under the trimmed id, when it belongs to this
  // listing (exactly) and this snapshot hash (trimmed); none for blank ids or hashes.
  std::optional<PreparedProjectionBundleRecord> find(std::string_view bundle_id, std::string_view source_snapshot_hash,
                                                     std::string_view listing_id) const;
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  mutable BoundedCache<std::string, PreparedProjectionBundleRecord> entries_{kCapacity};
};

void store_prepared_projection_bundle(PreparedProjectionBundleCache& cache, std::string_view bundle_id,
                                      PreparedProjectionBundleRecord record);

struct CachedPreparedProjectionBundle {
  std::string bundle_id;  // trimmed
  PreparedProjectionBundleRecord record;
};
std::optional<CachedPreparedProjectionBundle> find_cached_prepared_projection_bundle(
    const PreparedProjectionBundleCache& cache, std::string_view bundle_id, std::string_view source_snapshot_hash,
    std::string_view listing_id);

// ---- assembly ----

struct PreparedBundleInputs {
  std::shared_ptr<const auto_fill::inputs::AutoFillPreparedProjectionCore> core;
  std::shared_ptr<const AutoFillPreparedCoreIndex> core_index;
  auto_fill::inputs::AutoFillHideFlags hide_flags;
  auto_fill::model::AutoFillPolicy policy;
  listings::Listing listing;
  std::shared_ptr<const listings::Template> template_row;
  std::shared_ptr<const item_specifics::CategoryAspectIndex> aspect_index;
  auto_fill::inputs::AutoFillUserBlocks user_blocks;
  // Newest first, one per field (order_latest_field_decisions).
  std::vector<auto_fill::inputs::LatestFieldDecisionRow> latest_decisions;
  std::string decisions_key;
  std::string source_snapshot_hash;
  std::string rule_fingerprint;
  std::string foundation_key;
  bool rules_enabled = false;
  // The core id the front end holds already (trimmed, absent when blank).
  std::optional<std::string> known_core_id;
  std::shared_ptr<const AutoFillPlanFoundation> foundation;
  std::shared_ptr<const std::vector<resolution::inputs::ResolvedFieldEntry>> resolved_fields;
};

struct PreparedBundleBuild {
  std::shared_ptr<const AutoFillPreparedProjectionBundle> bundle;
  std::uint64_t overlay_build_ms = 0;
  bool core_delivered = false;
};

// The bundle over the core and the listing's overlay; with `register_bundle`
// it is also cached in `cache` under its id, where apply's prepared route finds it.
PreparedBundleBuild build_prepared_projection_bundle(PreparedProjectionBundleCache& cache,
                                                     const PreparedBundleInputs& inputs, bool register_bundle);

// The bundle id: "auto-fill-projection-bundle-v1-" and the digest of the seven
// identity components.
std::string prepared_projection_bundle_id(std::string_view core_id, std::string_view listing_updated_at,
                                          std::string_view source_snapshot_hash, std::string_view foundation_key,
                                          bool rules_enabled, std::string_view overlay_policy_id,
                                          std::string_view decisions_id);

// The core's row, row-set and variant counts: from the bundle's own core, or,
// when it names the core only by id, from the resident cores of `builds`.
struct ProjectionCoreCounts {
  std::uint64_t rows = 0;
  std::uint64_t row_sets = 0;
  std::uint64_t variants = 0;
};
std::optional<ProjectionCoreCounts> find_cached_lookup_fields(const ProjectionCoreBuilds& builds,
                                                              const AutoFillPreparedProjectionBundle& bundle);

// ---- successor ----

// The cached bundle as the front end gets it again after a write that changed
// nothing: same id and identity, overlay copied, without the core.
std::shared_ptr<const AutoFillPreparedProjectionBundle> reissue_prepared_projection_bundle(
    std::string_view bundle_id, const PreparedProjectionBundleRecord& record);

// Hands a good capture on; a capture that found a change, or failed, leaves
// its text (or "capture_failed") in `declined` and gives none.
std::optional<AutoFillPostWriteCapture> decline_successor_on_capture_failure(PostWriteCaptureOutcome outcome,
                                                                             std::optional<std::string>& declined);

// The bundle for the listing as the write left it, on the same core (not
// rebuilt) and the kept record's cleared fields, cached in `cache` under its new id.
std::shared_ptr<const AutoFillPreparedProjectionBundle> build_successor_projection_bundle(
    PreparedProjectionBundleCache& cache, const PreparedProjectionBundleRecord& kept,
    const AutoFillPostWriteCapture& capture);

}  // namespace kerbonix::auto_fill::plan
