#pragma once
// Between a listing's Best Buy summary and the source pipeline: the field
// values of a chosen product, the summary of a manual selection, the carry-over
// of a stored selection into a fresh summary, the source snapshot of a summary
// (candidates, selections, evidence, request context) and the override
// restores of chosen products. Pure: no storage, no network.
//
// A product's identity is its SKU text: the decimal SKU, a minus sign when
// negative, no leading zeros. Lists are merged by equal SKUs.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "sources/bestbuy/bestbuy_records.hpp"
#include "sources/pipeline/source_match_overrides.hpp"
#include "sources/pipeline/source_records.hpp"

namespace kerbonix::sources::bestbuy {

inline constexpr std::string_view kMissingBestBuyMatches = "Missing Best Buy matches.";

std::string bestbuy_sku_text(const BestBuyProduct& product);

// "name", "sku", "upc", "model", "model_number", "manufacturer", "brand",
// "short_description", "long_description", "category", "category_path": the
// values as stored, untrimmed; the optional ones only when present.
BestBuyFieldMap bestbuy_product_field_values(const BestBuyProduct& product);

// The summary stored when the user picks products: status "matched", match
// type "manual", the last chosen product selected and last in the selection
// list, new candidates in front. Fails with kMissingBestBuyMatches when
// nothing is chosen. The previous status, fields and notes are not carried.
Result<BestBuySummary> build_bestbuy_manual_summary(const std::optional<BestBuySummary>& previous,
                                                    const std::vector<BestBuyProduct>& chosen);

// Keeps the stored summary's selection (and its fields) in a fresh summary
// that is about to replace it; nothing happens when either has no match or
// nothing was selected.
void carry_over_bestbuy_selection(BestBuySummary& fresh, const BestBuySummary& stored);

// The snapshot handed to the source pipeline; every selection gets `origin`.
pipeline::SourceResultSnapshot build_bestbuy_source_snapshot(const BestBuySummary& summary,
                                                             std::string_view updated_at,
                                                             pipeline::SourceSelectionUseOrigin origin);

// The helpers of the snapshot, in the order it runs them.
std::vector<pipeline::SourceCandidate> bestbuy_products_to_candidates(const std::vector<BestBuyProduct>& products);
std::vector<pipeline::SourceSelection> bestbuy_products_to_selections(const std::vector<BestBuyProduct>& products,
                                                                      const std::optional<std::string>& reason,
                                                                      pipeline::SourceSelectionUseOrigin origin);
// The evidence of one product: none when it has no non-blank text.
std::optional<pipeline::SourceEvidenceCandidate> bestbuy_product_evidence(const BestBuyProduct& product);
// Candidates' order kept; products without evidence skipped.
std::vector<pipeline::SourceEvidenceCandidate> collect_bestbuy_evidence(const std::vector<BestBuyProduct>& products);

// One restore (a use of the SKU text) per product, in order: earlier clears
// of those products are forgotten.
std::vector<pipeline::SourceMatchOverrideMutation> bestbuy_override_restores(
    const std::vector<BestBuyProduct>& products);

}  // namespace kerbonix::sources::bestbuy
