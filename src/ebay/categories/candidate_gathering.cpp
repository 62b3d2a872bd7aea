/*
 * Builds the evidence for choosing a category from live listing counts, Taxonomy suggestions and
 * per-category totals. gather_category_inference_evidence runs the stages in order because each
 * needs what came before: the adopted sample steers the choice of trees, suggestions and sample
 * together give the candidate ids, and the adopted query and GTIN are reused for the totals. The
 * id-to-marketplace map is started by the suggestions, completed by the candidate stage and read
 * by the totals stage. Failures travel as texts in one shared notes list instead of ending the
 * run.
 */
#include "ebay/categories/candidate_gathering.hpp"

#include <algorithm>
#include <fmt/format.h>
#include <future>
#include <memory>
#include <unordered_set>
#include <utility>

#include "core/utf8_text.hpp"
#include "ebay/categories/category_query_helpers.hpp"
#include "ebay/categories/category_suggestions.hpp"
#include "ebay/categories/category_total_fanouts.hpp"
#include "ebay/categories/tree_resolution.hpp"
#include "platform/runtime.hpp"

namespace kerbonix::ebay::categories {

namespace candidate_gathering_detail {

// Each half carries its own failure, so a failed sample does not lose a total that was read.
struct Attempt {
  Result<BrowseCategorySample> sample;
  Result<std::int64_t> total;
  // A failed total counts as no listings here, so a retry whose total could not be read is never
  // adopted.
  bool finds_listings() const { return total && *total >= 1; }
};

// The sample and the total of one (query, GTIN), asked at the same time.
Attempt run_counting_attempt(const CategoryEvidenceContext& where, std::string_view query,
                             const std::optional<std::string>& gtin) {
  // The lambda borrows this function's arguments by reference, so the future has to be waited for
  // before the function returns. The task itself is shared because the spawned job needs its own
  // hold on it.
  auto sample_task = std::make_shared<std::packaged_task<Result<BrowseCategorySample>()>>(
      [&] { return fetch_category_browse_counts(where.pool, where.client, where.context, where.default_marketplace, query, gtin); });
  auto sample_future = sample_task->get_future();
  platform::Runtime::global().spawn([sample_task] { (*sample_task)(); });
  Result<std::int64_t> total = fetch_browse_category_total(where.pool, where.client, where.context,
                                                           where.default_marketplace, query, gtin, std::nullopt,
                                                           kCategoryQueryTotalLabel);
  Result<BrowseCategorySample> sample = BrowseCategorySample{};
  try {
    // get() rethrows whatever the task threw; turning that into an internal failure keeps the
    // total usable.
    sample = sample_future.get();
  } catch (...) {
    sample = fail(ErrorKind::internal, std::string(kFanoutTaskEndedPrefix) +
                                           common::parallel_detail::describe(std::current_exception()));
  }
  return Attempt{std::move(sample), std::move(total)};
}

// True only for a total that was read and is 0. An unread total is unknown rather than zero, so it
// starts no retry.
bool counts_exactly_zero(const Result<std::int64_t>& total) { return total && *total == 0; }

std::int64_t at_least_zero(std::int64_t value) { return value < 0 ? 0 : value; }

}  // namespace candidate_gathering_detail

// Moves to looser searches until one has a total of at least 1, and adopts sample, total, query
// and GTIN together, so that later totals are asked for the very search that was counted. Example:
// the query with its GTIN totals 0, the words alone total 0 and the first fallback totals 12; the
// result then holds the fallback's sample, 12, the fallback text and no GTIN.
CategoryListingCounts count_category_listings(const CategoryEvidenceContext& where, std::string_view query,
                                              const std::optional<std::string>& gtin,
                                              const std::vector<std::string>& fallback_queries,
                                              std::vector<std::string>& notes) {
  using namespace candidate_gathering_detail;
  Attempt first = run_counting_attempt(where, query, gtin);
  CategoryListingCounts counts{std::move(first.sample), std::move(first.total), std::string(query), gtin};

  // Runs only when there is a GTIN to drop. If the words alone find nothing either, the first
  // counts stay, their total is still 0 and the fallbacks below get their turn.
  if (gtin && query.size() >= 2 && counts_exactly_zero(counts.total)) {
    Attempt words = run_counting_attempt(where, query, std::nullopt);
    if (words.finds_listings()) {
      counts.sample = std::move(words.sample);
      counts.total = std::move(words.total);
      counts.counting_gtin.reset();
      notes.emplace_back(kBarcodeRetryNote);
    }
  }

  if (counts_exactly_zero(counts.total)) {
    for (const std::string& fallback : select_fallback_queries(query, fallback_queries)) {
      Attempt attempt = run_counting_attempt(where, fallback, std::nullopt);
      // Nothing of a passed-over attempt reaches the notes, not even the text of a failure.
      if (!attempt.finds_listings()) continue;
      counts.sample = std::move(attempt.sample);
      counts.total = std::move(attempt.total);
      counts.counting_gtin.reset();
      counts.counting_query = fallback;
      notes.push_back(fmt::format("No eBay listings matched \"{}\"; counted listings for \"{}\".", query, fallback));
      break;
    }
  }

  // Checked once after the adoption, so only the adopted sample's failure becomes a note. The
  // empty sample put in its place lets the caller read it without a check.
  if (!counts.sample) {
    notes.push_back(counts.sample.error().message);
    counts.sample = BrowseCategorySample{};
  }
  return counts;
}

TaxonomySuggestionsGathered collect_taxonomy_suggestions(const CategoryEvidenceContext& where, std::string_view query,
                                                         const std::map<std::string, api::CategoryBrowseCount>& counts,
                                                         std::vector<std::string>& notes) {
  TaxonomySuggestionsGathered gathered;
  const bool motors = browse_counts_mention_motors(counts);
  CategoryTreeCandidates trees =
      resolve_category_tree_for_source(where.context, where.default_marketplace, where.site_id, motors, where.pool,
                                       where.client);
  for (std::string& error : trees.errors) notes.push_back(std::move(error));
  for (auto& result :
       fetch_taxonomy_suggestions_for_trees(where.pool, where.client, where.context, trees.candidates, query)) {
    // One tree's failure costs only that tree's suggestions.
    if (!result.suggestions) {
      notes.push_back(result.suggestions.error().message);
      continue;
    }
    for (auto& suggestion : *result.suggestions) {
      const std::string id(trim_unicode_whitespace(suggestion.category.categoryId));
      // The first tree to suggest an id keeps it: when a later tree names the same id, both its
      // suggestion and its marketplace are ignored. Ids are compared trimmed, but the suggestion
      // is stored with its categoryId as it came.
      if (id.empty() || gathered.category_marketplaces.contains(id)) continue;
      gathered.category_marketplaces.emplace(id, result.tree.marketplace_id);
      gathered.suggestions.push_back(std::move(suggestion));
    }
  }
  return gathered;
}

// Ids "20", "7" and "100" with counts 5, 9 and 5 come out as "7", "100", "20": on the tie the text
// "100" sorts before "20", although the number is larger.
bool sampled_category_before(const SampledCategoryCount& a, const SampledCategoryCount& b) {
  if (a.second != b.second) return a.second > b.second;
  return a.first < b.first;
}

std::vector<std::string> build_category_candidate_ids(const std::vector<api::TaxonomyCategorySuggestion>& suggestions,
                                                      const std::map<std::string, api::CategoryBrowseCount>& counts,
                                                      std::map<std::string, std::string>& category_marketplaces,
                                                      std::string_view default_marketplace) {
  std::unordered_set<std::string> seen;
  std::vector<std::string> ids;
  // Suggestions take their places first, so when they fill the limit no sampled category becomes a
  // candidate, however high its count.
  for (const auto& suggestion : suggestions) push_unique_trimmed(seen, ids, suggestion.category.categoryId);

  std::vector<SampledCategoryCount> sampled;
  sampled.reserve(counts.size());
  // The pairs hold views of the keys in `counts`, which therefore must stay unchanged until the
  // loop below is done.
  for (const auto& [id, entry] : counts) sampled.emplace_back(id, entry.count);
  std::stable_sort(sampled.begin(), sampled.end(), sampled_category_before);
  for (const auto& [id, count] : sampled) {
    const std::string trimmed(trim_unicode_whitespace(id));
    // try_emplace keeps a marketplace that a suggestion has already set. Ids that the limit below
    // cuts off are entered too, so the map can hold more ids than the returned list.
    if (!trimmed.empty()) category_marketplaces.try_emplace(trimmed, std::string(default_marketplace));
    push_unique_trimmed(seen, ids, trimmed);
  }
  if (ids.size() > kMaxCategoryCandidates) ids.resize(kMaxCategoryCandidates);
  return ids;
}

api::CategoryTotals fetch_category_totals(const CategoryEvidenceContext& where, const std::vector<std::string>& candidate_ids,
                                          const std::map<std::string, std::string>& category_marketplaces,
                                          const CategoryListingCounts& counts, std::vector<std::string>& notes) {
  using candidate_gathering_detail::at_least_zero;
  const auto marketplace_of = [&](const std::string& id) -> const std::string& {
    const auto found = category_marketplaces.find(id);
    return found == category_marketplaces.end() ? where.default_marketplace : found->second;
  };
  // Distinct marketplaces in the order the candidates first name them; one that no candidate
  // belongs to costs no request.
  std::vector<std::string> marketplaces;
  for (const std::string& id : candidate_ids) {
    const std::string& marketplace = marketplace_of(id);
    if (std::find(marketplaces.begin(), marketplaces.end(), marketplace) == marketplaces.end()) {
      marketplaces.push_back(marketplace);
    }
  }
  std::vector<std::string> asked_marketplaces;
  for (const std::string& marketplace : marketplaces) {
    if (marketplace != where.default_marketplace) asked_marketplaces.push_back(marketplace);
  }

  // The adopted query and GTIN go in, not the ones first asked for; a category's total from
  // another search could not be set against the query totals.
  const CategoryTotalInputs inputs{.context = where.context,
                                   .query = counts.counting_query,
                                   .gtin = counts.counting_gtin,
                                   .pool = &where.pool,
                                   .client = &where.client};
  CategoryTotalFanouts fanouts = join_category_total_fanouts(asked_marketplaces, candidate_ids, inputs,
                                                             category_marketplaces, where.default_marketplace);

  std::map<std::string, std::int64_t> by_marketplace;
  for (const std::string& marketplace : marketplaces) {
    const Result<std::int64_t>* total = &counts.total;
    if (marketplace != where.default_marketplace) {
      for (const auto& entry : fanouts.query_totals) {
        if (entry.key == marketplace) total = &entry.total;
      }
    }
    // A marketplace without a readable total gets no entry, so its candidates have no query total
    // at all rather than a 0 that would look like a real count.
    if (*total) {
      by_marketplace[marketplace] = at_least_zero(**total);
    } else {
      notes.push_back(fmt::format("Category query total unavailable for {}: {}", marketplace, total->error().message));
    }
  }

  api::CategoryTotals totals;
  for (const std::string& id : candidate_ids) {
    const auto found = by_marketplace.find(marketplace_of(id));
    if (found != by_marketplace.end()) totals.query_totals[id] = found->second;
  }
  std::size_t failures = 0;
  for (const auto& entry : fanouts.result_totals) {
    if (entry.total) {
      totals.result_totals[entry.key] = at_least_zero(*entry.total);
      continue;
    }
    // The first two failures are named and from the third on only the number grows. Five failures
    // give two named notes and then one for 5 categories, the two named ones included.
    if (++failures <= kMaxNamedTotalFailures) {
      notes.push_back(fmt::format("Category total unavailable for {}: {}", entry.key, entry.total.error().message));
    }
  }
  if (failures > kMaxNamedTotalFailures) notes.push_back(fmt::format("Category totals unavailable for {} categories.", failures));
  return totals;
}

api::CategoryInferenceEvidence gather_category_inference_evidence(const CategoryEvidenceContext& where,
                                                                 std::string_view query,
                                                                 const std::optional<std::string>& gtin,
                                                                 const std::vector<std::string>& fallback_queries) {
  api::CategoryInferenceEvidence evidence;
  CategoryListingCounts counts = count_category_listings(where, query, gtin, fallback_queries, evidence.notes);
  // The counting stage leaves a sample, empty when it failed.
  evidence.browse_counts = std::move(counts.sample->counts);
  if (query.size() >= 2) {
    TaxonomySuggestionsGathered gathered = collect_taxonomy_suggestions(where, query, evidence.browse_counts, evidence.notes);
    evidence.suggestions = std::move(gathered.suggestions);
    evidence.category_marketplaces = std::move(gathered.category_marketplaces);
  }
  // This call also adds to category_marketplaces, so it has to come before the totals, which look
  // up each candidate's marketplace there.
  evidence.candidate_ids = build_category_candidate_ids(evidence.suggestions, evidence.browse_counts,
                                                        evidence.category_marketplaces, where.default_marketplace);
  evidence.totals =
      fetch_category_totals(where, evidence.candidate_ids, evidence.category_marketplaces, counts, evidence.notes);
  // The top suggestion is the first one kept, whatever its listing count. A blank name leaves its
  // field unset.
  if (!evidence.suggestions.empty()) {
    const auto& top = evidence.suggestions.front().category;
    const std::string_view id = trim_unicode_whitespace(top.categoryId);
    const std::string_view name = trim_unicode_whitespace(top.categoryName);
    if (!id.empty()) evidence.top_suggestion_id = std::string(id);
    if (!name.empty()) evidence.top_suggestion_name = std::string(name);
  }
  // Moved out only now, because the totals stage above still reads both from `counts`.
  evidence.counting_query = std::move(counts.counting_query);
  evidence.counting_gtin = std::move(counts.counting_gtin);
  return evidence;
}

}  // namespace kerbonix::ebay::categories
