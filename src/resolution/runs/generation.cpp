/*
 * Turns a listing's requested field keys into ranked candidates and puts a cache in front of that
 * work. A cached request first looks for a stored run; on a miss it generates one, stores it and
 * returns it. Generation collects the keys, resolves each one independently, inline or on worker
 * slots drawn from a budget, and gathers the fields in key order with summed timings. Exceptions
 * thrown on the way become failed results, and a failed run is not stored.
 */
#include "resolution/runs/generation.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <memory>
#include <utility>

#include "common/parallel.hpp"
#include "core/clock.hpp"
#include "core/utf8_text.hpp"
#include "item_specifics/key_helpers.hpp"
#include "resolution/scoring/field_candidates.hpp"
#include "resolution/scoring/taxonomy_transforms.hpp"

namespace kerbonix::resolution::runs {

namespace {

// Plain fields keep their key as path, skip the item specific key check and are not split at
// commas. The match is exact, so "Title" is handled as an item specific and gets the path
// "item_specifics.Title".
bool is_plain_field(std::string_view key) { return key == "title" || key == "description"; }


// One copy per comma-separated piece; a piece repeated within one candidate
// (by its compact form) is kept once.
std::vector<resolution::scoring::FieldValueCandidate> split_candidate_values(
    const std::vector<resolution::scoring::FieldValueCandidate>& candidates) {
  std::vector<resolution::scoring::FieldValueCandidate> out;
  for (const auto& candidate : candidates) {
    // Starts afresh for each candidate, so two candidates that both offer "Rock" each keep their
    // piece and both count in the ranking.
    std::set<std::string> seen;
    std::string_view rest = candidate.value;
    for (;;) {
      const std::size_t comma = rest.find(',');
      // For the last piece comma is npos, and substr then takes all that is left. Blank pieces are
      // dropped below: "Rock, , Pop" gives "Rock" and "Pop".
      const std::string_view piece = trim_unicode_whitespace(rest.substr(0, comma));
      if (!piece.empty() && seen.insert(resolution::scoring::compact_alphanumeric_lowercase(piece)).second) {
        // Everything but the value is carried over, so each piece ranks with the evidence of the
        // candidate it came from.
        resolution::scoring::FieldValueCandidate copy = candidate;
        copy.value = std::string(piece);
        out.push_back(std::move(copy));
      }
      // Must come before the prefix is removed: npos + 1 wraps to 0, which would remove nothing
      // and repeat the last piece forever.
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  return out;
}

// Borrowed pointers to the caller's arguments and to locals of resolve_requested_fields, read by
// all workers at once. The objects must outlive the parallel run and stay unchanged during it.
struct GenerationInputs {
  const std::vector<std::string>* keys;
  const ResolutionContext* context;
  const resolution::scoring::SourcePanelComparison* comparison;
  const std::set<std::string>* multi;
  bool explain;
};

}  // namespace

std::optional<IndexedFieldResolution> resolve_single_field(std::size_t index, std::string_view key,
                                                           const ResolutionContext& context,
                                                           const resolution::scoring::SourcePanelComparison& comparison,
                                                           bool explain, bool include_source_values,
                                                           const std::set<std::string>& multi_valued_keys) {
  IndexedFieldResolution out;
  // The position in the requested key list, kept so that the caller can restore that order after a
  // parallel run.
  out.index = index;
  out.field.key = std::string(key);
  if (is_plain_field(key)) {
    out.field.path = std::string(key);
  } else {
    // A key that normalizes to nothing gives no result, so a run can hold fewer fields than keys
    // were requested.
    if (item_specifics::normalize_item_specific_key(key).empty()) return std::nullopt;
    out.field.path = "item_specifics." + std::string(key);
  }

  const SteadyTime candidate_start = now_steady();
  const std::vector<resolution::scoring::FieldValueCandidate> candidates =
      resolution::scoring::field_value_candidates_for_key(comparison, key, context.tuning);
  out.candidate_ms = whole_millis(now_steady() - candidate_start);

  const SteadyTime ranking_start = now_steady();
  out.field.candidates = resolution::provenance::rank_field_candidates(comparison, key, candidates, context.tuning, explain,
                                                                 include_source_values);
  // One value with a comma is enough to split the whole list: "Rock, Pop" and "Jazz" become three
  // candidates, "Rock", "Pop" and "Jazz". The unsplit ranking above is kept beside the split one.
  const bool split = !is_plain_field(key) && item_specifics::item_specific_key_set_contains(multi_valued_keys, key) &&
                     !candidates.empty() &&
                     std::ranges::any_of(candidates, [](const auto& c) { return c.value.contains(','); });
  if (split) {
    out.field.split_candidates = resolution::provenance::rank_field_candidates(
        comparison, key, split_candidate_values(candidates), context.tuning, explain, include_source_values);
  }
  // Covers both rankings when the field was split, while the count below takes only the unsplit
  // candidates.
  out.ranking_ms = whole_millis(now_steady() - ranking_start);
  out.ranked_count = out.field.candidates.size();
  return out;
}

ResolutionRun resolve_requested_fields(const ResolveFieldsOptions& options, const ResolutionListingRow& listing,
                                       const ResolutionTemplate& template_row, const ResolutionContext& context,
                                       const resolution::scoring::SourcePanelComparison& comparison,
                                       const GenerationWorkers& workers) {
  const SteadyTime total_start = now_steady();
  const std::vector<std::string> keys =
      collect_requested_field_keys(listing, template_row, context, comparison, options);
  ResolutionRun run;
  run.timings.field_inventory = whole_millis(now_steady() - total_start);
  const std::size_t n = keys.size();
  const std::set<std::string> multi = collect_tag_field_keys(template_row, comparison.category_aspects);
  // Explanations are included when the option is left unset.
  const GenerationInputs inputs{&keys, &context, &comparison, &multi,
                                options.include_explanation_payloads.value_or(true)};

  const unsigned parallelism = workers.parallelism != 0 ? workers.parallelism : resolution_machine_parallelism();
  // Asks for no more slots than there are keys, but for at least one even without keys. With a
  // capacity of 8, 3 keys ask for 3 slots and 0 keys for 1.
  const std::uint64_t wanted = std::min<std::uint64_t>(resolution_worker_capacity(parallelism), std::max<std::size_t>(n, 1));
  ResolutionWorkerBudget& budget = workers.budget != nullptr ? *workers.budget : resolution_worker_budget();
  std::vector<IndexedFieldResolution> results;
  {
    // Held only while fields are resolved; the block ends before the totals are summed. The count
    // obtained, not the number wanted, decides below how the work runs.
    const WorkerSlots slots(budget, wanted);
    if (workers.slots_taken != nullptr) *workers.slots_taken = slots.count();
    const auto resolve_one = [](std::size_t i, const std::string& key, const GenerationInputs& in) {
      return resolve_single_field(i, key, *in.context, *in.comparison, in.explain, false, *in.multi);
    };
    // With a single key or a single slot there is nothing to run side by side, so the fields are
    // resolved on the calling thread.
    if (n >= 2 && slots.count() >= 2) {
      results = common::run_indexed(keys, static_cast<std::size_t>(slots.count()), inputs, resolve_one);
      // Workers can finish in any order, so the key order is restored here. The inline loop
      // already produces it.
      std::ranges::sort(results, {}, &IndexedFieldResolution::index);
    } else {
      for (std::size_t i = 0; i < n; ++i) {
        if (auto field = resolve_one(i, keys[i], inputs)) results.push_back(std::move(*field));
      }
    }
  }

  auto resolved = std::make_shared<ResolvedListingFields>();
  resolved->listing_id = listing.id;
  resolved->fields.reserve(results.size());
  for (auto& result : results) {
    // Stage times are summed over fields, so in a parallel run they can exceed the total: two
    // fields ranked side by side for 40 ms each add 80 ms, though about 40 ms passed.
    run.timings.candidate_build = saturating_add(run.timings.candidate_build, result.candidate_ms);
    run.timings.candidate_assessment = saturating_add(run.timings.candidate_assessment, result.ranking_ms);
    run.timings.candidate_count = saturating_add(run.timings.candidate_count, result.ranked_count);
    resolved->fields.push_back(std::move(result.field));
  }
  // Counted after the dropped keys are gone, so it can be lower than the number of keys collected.
  run.timings.field_count = resolved->fields.size();
  run.resolution = std::move(resolved);
  run.timings.total = whole_millis(now_steady() - total_start);
  return run;
}

Result<ResolutionRun> run_resolution_generation(const ResolveFieldsOptions& options,
                                                const ResolutionListingRow& listing,
                                                const ResolutionTemplate& template_row,
                                                const ResolutionContext& context,
                                                const resolution::scoring::SourcePanelComparison& comparison,
                                                const GenerationWorkers& workers) {
  // Callers work with Result, so whatever is thrown while resolving, a failed allocation included,
  // is turned into a failure with the common prefix. The second handler covers thrown values that
  // are not standard exceptions and carry no message.
  try {
    return resolve_requested_fields(options, listing, template_row, context, comparison, workers);
  } catch (const std::exception& e) {
    return fail(std::string(kGenerationFailedPrefix) + e.what());
  } catch (...) {
    return fail(std::string(kGenerationFailedPrefix) + "unknown failure");
  }
}

std::optional<ResolutionRun> lookup_cached_resolution(const ResolutionCache& cache,
                                                      const ResolutionListingRow& listing,
                                                      const ResolutionTemplate& template_row,
                                                      const ResolutionContext& context,
                                                      const resolution::scoring::SourcePanelComparison& comparison,
                                                      const resolution::inputs::ResolutionInputSignatures& signatures,
                                                      const ResolveFieldsOptions& options) {
  ResolveFieldsOptions explained = options;
  // Must match what resolve_listing_fields_cached sets before it stores, because the signature is
  // made from these options. A caller that asked for no explanations thus finds the same entry as
  // one that did.
  explained.include_explanation_payloads = true;
  const std::string signature = resolution_cache_signature(signatures, explained);
  // Collected from the same inputs as in a generation, so the cache is asked for the fields a
  // fresh run would resolve.
  const std::vector<std::string> keys =
      collect_requested_field_keys(listing, template_row, context, comparison, explained);
  return cache.lookup(ListingId::trusted(listing.id), signature, keys);
}

Result<ResolutionRun> resolve_listing_fields_cached(ResolutionCache& cache, const ResolveFieldsOptions& options,
                                                    const ResolutionListingRow& listing,
                                                    const ResolutionTemplate& template_row,
                                                    const ResolutionContext& context,
                                                    const resolution::scoring::SourcePanelComparison& comparison,
                                                    const resolution::inputs::ResolutionInputSignatures& signatures,
                                                    const GenerationWorkers& workers) {
  // The stored run has to serve later callers that want explanations, so it is generated with them
  // whatever this caller asked for. The returned run carries them too.
  ResolveFieldsOptions explained = options;
  explained.include_explanation_payloads = true;
  if (auto hit = lookup_cached_resolution(cache, listing, template_row, context, comparison, signatures, explained)) {
    return std::move(*hit);
  }
  std::string signature = resolution_cache_signature(signatures, explained);
  // A failure returns here, before the store, so the next call with the same inputs generates
  // again.
  ResolutionRun run = TRY(run_resolution_generation(explained, listing, template_row, context, comparison, workers));
  // The resolution is not moved out, since the run returned below still needs it.
  cache.store(ListingId::trusted(listing.id), std::move(signature), run.resolution);
  return run;
}

}  // namespace kerbonix::resolution::runs
