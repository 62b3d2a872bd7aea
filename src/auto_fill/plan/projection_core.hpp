#pragma once
// The prepared projection core: for one listing's Auto Fill inputs, the plan
// rows under every safety step (value support mode) and every values-per-field
// limit 1..25, stored compactly. Every distinct row is kept once, every
// distinct list of rows (a row set) once, and each of the 4 x 25 combinations
// names a row set. The four safety steps are built side by side and pooled in
// step order, so the ids come out the same on one thread or four.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "auto_fill/model/policy.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "decision_ledger/decision_records.hpp"
#include "decision_ledger/field_change.hpp"
#include "item_specifics/category_aspect_index.hpp"
#include "listings/listing.hpp"
#include "listings/template_record.hpp"
#include "records/fields.hpp"
#include "auto_fill/inputs/decision_reads.hpp"
#include "auto_fill/inputs/plan_rows.hpp"
#include "auto_fill/inputs/records.hpp"
#include "auto_fill/inputs/values.hpp"

namespace kerbonix::auto_fill::plan {

struct AutoFillPlanFoundation;

using auto_fill::inputs::AutoFillPreparedProjectionCore;
using auto_fill::inputs::AutoFillProjectionHiddenValue;
using auto_fill::inputs::AutoFillProjectionOverlayVariant;
using auto_fill::inputs::AutoFillProjectionRow;
using auto_fill::inputs::AutoFillProjectionRowSet;
using auto_fill::inputs::AutoFillProjectionRuleVariant;

// ---- safety steps ----

inline constexpr std::size_t kSafetyStepCount = 4;

// One value support mode as the core projects it; the index order is the
// order of the core's variants everywhere.
struct SafetyStep {
  std::string_view safety_step;
  auto_fill::model::AutoFillSupportKind support_kind;
  std::uint64_t min_sources;
  std::optional<std::uint64_t> consensus_min_support;
};

inline constexpr std::array<SafetyStep, kSafetyStepCount> kSafetySteps = {{
    {"one_source", auto_fill::model::AutoFillSupportKind::one_source, 1, std::nullopt},
    {"matching_results", auto_fill::model::AutoFillSupportKind::matching_results, 2, 2},
    {"agreeing_sources", auto_fill::model::AutoFillSupportKind::agreeing_sources, 2, 2},
    {"three_agreeing_sources", auto_fill::model::AutoFillSupportKind::agreeing_sources, 3, 3},
}};

// The listing policy with the step's support rules and `max_values_per_field`
// (read within 1..25); the identifier rule, custom item specifics and refill
// source stay the listing's.
auto_fill::model::AutoFillPolicy safety_step_policy(const auto_fill::model::AutoFillPolicy& listing_policy, std::size_t step_index,
                                             std::uint64_t max_values_per_field);

// ---- build inputs ----

// What one core build reads, shared read-only by the four step builders: the
// plan foundation and the policy, listing, template and category aspects the
// plan was made under.
struct ProjectionCoreBuildInputs {
  std::shared_ptr<const AutoFillPlanFoundation> foundation;
  auto_fill::model::AutoFillPolicy policy;
  listings::Listing listing;
  listings::Template template_row;
  item_specifics::CategoryAspectIndex aspect_index;
};

// ---- rows and row sets ----

// Working state of one build: row identity text -> row id, row-id list -> row set id.
struct ProjectionInterner {
  std::unordered_map<std::string, std::uint32_t> row_ids_by_identity;
  std::map<std::vector<std::uint32_t>, std::uint32_t> row_set_ids_by_rows;
};

// A plan row as a core row (row id 0): the field id is the canonical field key
// of its path, or the plan row's own field id when the path has none.
AutoFillProjectionRow make_projection_row(const auto_fill::inputs::AutoFillPlanRow& plan_row);

// The compact JSON a row is shared by: field id, path, final value, ranked
// values, reason, related values as [key, value] pairs in key order (null when
// the row has none) and provenance. The row id is not part of it. None when the
// row can't be written (a score that is not finite): such a row is never shared.
std::optional<std::string> projection_row_identity_json(const AutoFillProjectionRow& row);

// The id of an equal row already stored, or the row appended under the next id.
Result<std::uint32_t> intern_projection_row(std::vector<AutoFillProjectionRow>& rows, ProjectionInterner& interner,
                                            AutoFillProjectionRow row);
// The id of a stored row set with exactly these ids in this order, or a new one.
Result<std::uint32_t> intern_projection_row_set(std::vector<AutoFillProjectionRowSet>& row_sets,
                                                ProjectionInterner& interner, std::vector<std::uint32_t> row_ids);

// The same with the row's identity already worked out (none: never shared);
// a row appended also appends its identity to `identities` when given.
Result<std::uint32_t> intern_projection_row_with_identity(std::vector<AutoFillProjectionRow>& rows,
                                                          ProjectionInterner& interner, AutoFillProjectionRow row,
                                                          std::optional<std::string> identity,
                                                          std::vector<std::optional<std::string>>* identities);

// The identities a step worked out for its rows, by position, and the pooled
// id each local row got (indexed by local row id, 0 for not yet pooled), so
// that pooling encodes no row again however many row sets name it.
struct LocalRowPooling {
  std::span<const std::optional<std::string>> identities;
  std::vector<std::uint32_t> pooled_by_local;
};

// One step's local row set rewritten to pooled row ids, in order, interning
// each local row it names into `rows`.
Result<std::vector<std::uint32_t>> map_local_row_set(const AutoFillProjectionRowSet& local_row_set,
                                                     std::span<const AutoFillProjectionRow> local_rows,
                                                     std::vector<AutoFillProjectionRow>& rows,
                                                     ProjectionInterner& interner,
                                                     LocalRowPooling* pooling = nullptr);

// ---- one safety step ----

// One step's variant (25 max-values entries) with its own rows and row sets,
// whose ids are local to the step until pooling.
struct SafetyStepProjection {
  AutoFillProjectionRuleVariant variant;
  std::vector<AutoFillProjectionRow> rows;
  // Each row's identity, by position, worked out on the step's own thread;
  // empty when the step didn't keep them (pooling then works them out).
  std::vector<std::optional<std::string>> row_identities;
  std::vector<AutoFillProjectionRowSet> row_sets;
  std::uint64_t plan_build_count = 1;
};

// Plans the step once with room for 25 values per field and derives the rows
// of every limit that can make a difference; `core_id` prefixes the
// projection ids. Touches no shared mutable state.
Result<SafetyStepProjection> build_safety_step_projection(std::size_t step_index,
                                                          const ProjectionCoreBuildInputs& inputs,
                                                          std::string_view core_id);

using SafetyStepBuilder =
    std::function<Result<SafetyStepProjection>(std::size_t step_index, const ProjectionCoreBuildInputs& inputs,
                                               std::string_view core_id)>;

// The four steps on the CPU pool when it has two or more threads, else one
// after another; results in step order. The first failing step (in step
// order) fails the whole run, as does a step that throws.
Result<std::array<SafetyStepProjection, kSafetyStepCount>> run_safety_step_workers(
    const ProjectionCoreBuildInputs& inputs, std::string_view core_id, const SafetyStepBuilder& step_builder);

// ---- pooling and the index ----

struct PreparedCoreBuild {
  std::shared_ptr<const AutoFillPreparedProjectionCore> core;
  std::uint64_t plan_build_count = 0;  // summed over the steps, saturating
};

// Interns the steps' rows and row sets in step order into one core.
Result<PreparedCoreBuild> pool_safety_step_projections(std::string_view core_id,
                                                       std::array<SafetyStepProjection, kSafetyStepCount> steps);

// The step workers, then pooling.
Result<PreparedCoreBuild> build_prepared_projection_core(std::string_view core_id,
                                                         const ProjectionCoreBuildInputs& inputs,
                                                         const SafetyStepBuilder& step_builder);

// Built beside the core: each row's canonical field path (its field id when the
// path has none), and each row set's rows as positions in `rows`.
struct AutoFillPreparedCoreIndex {
  struct RowSetPositions {
    std::uint32_t row_set_id = 0;
    std::vector<std::size_t> positions;
  };
  std::vector<std::string> row_field_keys;
  std::vector<RowSetPositions> row_sets;
};
Result<AutoFillPreparedCoreIndex> index_projection_core(const AutoFillPreparedProjectionCore& core);

// ---- overlay helpers ----

// Numbers hidden values in the order given (the overlay builder sorts them by
// their key texts first), continuing `counter`: ids run counter + 1, + 2, ...
std::vector<AutoFillProjectionHiddenValue> number_hidden_values(
    std::vector<std::pair<std::string, AutoFillProjectionHiddenValue>> keyed_values, std::uint32_t& counter);

// Same custom item specifics rule, the same suppressed rows in the same order
// and the same hidden values per row set (compared in row set id order). The
// variant id and its enable policy don't count.
bool overlay_variants_equal(const AutoFillProjectionOverlayVariant& first,
                            const AutoFillProjectionOverlayVariant& second);

// ---- source components ----

// One source's part of a source snapshot.
struct SourceSnapshotComponent {
  std::string source_id;
  std::uint64_t material_revision = 0;
  std::string material_digest;
  std::uint64_t authority_revision = 0;
  std::uint64_t based_on_material_revision = 0;
  std::string authority_digest;
  std::vector<Json> selections;
  friend bool operator==(const SourceSnapshotComponent&, const SourceSnapshotComponent&) = default;
};

// {"sourceId", "expected", "current"} when the source's first component
// differs between the two lists or is missing from one; none when it is equal
// in both or absent from both.
std::optional<Json> source_component_difference(std::span<const SourceSnapshotComponent> expected,
                                                std::span<const SourceSnapshotComponent> current,
                                                std::string_view source_id);

// ---- field-record steps of the response and write paths ----

// A (path, value) pair against a list of entries with `field_path` and
// `value`: none when the first entry of the same field holds the same value;
// otherwise the pair with that entry, or with no entry when no field matched.
template <class Entry>
struct PairedFieldValue {
  decision_ledger::FieldPathValue pair;
  const Entry* entry = nullptr;
};
template <class Entry>
std::optional<PairedFieldValue<Entry>> pair_field_value_with_entry(const decision_ledger::FieldPathValue& pair,
                                                                   std::span<const Entry> entries) {
  for (const Entry& entry : entries) {
    if (!auto_fill::inputs::normalize_auto_unfill_field_key(entry.field_path)) continue;
    if (!auto_fill::inputs::auto_fill_field_paths_match(entry.field_path, pair.field_path)) continue;
    if (auto_fill::inputs::auto_fill_values_match(entry.value, pair.value)) return std::nullopt;
    return PairedFieldValue<Entry>{pair, &entry};
  }
  return PairedFieldValue<Entry>{pair, nullptr};
}

// False when the decision's field is one of `excluded_keys` (normalised keys).
bool keep_unexcluded_decision(const decision_ledger::FieldDecisionRecord& decision,
                              const std::set<std::string>& excluded_keys);

// Normalised key, trimmed path and seven further members of the decision,
// trimmed, joined with "|"; none when the field has no key or is excluded.
std::optional<std::string> decision_identity_text(const decision_ledger::FieldDecisionRecord& decision,
                                                  const std::set<std::string>& excluded_keys);

// (trimmed path, the listing's current value) of a change's field; none when
// the field has no key, is excluded, or the listing holds nothing there.
std::optional<decision_ledger::FieldPathValue> current_field_value_pair(
    const decision_ledger::ApplyFieldChange& change, const listings::Listing& listing,
    const std::map<std::string, Json>& item_specifics, const std::set<std::string>& excluded_keys);

}  // namespace kerbonix::auto_fill::plan

namespace kerbonix::records {

template <>
inline constexpr auto kFields<auto_fill::plan::SourceSnapshotComponent> = fields(
    "SourceSnapshotComponent", field("sourceId", &auto_fill::plan::SourceSnapshotComponent::source_id),
    field("materialRevision", &auto_fill::plan::SourceSnapshotComponent::material_revision),
    field("materialDigest", &auto_fill::plan::SourceSnapshotComponent::material_digest),
    field("authorityRevision", &auto_fill::plan::SourceSnapshotComponent::authority_revision),
    field("basedOnMaterialRevision", &auto_fill::plan::SourceSnapshotComponent::based_on_material_revision),
    field("authorityDigest", &auto_fill::plan::SourceSnapshotComponent::authority_digest),
    field("selections", &auto_fill::plan::SourceSnapshotComponent::selections));

}  // namespace kerbonix::records
