/*
 * Supplies the callbacks through which a provenance projection reaches stored evidence, the field
 * resolver and its cache. Either set of callbacks turns a FieldProvenanceContext and the auto-use
 * thresholds into a ResolutionContext, gets a resolution for it and wraps that in builders that do
 * their work when called. The callbacks that use the ResolutionCache hold it by reference, so the
 * cache must outlive the returned steps. Database failures leave a callback early through TRY as a
 * failed Result.
 */
#include "resolution/runs/provenance_steps.hpp"

#include <string>
#include <utility>
#include <vector>

#include "resolution/provenance/evidence_loading.hpp"
#include "resolution/runs/generation.hpp"
#include "resolution/runs/resolve_fields_result.hpp"
#include "settings/source_auto_use.hpp"

namespace kerbonix::resolution::runs {

// The lambda captures nothing, so the loader can be kept and called at any time; what it needs
// arrives as arguments.
SourceEvidenceLoader stored_source_evidence_loader() {
  return [](db::Pool& pool, std::string_view listing_id,
            std::span<const resolution::provenance::ProposedSourceResult> proposals,
            const sources::pipeline::SourceAutoUseThresholds& thresholds) {
    return resolution::provenance::load_listing_source_evidence(pool, listing_id, proposals, thresholds);
  };
}

resolution::provenance::ContextEvidence context_evidence_of(resolution::provenance::ListingSourceEvidence evidence) {
  // Takes the evidence by value so that its entries can be moved out. The sources are copied as a
  // range because the target builds its own container from them.
  return {std::move(evidence.entries), {evidence.evidence_sources.begin(), evidence.evidence_sources.end()}};
}

ResolutionContext resolution_context_from(const resolution::provenance::FieldProvenanceContext& context,
                                          const sources::pipeline::SourceAutoUseThresholds& thresholds) {
  ResolutionContext out;
  out.tuning = context.tuning;
  out.evidence_entries = context.source_evidence;
  out.category_aspect_index = context.comparison.category_aspects;
  out.auto_fill_title = context.auto_fill_title;
  out.auto_use_thresholds = thresholds;
  // These come from the comparison's excluded sources, not from source_evidence. They have to be
  // passed on here, or the resolver would be called without knowing about them.
  out.evidence_sources.insert(context.comparison.excluded_sources.begin(), context.comparison.excluded_sources.end());
  return out;
}

Json resolution_field_provenance(const ResolvedListingFields& resolution, const ResolutionListingRow& listing) {
  std::vector<resolution::provenance::ResolvedFieldView> views;
  views.reserve(resolution.fields.size());
  // The views are built from resolution's own fields and used before this function returns, while
  // resolution is still alive. They keep the order of the fields.
  for (const auto& field : resolution.fields) views.push_back({field.key, field.path, field.candidates});
  return resolution::provenance::build_resolution_field_provenance(views, listing);
}

namespace {

resolution::provenance::ProvenanceEntriesBuilder entries_builder(SharedResolvedFields resolution,
                                                          const ResolutionListingRow& listing) {
  // Captures its own handle on the resolution and a copy of the listing, so the builder still
  // works after the run and the context it came from are gone. Nothing is built until it is
  // called, and a second call builds the entries again.
  return [resolution = std::move(resolution), listing] { return resolution_field_provenance(*resolution, listing); };
}

// The provenance entries and the plan snapshot's fields of one resolution.
resolution::provenance::ProjectionResolved projection_resolved(const ResolutionRun& run,
                                                         const ResolutionListingRow& listing) {
  resolution::provenance::ProjectionResolved resolved;
  resolved.entries = entries_builder(run.resolution, listing);
  resolved.timings = run.timings;
  // Shares the resolution with the entries builder, so asking for the snapshot needs no second
  // resolve. The identifier rule is left as a parameter because it is known only when the snapshot
  // is asked for.
  resolved.plan_snapshot_fields = [resolution = run.resolution, listing](bool require_identifier) {
    ResolveFieldsOptions options;
    // The same two constants drive the full projection in cached_projection_resolution. Change
    // them in one place only and the snapshot would follow other review rules than the resolution
    // it is built from.
    options.review_threshold = kPlanSnapshotReviewThreshold;
    options.min_sources = kPlanSnapshotMinSources;
    options.require_identifier = require_identifier;
    options.include_explanation_payloads = false;
    return build_plan_snapshot_fields(*resolution, listing, options);
  };
  return resolved;
}

}  // namespace

resolution::provenance::ProjectionSteps listing_provenance_steps(ResolutionCache& cache) {
  resolution::provenance::ProjectionSteps steps;
  steps.load_context = [](db::Pool& pool, std::string_view listing_id) -> Result<resolution::provenance::FieldProvenanceContext> {
    // Loaded first because the evidence loader needs the thresholds as an argument.
    const auto thresholds = TRY(settings::load_source_auto_use_thresholds(pool, listing_id));
    // The empty list means that no proposed source results are passed along with the listing.
    auto evidence = TRY(stored_source_evidence_loader()(pool, listing_id, {}, thresholds));
    return resolution::provenance::load_field_provenance_context(pool, listing_id, context_evidence_of(std::move(evidence)));
  };
  steps.resolve_entries = [&cache](db::Pool& pool, const resolution::provenance::FieldProvenanceContext& context,
                                   const resolution::inputs::ResolutionInputSignatures& signatures)
      -> Result<resolution::provenance::ProjectionResolved> {
    const ResolutionTemplate tmpl = TRY(load_template_by_id(pool, context.template_id.value_or(std::string())));
    // Loaded again, since resolution_context_from takes the thresholds separately and this step
    // receives only the context and the signatures.
    const auto thresholds = TRY(settings::load_source_auto_use_thresholds(pool, context.listing.id));
    const ResolutionContext resolution_context = resolution_context_from(context, thresholds);
    // Passes default options, unlike the full projection in cached_projection_resolution, which
    // sets its own review rules.
    const ResolutionRun run = TRY(resolve_listing_fields_cached(cache, {}, context.listing, tmpl, resolution_context,
                                                                context.comparison, signatures));
    return projection_resolved(run, context.listing);
  };
  return steps;
}

namespace {

// The template as far as a cache look-up reads it: its field keys.
ResolutionTemplate template_of_keys(const resolution::provenance::FieldProvenanceContext& context) {
  Json fields = Json::array();
  for (const auto& key : context.template_field_keys) fields.push_back(Json{{"key", key}});
  return {context.template_id.value_or(std::string()), fields.dump()};
}

}  // namespace

resolution::provenance::ProjectionResolution cached_projection_resolution(ResolutionCache& cache) {
  resolution::provenance::ProjectionResolution out;
  out.resolve = [&cache](db::Pool& pool, const resolution::provenance::FieldProvenanceContext& context,
                         const sources::pipeline::SourceAutoUseThresholds& thresholds,
                         const resolution::inputs::ResolutionInputSignatures& signatures,
                         std::optional<bool> require_identifier) -> Result<resolution::provenance::ProjectionResolved> {
    const ResolutionTemplate tmpl = TRY(load_template_by_id(pool, context.template_id.value_or(std::string())));
    ResolveFieldsOptions options;
    // Tests whether a choice was given, not what it is: false also selects the full projection.
    // Without one, the default options stay in place.
    if (require_identifier) {
      // The full projection: Auto Fill's review rules, and the plan snapshot kept from the same resolution.
      options.review_threshold = kPlanSnapshotReviewThreshold;
      options.min_sources = kPlanSnapshotMinSources;
      options.require_identifier = require_identifier;
    }
    const ResolutionRun run = TRY(resolve_listing_fields_cached(
        cache, options, context.listing, tmpl, resolution_context_from(context, thresholds), context.comparison,
        signatures));
    return projection_resolved(run, context.listing);
  };
  out.record_timings = [&cache](const ListingId& listing_id, std::string_view timing_key,
                                const ResolutionTimings& timings) {
    cache.record_timings(listing_id, timing_key, timings);
  };
  // Takes no pool and so can't load a template or evidence. A miss gives none, which leaves it to
  // the caller to go on to resolve.
  out.cached = [&cache](const resolution::provenance::FieldProvenanceContext& context,
                        const sources::pipeline::SourceAutoUseThresholds& thresholds,
                        const resolution::inputs::ResolutionInputSignatures& signatures)
      -> std::optional<resolution::provenance::ProvenanceEntriesBuilder> {
    auto hit = lookup_cached_resolution(cache, context.listing, template_of_keys(context),
                                        resolution_context_from(context, thresholds), context.comparison, signatures,
                                        {});
    if (!hit) return std::nullopt;
    // Moves the found resolution into the builder, which then holds it independently of the local
    // look-up result.
    return entries_builder(std::move(hit->resolution), context.listing);
  };
  return out;
}


}  // namespace kerbonix::resolution::runs
