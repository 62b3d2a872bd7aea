/*
 * Turns a listing's resolved fields into the shared starting point of a plan. Each field first
 * gets its display spelling and, unless seller listing details are allowed, loses what seller
 * listings may not supply; then the spellings are merged into rows and each row's values are put
 * in support order. The caching entry point looks the key up, takes the key's build lock, looks
 * again and only then builds and stores. Stored foundations are handed out as pointers to const,
 * so everything in one has to be set before it is stored.
 */
#include "auto_fill/plan/foundation.hpp"

#include <algorithm>
#include <chrono>

#include "core/clock.hpp"
#include "item_specifics/key_helpers.hpp"
#include "resolution/runs/request.hpp"
#include "auto_fill/inputs/supported_value.hpp"
#include "auto_fill/inputs/values.hpp"
#include "sources/pipeline/source_selection_keys.hpp"

namespace kerbonix::auto_fill::plan {

namespace {

using auto_fill::model::AutoFillPlanSnapshotField;

// Both the path as resolved and its display spelling must pass, so renaming a field cannot let in
// a source that either spelling forbids. The rule is asked about the source's family key, not the
// raw source.
bool source_allowed(std::string_view source, std::string_view field_path, std::string_view display_path) {
  const std::string family = sources::pipeline::source_family_key(source);
  return item_specifics::seller_listing_fill_allowed(family, field_path) &&
         item_specifics::seller_listing_fill_allowed(family, display_path);
}

std::set<std::string> template_tag_keys(const listings::Template& template_row,
                                        const item_specifics::CategoryAspectIndex& aspects) {
  return resolution::runs::collect_tag_field_keys(resolution::runs::ResolutionTemplate{template_row.id, template_row.fields_json},
                                            aspects);
}

}  // namespace

MergedAutoFillFields merge_auto_fill_fields(std::span<const AutoFillPlanSnapshotField> resolved_fields,
                                            const listings::Template& template_row,
                                            const item_specifics::CategoryAspectIndex& aspects,
                                            bool seller_listing_details) {
  const auto_fill::inputs::ItemSpecificAliasIndex known_keys =
      auto_fill::inputs::build_item_specific_alias_index(template_row.fields_json, aspects.aspect_names);

  std::vector<AutoFillPlanSnapshotField> displayed;
  displayed.reserve(resolved_fields.size());
  for (const auto& field : resolved_fields) {
    const std::string display_path = auto_fill::inputs::resolve_item_specific_field_path(field.field_path, known_keys);
    AutoFillPlanSnapshotField copy = field;
    if (!seller_listing_details) {
      // The decision is judged apart from the candidates: a field can lose its decision and keep
      // candidates, or the reverse. A field without a decision counts as allowed, which leaves
      // nothing to reset.
      const bool decision_allowed =
          !field.decision || source_allowed(field.decision->source, field.field_path, display_path);
      auto_fill::inputs::retain_seller_listing_allowed_candidates(copy.candidates, field.field_path, display_path);
      if (!decision_allowed) copy.decision.reset();
    }
    copy.field_path = display_path;
    displayed.push_back(std::move(copy));
  }

  // Merging needs the display paths set above, since it brings together spellings of one field.
  // The index is then taken from the merged list, so that it matches the fields the rows are
  // collected from.
  const std::vector<AutoFillPlanSnapshotField> merged = auto_fill::inputs::merge_auto_fill_field_spellings(displayed);
  const auto_fill::inputs::FieldCandidateIndex index = auto_fill::inputs::index_candidates_by_field(merged);

  MergedAutoFillFields out;
  out.rows = auto_fill::inputs::collect_auto_fill_field_rows(merged, template_tag_keys(template_row, aspects), index);
  out.flags.has_known_source_values = auto_fill::inputs::rows_have_known_source_values(out.rows);
  return out;
}

AutoFillPlanFoundation build_auto_fill_plan_foundation(std::span<const AutoFillPlanSnapshotField> resolved_fields,
                                                       const listings::Template& template_row,
                                                       const item_specifics::CategoryAspectIndex& aspects,
                                                       bool seller_listing_details) {
  MergedAutoFillFields merged = merge_auto_fill_fields(resolved_fields, template_row, aspects, seller_listing_details);
  AutoFillPlanFoundation foundation;
  foundation.tag_keys = template_tag_keys(template_row, aspects);
  // Computed over all rows while they are still whole; the loop below takes each row's values out
  // and looks its corroboration up here.
  foundation.corroboration = auto_fill::inputs::build_text_field_corroboration(merged.rows);
  foundation.flags = merged.flags;
  for (auto& row : merged.rows) {
    auto_fill::inputs::ValueSupportCursor cursor;
    // The values move to a local so that the row's own list can be refilled while the cursor works
    // through the old ones.
    const std::vector<auto_fill::inputs::FieldValueRow> groups = std::move(row.ranked_values);
    cursor.groups = groups;
    cursor.candidates = row.candidates;
    cursor.multi_value = row.multi_value;
    // Without corroboration for the field, the cursor keeps its default preference.
    if (const auto* corroborated =
            auto_fill::inputs::find_text_field_corroboration(foundation.corroboration, row.field_path)) {
      cursor.preferred_value_key = corroborated->normalized_value;
      cursor.preferred_support = corroborated->support;
    }
    // A moved-from vector is valid but its contents are unspecified, so it is emptied before the
    // ranked entries are appended.
    row.ranked_values.clear();
    while (auto entry = auto_fill::inputs::next_value_support_entry(cursor)) row.ranked_values.push_back(std::move(*entry));
  }
  foundation.fields = std::move(merged.rows);
  return foundation;
}

std::shared_ptr<const AutoFillPlanFoundation> PlanFoundationCache::lookup(std::string_view key) const {
  std::lock_guard hold(mutex_);
  // The pointer is copied out while the lock is held, because a store on another thread may drop
  // the entry right after. The caller's copy keeps the foundation alive even then.
  const auto* found = entries_.find(std::string(key));
  return found == nullptr ? nullptr : *found;
}

void PlanFoundationCache::store(std::string_view key, std::shared_ptr<const AutoFillPlanFoundation> foundation) {
  std::lock_guard hold(mutex_);
  entries_.put(std::string(key), std::move(foundation));
}

std::size_t PlanFoundationCache::size() const {
  std::lock_guard hold(mutex_);
  return entries_.size();
}

PlanFoundationLoad get_auto_fill_plan_foundation(std::string_view key, const PlanFoundationInputs& inputs,
                                                 PlanFoundationCache& cache, ProjectionBuildLockRegistry& locks) {
  // Timing starts before the first lookup, so build_ms includes any wait for the key's lock and is
  // set on cache hits too.
  const SteadyTime started = now_steady();
  PlanFoundationLoad load;
  load.foundation = cache.lookup(key);
  if (load.foundation) {
    load.cache_hit = true;
    load.build_ms = elapsed_ms(started);
    return load;
  }
  ProjectionBuildLockRegistry::Guard guard = locks.lock(key);
  // A plan that held the lock before may have stored it meanwhile.
  load.foundation = cache.lookup(key);
  if (load.foundation) {
    load.cache_hit = true;
  } else {
    auto built = std::make_shared<AutoFillPlanFoundation>(build_auto_fill_plan_foundation(
        inputs.resolved_fields, inputs.template_row, inputs.aspects, inputs.seller_listing_details));
    // Set while the foundation is still private to this thread; after the store other plans may be
    // reading it.
    built->flags.authorities_current = inputs.authorities_current;
    load.foundation = built;
    cache.store(key, load.foundation);
  }
  // Released only after the store, so the next holder of this key's lock finds the foundation on
  // its second lookup.
  guard.unlock();
  load.build_ms = elapsed_ms(started);
  return load;
}

}  // namespace kerbonix::auto_fill::plan
