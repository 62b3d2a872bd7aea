#pragma once
// The inputs of one resolution of a listing's fields and the request it works
// on: the listing's own columns, its template, its source evidence, the eBay
// aspects of its category, the resolver tuning and the automation settings,
// gathered into one comparison and one ordered list of fields to resolve.

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "resolution/provenance/candidate_entries.hpp"
#include "resolution/provenance/source_evidence.hpp"
#include "item_specifics/category_aspect_index.hpp"
#include "resolution/inputs/resolve_fields_options.hpp"
#include "resolution/scoring/evidence_entry.hpp"
#include "resolution/scoring/panel_comparison.hpp"
#include "resolution/scoring/tuning.hpp"
#include "sources/pipeline/selection_evaluation.hpp"

namespace kerbonix::resolution::runs {

using resolution::inputs::ResolveFieldsOptions;
// The listing columns a resolution reads.
using ResolutionListingRow = resolution::provenance::ProvenanceListingRow;

// The one template column a resolution reads.
struct ResolutionTemplate {
  std::string id;
  std::string fields_json;
};

struct ResolutionContext {
  resolution::scoring::ResolverTuning tuning;
  std::vector<resolution::scoring::SourceEvidenceEntry> evidence_entries;
  resolution::provenance::SourceNormalizationReport evidence_diagnostics;
  item_specifics::CategoryAspectIndex category_aspect_index;
  std::optional<std::string> auto_fill_title;  // the title Auto Fill last picked
  sources::pipeline::SourceAutoUseThresholds auto_use_thresholds;
  std::set<std::string> evidence_sources;  // sources whose evidence replaces their stored columns
};

// The listing's comparison with the given sources' stored columns replaced by
// their evidence entries.
resolution::scoring::SourcePanelComparison prepare_source_panel_comparison(
    const ResolutionListingRow& listing, const resolution::scoring::ResolverTuning& tuning,
    std::vector<resolution::scoring::SourceEvidenceEntry> entries, const std::set<std::string>& evidence_sources);

// The comparison a resolution works on; a title hint that only repeats the
// title Auto Fill picked is dropped. The template's keys are added by the caller.
resolution::scoring::SourcePanelComparison prepare_resolution_request(const ResolutionContext& context,
                                                           const ResolutionListingRow& listing);

// "description", "title", then the item-specific keys in byte order: the
// template's, the admitted targets, and the comparison's scoring keys.
std::vector<std::string> collect_requested_field_keys(const ResolutionListingRow& listing,
                                                      const ResolutionTemplate& template_row,
                                                      const ResolutionContext& context,
                                                      const resolution::scoring::SourcePanelComparison& comparison,
                                                      const ResolveFieldsOptions& options);

// The keys whose values are lists of tags: the template's fields of type "tags"
// and the category's multi-valued aspects, canonical.
std::set<std::string> collect_tag_field_keys(const ResolutionTemplate& template_row,
                                             const item_specifics::CategoryAspectIndex& index);

}  // namespace kerbonix::resolution::runs
