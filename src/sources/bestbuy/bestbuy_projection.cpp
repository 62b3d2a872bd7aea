/*
 * Merges product choices into stored summaries and converts those summaries into the records of
 * the source pipeline. A manual pick goes through build_bestbuy_manual_summary, and
 * carry_over_bestbuy_selection later rescues that pick when a fresh summary replaces the stored
 * one. build_bestbuy_source_snapshot then turns a summary into candidates, evidence and
 * selections. The SKU text from bestbuy_sku_text ties these records together, so they must all
 * take their ids from it. The functions share no state; carry_over_bestbuy_selection alone changes
 * an argument in place.
 */
#include "sources/bestbuy/bestbuy_projection.hpp"

#include <algorithm>
#include <utility>

#include "core/utf8_text.hpp"
#include "sources/pipeline/source_result_keys.hpp"

namespace kerbonix::sources::bestbuy {

namespace bestbuy_projection_detail {

// Steps without a name are skipped in both modes. With trimmed set, blank names go too; otherwise
// names are kept exactly as stored, blank ones included.
std::vector<std::string> named_category_steps(const std::vector<BestBuyCategoryPath>& path, bool trimmed) {
  std::vector<std::string> names;
  for (const BestBuyCategoryPath& step : path) {
    if (!step.name) continue;
    std::string_view name = *step.name;
    if (trimmed) {
      name = trim_unicode_whitespace(name);
      if (name.empty()) continue;
    }
    names.emplace_back(name);
  }
  return names;
}

// {"Audio", "Speakers"} gives "Audio > Speakers", and an empty list gives an empty text.
std::string join_path(const std::vector<std::string>& names) {
  std::string joined;
  for (const std::string& name : names) {
    if (!joined.empty()) joined += " > ";
    joined += name;
  }
  return joined;
}

// The products chosen in a stored match: its selection list, else its primary product.
std::vector<BestBuyProduct> stored_selection(const BestBuyMatch& match) {
  // The list wins over the single product; the fallback serves a match that has a selected product
  // but no list.
  if (!match.selected_results.empty()) return match.selected_results;
  if (match.selected) return {*match.selected};
  return {};
}

bool has_sku(const std::vector<BestBuyProduct>& products, std::int64_t sku) {
  return std::ranges::any_of(products, [sku](const BestBuyProduct& p) { return p.sku == sku; });
}

// Writes one trimmed text under several keys. Blank text writes no key at all, which lets
// bestbuy_product_evidence take an empty map to mean that nothing usable was found.
void put_trimmed(std::map<std::string, std::string>& values, std::initializer_list<const char*> keys,
                 std::string_view text) {
  std::string_view trimmed = trim_unicode_whitespace(text);
  if (trimmed.empty()) return;
  for (const char* key : keys) values[key] = std::string(trimmed);
}

// The whole product travels as metadata. Without a reason the list of reasons stays as it was
// created instead of getting an empty entry.
pipeline::SourceSelection product_selection(const BestBuyProduct& product, const std::optional<std::string>& reason,
                                            pipeline::SourceSelectionUseOrigin origin) {
  pipeline::SourceSelection selection;
  selection.candidate_id = bestbuy_sku_text(product);
  if (reason) selection.reasons.push_back(*reason);
  selection.metadata = bestbuy_product_to_json_value(product);
  selection.use_origin = origin;
  return selection;
}

}  // namespace bestbuy_projection_detail

using namespace bestbuy_projection_detail;

std::string bestbuy_sku_text(const BestBuyProduct& product) { return std::to_string(product.sku); }

BestBuyFieldMap bestbuy_product_field_values(const BestBuyProduct& product) {
  BestBuyFieldMap fields;
  fields["name"] = product.name;
  fields["sku"] = bestbuy_sku_text(product);
  if (product.upc) fields["upc"] = *product.upc;
  if (product.model_number) {
    fields["model"] = *product.model_number;
    fields["model_number"] = *product.model_number;
  }
  if (product.manufacturer) {
    fields["manufacturer"] = *product.manufacturer;
    fields["brand"] = *product.manufacturer;
  }
  if (product.short_description) fields["short_description"] = *product.short_description;
  if (product.long_description) fields["long_description"] = *product.long_description;
  if (product.category_path) {
    const std::vector<std::string> names = named_category_steps(*product.category_path, false);
    // back() needs at least one name, so a path of unnamed steps sets neither key. For "Audio",
    // "Speakers" the category is "Speakers" and the path "Audio > Speakers".
    if (!names.empty()) {
      fields["category"] = names.back();
      fields["category_path"] = join_path(names);
    }
  }
  return fields;
}

// With SKUs 1 and 2 selected and listed as candidates before, choosing 1 and 3 gives the selection
// 2, 1, 3 and the candidates 3, 1, 2, with 3 as the selected product.
Result<BestBuySummary> build_bestbuy_manual_summary(const std::optional<BestBuySummary>& previous,
                                                    const std::vector<BestBuyProduct>& chosen) {
  if (chosen.empty()) return fail(ErrorKind::invalid_input, std::string(kMissingBestBuyMatches));
  // Points into previous, so nothing is copied yet; null when there is no earlier summary or it
  // has no match.
  const BestBuyMatch* before = previous && previous->match_info ? &*previous->match_info : nullptr;

  std::vector<BestBuyProduct> selection = before ? stored_selection(*before) : std::vector<BestBuyProduct>{};
  for (const BestBuyProduct& product : chosen) {
    // Removing before appending moves a product chosen again to the end and replaces its old
    // record with the new one. A SKU that occurs twice in chosen also ends up in the list once.
    std::erase_if(selection, [&](const BestBuyProduct& p) { return p.sku == product.sku; });
    selection.push_back(product);
  }

  std::vector<BestBuyProduct> candidates = before ? before->candidates : std::vector<BestBuyProduct>{};
  for (const BestBuyProduct& product : chosen) {
    // Here a known SKU keeps its place and its old record. New ones go to the front one by one, so
    // choosing 3 and then 4 puts 4 ahead of 3.
    if (!has_sku(candidates, product.sku)) candidates.insert(candidates.begin(), product);
  }

  // The loop above appended this product last, so the selected product and the end of the
  // selection list agree. carry_over_bestbuy_selection relies on that order.
  const BestBuyProduct& selected = chosen.back();
  BestBuySummary summary;
  summary.status = "matched";
  summary.fields = bestbuy_product_field_values(selected);
  BestBuyMatch match;
  match.match_type = "manual";
  match.reason = "Manual selection";
  match.selected = selected;
  match.selected_results = std::move(selection);
  match.candidates = std::move(candidates);
  // The query is rebuilt from the selected product; the one from the earlier match is dropped.
  match.query = BestBuyQuery{selected.upc, selected.model_number, selected.name};
  summary.match_info = std::move(match);
  return summary;
}

// Only the selection, fields and status change. The fresh match keeps its own candidates, query,
// match type and reason, so its reason may describe the new search and not the kept pick.
void carry_over_bestbuy_selection(BestBuySummary& fresh, const BestBuySummary& stored) {
  if (!stored.match_info) return;
  std::vector<BestBuyProduct> kept = stored_selection(*stored.match_info);
  if (!fresh.match_info || kept.empty()) return;
  // The last product has to be copied before the next line moves the list away. It becomes the
  // selected one even if the stored summary named another.
  fresh.match_info->selected = kept.back();
  fresh.match_info->selected_results = std::move(kept);
  // Taken over whole instead of being rebuilt from the selected product, so values held only in
  // the stored fields survive.
  fresh.fields = stored.fields;
  fresh.status = "matched";
}

// The candidate id is the same SKU text that product_selection stores as candidate_id, so a
// selection can be traced to its candidate.
std::vector<pipeline::SourceCandidate> bestbuy_products_to_candidates(const std::vector<BestBuyProduct>& products) {
  std::vector<pipeline::SourceCandidate> candidates;
  candidates.reserve(products.size());
  for (const BestBuyProduct& product : products) {
    pipeline::SourceCandidate candidate;
    candidate.id = bestbuy_sku_text(product);
    candidate.label = product.name;
    candidate.description = product.short_description;
    candidate.payload = bestbuy_product_to_json_value(product);
    candidates.push_back(std::move(candidate));
  }
  return candidates;
}

std::vector<pipeline::SourceSelection> bestbuy_products_to_selections(const std::vector<BestBuyProduct>& products,
                                                                      const std::optional<std::string>& reason,
                                                                      pipeline::SourceSelectionUseOrigin origin) {
  std::vector<pipeline::SourceSelection> selections;
  selections.reserve(products.size());
  for (const BestBuyProduct& product : products) selections.push_back(product_selection(product, reason, origin));
  return selections;
}

std::optional<pipeline::SourceEvidenceCandidate> bestbuy_product_evidence(const BestBuyProduct& product) {
  std::map<std::string, std::string> values;
  put_trimmed(values, {"title", "name"}, product.name);
  // The long description wins by being present, and the choice also decides the second key. The
  // short one is read only when there is no long one.
  if (product.long_description) {
    put_trimmed(values, {"description", "long_description"}, *product.long_description);
  } else if (product.short_description) {
    put_trimmed(values, {"description", "short_description"}, *product.short_description);
  }
  if (product.upc) put_trimmed(values, {"upc"}, *product.upc);
  if (product.model_number) put_trimmed(values, {"model_number"}, *product.model_number);
  if (product.manufacturer) put_trimmed(values, {"brand", "manufacturer"}, *product.manufacturer);
  // Here "category" holds the whole trimmed path, while bestbuy_product_field_values puts only the
  // last name under that key.
  if (product.category_path) put_trimmed(values, {"category"}, join_path(named_category_steps(*product.category_path, true)));
  // The SKU is not among the values, so a product known by its number alone gives no evidence.
  if (values.empty()) return std::nullopt;

  const std::string sku = bestbuy_sku_text(product);
  pipeline::SourceEvidenceCandidate evidence;
  evidence.source_id = "bestbuy";
  evidence.source_family = "bestbuy";
  evidence.display_label = "Best Buy";
  evidence.result_id = sku;
  evidence.evidence_kind = "cached_result";
  evidence.field_values = std::move(values);
  evidence.support_count = 1;
  // SKU 123 gives "bestbuy.products.123".
  evidence.raw_ref = "bestbuy.products." + sku;
  return evidence;
}

// The result can be shorter than the input, so entries must be paired with products by result_id
// and not by position.
std::vector<pipeline::SourceEvidenceCandidate> collect_bestbuy_evidence(const std::vector<BestBuyProduct>& products) {
  std::vector<pipeline::SourceEvidenceCandidate> evidence;
  for (const BestBuyProduct& product : products) {
    if (auto entry = bestbuy_product_evidence(product)) evidence.push_back(std::move(*entry));
  }
  return evidence;
}

pipeline::SourceResultSnapshot build_bestbuy_source_snapshot(const BestBuySummary& summary,
                                                             std::string_view updated_at,
                                                             pipeline::SourceSelectionUseOrigin origin) {
  pipeline::SourceResultSnapshot snapshot;
  // A status text that the parser does not recognise counts as success.
  snapshot.status = pipeline::parse_source_status(summary.status).value_or(pipeline::SourceStatus::success);
  snapshot.summary = bestbuy_summary_to_json_value(summary);
  if (summary.notes) snapshot.notes = *summary.notes;
  // Without a match the snapshot carries just status, summary, notes and time; context,
  // candidates, evidence and selections are not filled in.
  if (const auto& match = summary.match_info) {
    pipeline::SourceRequestContext context;
    const BestBuyQuery& query = match->query;
    // The first one present wins: the query text, then the UPC, then the model number. With none
    // of them the context query stays empty.
    context.query = query.query ? query.query : query.upc ? query.upc : query.model_number;
    context.query_source = "bestbuy." + match->match_type;
    context.metadata = bestbuy_query_to_json_value(query);
    snapshot.request_context = std::move(context);
    snapshot.candidates = bestbuy_products_to_candidates(match->candidates);
    // Evidence is drawn from all candidates, whether selected or not.
    snapshot.evidence = collect_bestbuy_evidence(match->candidates);
    // The single selection and the list are filled independently. There is no fallback as in
    // stored_selection, so a match with a selected product and an empty list gives one selection
    // and an empty list.
    if (match->selected) snapshot.selection = product_selection(*match->selected, match->reason, origin);
    snapshot.selections = bestbuy_products_to_selections(match->selected_results, match->reason, origin);
  }
  snapshot.updated_at = std::string(updated_at);
  return snapshot;
}

// Products are not merged here, so a SKU that occurs twice gives two restores.
std::vector<pipeline::SourceMatchOverrideMutation> bestbuy_override_restores(
    const std::vector<BestBuyProduct>& products) {
  std::vector<pipeline::SourceMatchOverrideMutation> restores;
  restores.reserve(products.size());
  for (const BestBuyProduct& product : products) {
    restores.emplace_back(pipeline::SourceMatchOverrideUse{bestbuy_sku_text(product)});
  }
  return restores;
}

}  // namespace kerbonix::sources::bestbuy
