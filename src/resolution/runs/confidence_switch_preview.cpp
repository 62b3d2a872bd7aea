/*
 * Builds a listing's field confidence table as if one source's automatic use had been switched,
 * without writing the change. The current table signature is computed first and forms part of the
 * cache key, so a hit avoids loading and scoring. On a miss the stored settings are loaded, the
 * switch is simulated on them, and the threshold sweep runs with the simulated thresholds. The
 * result is cached as a shared immutable preview and returned as a copy.
 */
#include "resolution/runs/confidence_switch_preview.hpp"

#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "common/setting_words.hpp"
#include "core/utf8_text.hpp"
#include "records/encode.hpp"
#include "resolution/runs/provenance_steps.hpp"
#include "settings/automation_setting_reads.hpp"
#include "settings/source_auto_use.hpp"
#include "settings/source_automation_gates.hpp"
#include "source_coordinator/source_scope.hpp"

namespace kerbonix::resolution::runs {

Json field_confidence_switch_preview_to_json(const FieldConfidenceSwitchPreview& preview) {
  return records::encode(preview);
}

// The replace handler turns invalid UTF-8 into replacement characters, where the default handler
// would throw. Other exceptions become a failed result.
Result<std::string> encode_field_confidence_switch_preview(const FieldConfidenceSwitchPreview& preview) {
  try {
    return field_confidence_switch_preview_to_json(preview).dump(-1, ' ', false,
                                                                 nlohmann::json::error_handler_t::replace);
  } catch (const std::exception& e) {
    return fail(std::string(e.what()));
  }
}

// The prefix keeps a preview's signature from ever equalling a real table signature, which is
// sixteen hex digits.
std::string field_confidence_preview_signature(std::string_view base_signature, std::string_view source_id,
                                               bool enabled) {
  return "preview:" + std::string(base_signature) + ":" + std::string(source_id) + (enabled ? ":true" : ":false");
}

std::string field_confidence_preview_key(std::string_view listing_id, std::string_view base_signature,
                                         std::string_view source_id, bool enabled) {
  return std::string(listing_id) + ":" + std::string(base_signature) + ":" + std::string(source_id) +
         (enabled ? ":true" : ":false");
}

// Handing out a shared pointer lets a caller go on using a preview after the cache has dropped it.
SharedFieldConfidenceSwitchPreview FieldConfidencePreviewCache::lookup(const std::string& key) const {
  std::lock_guard lock(mutex_);
  auto it = previews_.find(key);
  return it == previews_.end() ? nullptr : it->second;
}

void FieldConfidencePreviewCache::store(std::string_view listing_id, const std::string& key,
                                        SharedFieldConfidenceSwitchPreview preview) {
  if (!preview) return;
  std::lock_guard lock(mutex_);
  // Matched on the table's own listing id: a key prefix would also take in a
  // listing whose id begins with this one and a colon.
  std::erase_if(previews_, [&](const auto& entry) {
    // Previews of the same listing and base signature stay, so both switch positions of several
    // sources can be held together. Once the base signature moves from A to B, the first preview
    // stored under B removes those built under A.
    return entry.second->table.listing_id == listing_id && entry.second->base_signature != preview->base_signature;
  });
  // With 32 entries left at the default capacity, the next store empties the map and leaves only
  // the new preview.
  if (previews_.size() >= capacity_) previews_.clear();
  previews_[key] = std::move(preview);
}

std::size_t FieldConfidencePreviewCache::size() const {
  std::lock_guard lock(mutex_);
  return previews_.size();
}

Result<FieldConfidenceSwitchPreview> preview_field_confidence_switch(resolution::inputs::SignatureHashMemo& memo,
                                                                     db::Pool& pool,
                                                                     FieldConfidencePreviewCache& previews,
                                                                     const ListingId& listing_id,
                                                                     std::string_view source_id, bool enabled) {
  if (listing_id.empty()) return fail(std::string(kFieldConfidenceListingNotFound));
  const std::string& id = listing_id.str();
  const std::optional<SourceId> source = parse_source_id(trim_unicode_whitespace(source_id));
  if (!source) return fail(std::string(kUnknownSourceMessage));
  // The cache key uses the canonical id, so different spellings of one source share a preview.
  const std::string canonical(source_id_text(*source));

  // Taken before the inputs are loaded. If a change alters the signature during the build, the
  // preview stays filed under the old one and later calls do not find it.
  const std::string base_signature = TRY(compute_field_confidence_table_signature(memo, pool, id));
  const std::string key = field_confidence_preview_key(id, base_signature, canonical, enabled);
  // No lock is held between this lookup and the store below, so two callers that miss at once each
  // build a preview.
  if (auto cached = previews.lookup(key)) return *cached;

  const LoadedResolutionListing listing = TRY(load_resolution_listing(pool, id));
  const ResolutionTemplate tmpl = TRY(load_template_by_id(pool, listing.row.template_id.value_or(std::string())));
  std::vector<std::string_view> keys = field_confidence_setting_keys();
  // The simulation needs this setting in addition to the keys the table itself reads.
  keys.push_back(kStopUsingWhenAutoUseOffKey);
  const settings::AutomationSettingValues values = TRY(settings::load_automation_setting_values(pool, listing_id, keys));
  const settings::SourceAvailability availability =
      TRY(settings::load_listing_source_availability(pool, id)).value_or(settings::SourceAvailability{});
  // This view points into the loaded values, which must stay alive and unchanged until it has been
  // parsed. A missing setting reads as false.
  std::optional<std::string_view> stop_text;
  if (auto it = values.find(std::string(kStopUsingWhenAutoUseOffKey)); it != values.end()) stop_text = it->second;
  const bool stop_using = common::parse_bool_setting(stop_text, false);

  const resolution::scoring::AutoUseSwitchPreview simulated =
      resolution::scoring::preview_auto_use_switch(values, availability, *source, enabled, stop_using);
  // Derived from the simulated settings; thresholds loaded from the database would still show the
  // switch in its stored position.
  const sources::pipeline::SourceAutoUseThresholds thresholds =
      settings::build_source_auto_use_thresholds(simulated.settings_after, availability);
  ThresholdSweepOptions options;
  // The field values also follow the simulated settings, and the sources that change or stop being
  // used are passed along, so evidence and thresholds describe the same state.
  options.source_field_values = TRY(settings::load_source_field_values_for_confidence(
      pool, id, simulated.settings_after, simulated.changed_sources, simulated.stop_using_sources));
  options.thresholds_override = thresholds;
  const AutoUseThresholdSweep sweep = TRY(generate_auto_use_thresholds(pool, listing, tmpl, ResolveFieldsOptions{},
                                                                       stored_source_evidence_loader(), options));

  auto preview = std::make_shared<const FieldConfidenceSwitchPreview>(FieldConfidenceSwitchPreview{
      base_signature, canonical, enabled,
      assemble_field_confidence_table(id, field_confidence_preview_signature(base_signature, canonical, enabled),
                                      sweep, thresholds)});
  previews.store(id, key, preview);
  return *preview;
}

}  // namespace kerbonix::resolution::runs
