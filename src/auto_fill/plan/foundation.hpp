#pragma once
// The plan foundation: the listing's resolved fields merged into one row per
// field, their distinct values ranked by source support, and what the plan
// learns of them as a whole. It depends on neither the value support mode, the
// values-per-field limit nor the custom item specifics switch, so every rule
// variant of a plan, and the prepared projection core, start from one shared
// copy, cached per foundation key and built at most once at a time.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "auto_fill/model/plan_snapshot_records.hpp"
#include "auto_fill/plan/build_locks.hpp"
#include "core/bounded_cache.hpp"
#include "item_specifics/category_aspect_index.hpp"
#include "listings/template_record.hpp"
#include "auto_fill/inputs/field_merge.hpp"
#include "auto_fill/inputs/field_paths.hpp"
#include "auto_fill/inputs/text_corroboration.hpp"

namespace kerbonix::auto_fill::plan {

using auto_fill::inputs::AutoFillFieldRow;
using auto_fill::inputs::AutoFillFieldRowFlags;

struct MergedAutoFillFields {
  std::vector<AutoFillFieldRow> rows;  // in field key order
  AutoFillFieldRowFlags flags;
};

// One row per field key: item-specific spellings merged under the template's
// and the category's spelling, values that seller listings may not supply
// dropped unless the seller-listing-details flag allows them, each field's
// decision kept beside its candidates.
MergedAutoFillFields merge_auto_fill_fields(std::span<const auto_fill::model::AutoFillPlanSnapshotField> resolved_fields,
                                            const listings::Template& template_row,
                                            const item_specifics::CategoryAspectIndex& aspects,
                                            bool seller_listing_details);

struct AutoFillPlanFoundation {
  std::vector<AutoFillFieldRow> fields;  // merged rows, values ranked
  // The first: some field has a value of a known source. The second: the
  // resolution's source authorities were current. The unfill pass runs only
  // when one is set.
  AutoFillFieldRowFlags flags;
  std::set<std::string> tag_keys;
  auto_fill::inputs::TextFieldCorroboration corroboration;
};

// Merges the fields, ranks each field's values (a corroborated title or
// description raised to its corroborated support) and notes the flags; the
// second flag stays false for the caller to set.
AutoFillPlanFoundation build_auto_fill_plan_foundation(
    std::span<const auto_fill::model::AutoFillPlanSnapshotField> resolved_fields, const listings::Template& template_row,
    const item_specifics::CategoryAspectIndex& aspects, bool seller_listing_details);

// Foundations by key, shared between plans; when full a new key first drops
// the foundation looked up or stored least recently.
class PlanFoundationCache {
 public:
  static constexpr std::size_t kCapacity = 64;
  std::shared_ptr<const AutoFillPlanFoundation> lookup(std::string_view key) const;
  void store(std::string_view key, std::shared_ptr<const AutoFillPlanFoundation> foundation);
  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  mutable BoundedCache<std::string, std::shared_ptr<const AutoFillPlanFoundation>> entries_{kCapacity};
};

struct PlanFoundationInputs {
  std::span<const auto_fill::model::AutoFillPlanSnapshotField> resolved_fields;
  const listings::Template& template_row;
  const item_specifics::CategoryAspectIndex& aspects;
  bool seller_listing_details = true;
  bool authorities_current = false;  // the signatures' flag the plan was built under
};

struct PlanFoundationLoad {
  std::shared_ptr<const AutoFillPlanFoundation> foundation;
  bool cache_hit = false;
  std::uint64_t build_ms = 0;
};

// The key's foundation from the cache, else built under the key's build lock
// (looked up again once the lock is held, so concurrent plans of one key build
// it once) and stored. Blocks while another plan builds the key.
PlanFoundationLoad get_auto_fill_plan_foundation(std::string_view key, const PlanFoundationInputs& inputs,
                                                 PlanFoundationCache& cache, ProjectionBuildLockRegistry& locks);

}  // namespace kerbonix::auto_fill::plan
