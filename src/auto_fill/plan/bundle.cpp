/*
 * Assembles prepared projection bundles, caches the records behind them and derives the bundle
 * that follows a write. A first build and a successor both describe their inputs in a RecordBasis
 * and go through assemble_record, which works out the signatures, then the bundle id, then the
 * overlay. The front end's copy is cut from the finished record before that record is moved into
 * the cache, so the two share no mutable state. The cache does its own locking, while the heavy
 * immutable parts (core, index, foundation and the like) pass from record to record by shared
 * pointer.
 */
#include "auto_fill/plan/bundle.hpp"

#include <chrono>
#include <limits>
#include <utility>

#include "auto_fill/model/projection_ids.hpp"
#include "auto_fill/plan/core_builds.hpp"
#include "auto_fill/plan/foundation_key.hpp"
#include "auto_fill/plan/overlay.hpp"
#include "auto_fill/plan/projection_core.hpp"
#include "core/clock.hpp"
#include "core/utf8_text.hpp"
#include "auto_fill/inputs/decisions_id.hpp"

namespace kerbonix::auto_fill::plan {

namespace {

// Rounds down to whole milliseconds, so 1.9 ms counts as 1. Zero or negative spans give 0, which
// keeps the cast to unsigned from wrapping.
std::uint64_t whole_ms_since(SteadyTime start) {
  const auto elapsed = now_steady() - start;
  const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
  return ms <= 0 ? 0 : static_cast<std::uint64_t>(ms);
}

// The front end's form of a record: the bundle fields and a copy of the
// overlay, never the core.
AutoFillPreparedProjectionBundle bundle_without_core(std::string_view bundle_id,
                                                     const PreparedProjectionBundleRecord& record) {
  // bundle.core stays unset here; build_prepared_projection_bundle adds it afterwards for a front
  // end that doesn't hold it.
  AutoFillPreparedProjectionBundle bundle;
  bundle.bundle_id = std::string(bundle_id);
  bundle.core_id = record.core_id;
  bundle.current_overlay_variant_id = record.current_overlay_variant_id;
  bundle.current_auto_fill_rules_enabled = record.current_auto_fill_rules_enabled;
  bundle.listing_id = record.listing_id;
  bundle.listing_updated_at = record.listing_updated_at;
  bundle.source_snapshot_hash = record.source_snapshot_hash;
  bundle.overlay = record.overlay;
  return bundle;
}

// Everything a record needs: the core and what it was built from, and the
// listing's state.
struct RecordBasis {
  // The pointers, the span and the views here borrow from the caller, so a basis must not outlive
  // what it was filled from. Only the parts named here are read through this pointer: the
  // successor path leaves the other fields of its PreparedBundleInputs at their defaults and
  // passes the real values in the members below.
  const PreparedBundleInputs* shared;  // core, index, template, aspects, foundation, resolved fields
  auto_fill::inputs::AutoFillHideFlags hide_flags;
  const auto_fill::model::AutoFillPolicy* policy;
  const listings::Listing* listing;
  const auto_fill::inputs::AutoFillUserBlocks* user_blocks;
  std::span<const auto_fill::inputs::LatestFieldDecisionRow> latest_decisions;
  std::string_view decisions_key;
  std::string_view source_snapshot_hash;
  std::string_view rule_fingerprint;
  std::string_view foundation_key;
  bool rules_enabled;
};

struct AssembledRecord {
  PreparedProjectionBundleRecord record;
  std::uint64_t overlay_build_ms = 0;
};

// Turns a basis into a record that owns or shares all it needs, so the caller's inputs may go away
// afterwards. The order matters: the policy and decisions signatures are parts of the bundle id,
// and the overlay build takes the decisions signature too. The core, policy, listing and user
// blocks are dereferenced without a check and must not be null; the template and aspect index may
// be.
AssembledRecord assemble_record(const RecordBasis& basis) {
  const PreparedBundleInputs& shared = *basis.shared;
  AssembledRecord out;
  PreparedProjectionBundleRecord& record = out.record;
  record.rule_settings_signature = foundation_settings_fingerprint(basis.rule_fingerprint);
  record.overlay_policy_signature = auto_fill::model::auto_fill_overlay_policy_id(*basis.policy);
  record.decisions_signature = auto_fill::inputs::auto_fill_decisions_id(basis.latest_decisions);
  record.core_id = shared.core->core_id;
  record.bundle_id = prepared_projection_bundle_id(record.core_id, basis.listing->updated_at,
                                                   basis.source_snapshot_hash, basis.foundation_key,
                                                   basis.rules_enabled, record.overlay_policy_signature,
                                                   record.decisions_signature);

  static const listings::Template kNoTemplate;
  const std::vector<std::string> no_aspects;
  // The clock covers the overlay build alone, not the signatures before it or the copies after it.
  const SteadyTime overlay_start = now_steady();
  PreparedOverlay overlay = build_auto_fill_prepared_overlay(PreparedOverlayInputs{
      .core = shared.core.get(),
      .index = shared.core_index.get(),
      .hide_flags = basis.hide_flags,
      .policy = basis.policy,
      .listing = basis.listing,
      .template_row = shared.template_row ? shared.template_row.get() : &kNoTemplate,
      .aspect_names = shared.aspect_index ? std::span<const std::string>(shared.aspect_index->aspect_names)
                                          : std::span<const std::string>(no_aspects),
      .user_blocks = basis.user_blocks,
      .latest_decisions = basis.latest_decisions,
      .source_snapshot_hash = basis.source_snapshot_hash,
      .foundation_key = basis.foundation_key,
      .decisions_id = record.decisions_signature,
  });
  out.overlay_build_ms = whole_ms_since(overlay_start);

  record.current_overlay_variant_id = std::move(overlay.current_overlay_variant_id);
  record.current_auto_fill_rules_enabled = basis.rules_enabled;
  record.listing_id = basis.listing->id;
  record.listing_updated_at = basis.listing->updated_at;
  record.source_snapshot_hash = std::string(basis.source_snapshot_hash);
  // The core and the other shared parts gain one more reference, so a cached record doesn't
  // duplicate them. The user blocks, policy and listing are copied by value, since the basis only
  // borrows them.
  record.core = shared.core;
  record.core_index = shared.core_index;
  record.hide_flags = basis.hide_flags;
  record.overlay = std::move(overlay.overlay);
  record.decisions_key = std::string(basis.decisions_key);
  record.foundation_key = std::string(basis.foundation_key);
  record.user_blocks = *basis.user_blocks;
  record.policy = *basis.policy;
  record.listing = *basis.listing;
  record.template_row = shared.template_row;
  record.aspect_index = shared.aspect_index;
  record.foundation = shared.foundation;
  record.resolved_fields = shared.resolved_fields;
  return out;
}

}  // namespace

// ---- the cache ----

void PreparedProjectionBundleCache::store(std::string_view bundle_id, PreparedProjectionBundleRecord record) {
  std::string key(trim_unicode_whitespace(bundle_id));
  if (key.empty() || trim_unicode_whitespace(record.source_snapshot_hash).empty()) return;
  // The checks above touch only the arguments, so the mutex is held just for the insertion.
  std::lock_guard lock(mutex_);
  entries_.put(std::move(key), std::move(record));
}

std::optional<PreparedProjectionBundleRecord> PreparedProjectionBundleCache::find(
    std::string_view bundle_id, std::string_view source_snapshot_hash, std::string_view listing_id) const {
  const std::string key(trim_unicode_whitespace(bundle_id));
  const std::string_view hash = trim_unicode_whitespace(source_snapshot_hash);
  if (key.empty() || hash.empty()) return std::nullopt;
  std::lock_guard lock(mutex_);
  // This points into the cache, where a later store may drop the entry, so it is used only under
  // the lock and the caller gets a copy.
  const PreparedProjectionBundleRecord* found = entries_.find(key);
  if (found == nullptr) return std::nullopt;
  // The id alone isn't enough: a bundle stored for one listing is a miss when asked for with
  // another listing's id, or with a different snapshot hash. The entry stays cached either way.
  if (found->listing_id != listing_id || found->source_snapshot_hash != hash) return std::nullopt;
  return *found;
}

std::size_t PreparedProjectionBundleCache::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

void store_prepared_projection_bundle(PreparedProjectionBundleCache& cache, std::string_view bundle_id,
                                      PreparedProjectionBundleRecord record) {
  cache.store(bundle_id, std::move(record));
}

std::optional<CachedPreparedProjectionBundle> find_cached_prepared_projection_bundle(
    const PreparedProjectionBundleCache& cache, std::string_view bundle_id, std::string_view source_snapshot_hash,
    std::string_view listing_id) {
  auto record = cache.find(bundle_id, source_snapshot_hash, listing_id);
  if (!record) return std::nullopt;
  // Gives back the id in the form the cache uses as its key, whatever blanks the caller's id had
  // around it.
  return CachedPreparedProjectionBundle{std::string(trim_unicode_whitespace(bundle_id)), std::move(*record)};
}

// ---- assembly ----

std::string prepared_projection_bundle_id(std::string_view core_id, std::string_view listing_updated_at,
                                          std::string_view source_snapshot_hash, std::string_view foundation_key,
                                          bool rules_enabled, std::string_view overlay_policy_id,
                                          std::string_view decisions_id) {
  return auto_fill::model::make_projection_id(
      auto_fill::model::kProjectionBundleIdPrefix,
      auto_fill::model::join_projection_identity_parts(core_id, listing_updated_at, source_snapshot_hash, foundation_key,
                                                rules_enabled, overlay_policy_id, decisions_id));
}

// Takes the front end's bundle from the record first and gives the record away last, because
// storing it moves it out.
PreparedBundleBuild build_prepared_projection_bundle(PreparedProjectionBundleCache& cache,
                                                     const PreparedBundleInputs& inputs, bool register_bundle) {
  AssembledRecord assembled = assemble_record(RecordBasis{
      .shared = &inputs,
      .hide_flags = inputs.hide_flags,
      .policy = &inputs.policy,
      .listing = &inputs.listing,
      .user_blocks = &inputs.user_blocks,
      .latest_decisions = inputs.latest_decisions,
      .decisions_key = inputs.decisions_key,
      .source_snapshot_hash = inputs.source_snapshot_hash,
      .rule_fingerprint = inputs.rule_fingerprint,
      .foundation_key = inputs.foundation_key,
      .rules_enabled = inputs.rules_enabled,
  });
  PreparedProjectionBundleRecord& record = assembled.record;

  AutoFillPreparedProjectionBundle bundle = bundle_without_core(record.bundle_id, record);
  // With a known id equal to the record's core id, the bundle names the core only by id and
  // core_delivered is false. With a different id, or none, the whole core is copied in and
  // core_delivered is true.
  const bool holds_core = inputs.known_core_id && *inputs.known_core_id == record.core_id;
  if (!holds_core) bundle.core = *inputs.core;

  PreparedBundleBuild out;
  out.overlay_build_ms = assembled.overlay_build_ms;
  out.core_delivered = !holds_core;
  out.bundle = std::make_shared<const AutoFillPreparedProjectionBundle>(std::move(bundle));
  // Without registration the record is dropped on return; the bundle is unaffected, as it holds
  // its own copies.
  if (register_bundle) {
    // Copied out first: the store call takes the id as a view, and a view into the record would
    // refer to a string that the same call moves away.
    const std::string bundle_id = record.bundle_id;
    store_prepared_projection_bundle(cache, bundle_id, std::move(record));
  }
  return out;
}

std::optional<ProjectionCoreCounts> find_cached_lookup_fields(const ProjectionCoreBuilds& builds,
                                                              const AutoFillPreparedProjectionBundle& bundle) {
  const auto_fill::inputs::AutoFillPreparedProjectionCore* core = bundle.core ? &*bundle.core : nullptr;
  // Declared outside the branch so that its reference keeps a resident core alive until the counts
  // below are read.
  std::shared_ptr<const ResidentProjectionCore> resident;
  if (!core) {
    resident = builds.find_resident_projection_core(bundle.core_id);
    // A core that is neither in the bundle nor resident gives no counts, rather than zeros that
    // would look like an empty core.
    if (!resident || !resident->core) return std::nullopt;
    core = resident->core.get();
  }
  return ProjectionCoreCounts{.rows = core->rows.size(),
                              .row_sets = core->row_sets.size(),
                              .variants = core->variants.size()};
}

// ---- successor ----

std::shared_ptr<const AutoFillPreparedProjectionBundle> reissue_prepared_projection_bundle(
    std::string_view bundle_id, const PreparedProjectionBundleRecord& record) {
  return std::make_shared<const AutoFillPreparedProjectionBundle>(bundle_without_core(bundle_id, record));
}

// Takes the outcome by value so the capture and its text can be moved out. On success `declined`
// is left as it was, so a caller should judge by the returned optional.
std::optional<AutoFillPostWriteCapture> decline_successor_on_capture_failure(PostWriteCaptureOutcome outcome,
                                                                             std::optional<std::string>& declined) {
  switch (outcome.status) {
    case PostWriteCaptureStatus::captured:
      // A captured status that carries no capture is treated as a failure.
      if (outcome.capture) return std::move(outcome.capture);
      declined = std::string(kCaptureFailed);
      return std::nullopt;
    case PostWriteCaptureStatus::changed:
      // A change reported without text still leaves a reason, the general failure word.
      declined = outcome.text.empty() ? std::string(kCaptureFailed) : std::move(outcome.text);
      return std::nullopt;
    case PostWriteCaptureStatus::failed:
      declined = std::string(kCaptureFailed);
      return std::nullopt;
  }
  // Reached only by a status that matches none of the cases, which also counts as a failure.
  declined = std::string(kCaptureFailed);
  return std::nullopt;
}

// Mixes two sources: the core, hide flags, user blocks and foundation key come from the kept
// record, while the listing, policy, decisions, rule fingerprint, evidence signature and rules
// switch come from the capture. The overlay and the bundle id thus follow the listing after the
// write, with no new core build.
std::shared_ptr<const AutoFillPreparedProjectionBundle> build_successor_projection_bundle(
    PreparedProjectionBundleCache& cache, const PreparedProjectionBundleRecord& kept,
    const AutoFillPostWriteCapture& capture) {
  // The same core and the same inputs it was built from.
  PreparedBundleInputs shared;
  // Only the shared pointers are filled in; what else assemble_record needs goes through the
  // basis.
  shared.core = kept.core;
  shared.core_index = kept.core_index;
  shared.template_row = kept.template_row;
  shared.aspect_index = kept.aspect_index;
  shared.foundation = kept.foundation;
  shared.resolved_fields = kept.resolved_fields;
  // The capture found the foundation key unchanged, so the kept one stands for now.
  AssembledRecord assembled = assemble_record(RecordBasis{
      .shared = &shared,
      .hide_flags = kept.hide_flags,
      .policy = &capture.policy,
      .listing = &capture.listing,
      .user_blocks = &kept.user_blocks,
      .latest_decisions = capture.latest_decisions,
      .decisions_key = capture.decisions_key,
      .source_snapshot_hash = capture.signatures.evidence_signature,
      .rule_fingerprint = capture.rule_fingerprint,
      .foundation_key = kept.foundation_key,
      .rules_enabled = capture.rules_enabled,
  });
  // Cut from the record before the move below empties it. It carries no core, only the core id,
  // which is the same as the kept bundle's.
  auto successor = reissue_prepared_projection_bundle(assembled.record.bundle_id, assembled.record);
  const std::string bundle_id = assembled.record.bundle_id;
  store_prepared_projection_bundle(cache, bundle_id, std::move(assembled.record));
  return successor;
}

}  // namespace kerbonix::auto_fill::plan
