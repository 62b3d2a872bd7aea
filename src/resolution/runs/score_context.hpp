#pragma once
// The picture of a listing that panel scores are computed against and checked
// against later: the listing as the panel sees it, the tuning, the category's
// cached aspects, the template's field keys, Auto Fill's own title and the
// sources the listing may use. Scoring and the stored-score listing both load it
// here, so equal stored state gives them equal signatures.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "db/sqlite.hpp"
#include "item_specifics/category_aspect_index.hpp"
#include "resolution/runs/score_signature.hpp"
#include "resolution/scoring/panel_records.hpp"
#include "resolution/scoring/tuning.hpp"
#include "settings/source_automation_gates.hpp"

namespace kerbonix::resolution::runs {

struct ResolverPanelListingContext {
  ScoreListingMaterial listing;  // with the request's listing values laid over the row
  std::optional<std::string> template_id;
  resolution::scoring::ResolverTuning tuning;
  item_specifics::CategoryAspectIndex category_aspects;  // its requirements signature is the category metadata
  std::vector<std::string> template_field_keys;          // empty without a template row
  std::optional<std::string> auto_fill_title;
  settings::SourceAvailability available_sources;  // KerboAI always a member
};

// Replaces the listing's title, description, category columns (an absent one
// clears the stored one) and item specifics, in memory only. Fails only when the
// item specifics cannot be written as JSON; what was set before stays set.
Result<void> apply_scoring_listing_values(ScoreListingMaterial& listing,
                                          const std::optional<resolution::scoring::ResolverPanelScoringListingValues>& values);

// None when the listing has no row; the key is already trimmed. Reads only.
Result<std::optional<ResolverPanelListingContext>> load_resolver_panel_listing_context(
    db::Pool& pool, std::string_view listing_key,
    const std::optional<resolution::scoring::ResolverPanelScoringListingValues>& listing_values,
    const std::optional<resolution::scoring::ResolverTuningOverrides>& tuning_overrides);

// The context's slower-changing configuration as one hash: the cohort a score
// was stored under is served only while this stays the same.
std::string compute_context_content_hash(const ResolverPanelListingContext& context);

// The signature inputs of a request against this context. The pointers refer
// into `context` and `local_input`, which must outlive the result.
ScoreSignatureInputs score_signature_inputs(const ResolverPanelListingContext& context,
                                            std::optional<std::string> title_hint,
                                            const resolution::scoring::ResolverPanelLocalInput* local_input);

}  // namespace kerbonix::resolution::runs
