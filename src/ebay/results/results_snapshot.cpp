/*
 * Turns an eBay results payload into the snapshot that the source pipeline works with, and
 * recovers evidence for a stored snapshot that has none. The build maps items to candidates,
 * details or summary fields to evidence, and the match to selections, and it keeps the whole
 * payload as JSON in the summary. Recovery relies on that summary: it parses the payload back,
 * runs the same build and keeps only the evidence. Item ids tie the parts together, because
 * candidates, detail evidence and selections are all keyed by them. No state is kept between
 * calls.
 */
#include "ebay/results/results_snapshot.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "records/encode.hpp"
#include "records/text_helpers.hpp"
#include "sources/pipeline/source_match_mutations.hpp"
#include "sources/pipeline/source_result_keys.hpp"
#include "sources/pipeline/source_selection_helpers.hpp"

namespace kerbonix::ebay::results {

namespace {

namespace pipeline = sources::pipeline;

constexpr std::string_view kEbaySourceId = "ebay";
constexpr std::string_view kEbayDisplayLabel = "eBay";
constexpr std::string_view kSelectionReason = "User selected this eBay match.";

using FieldMap = std::map<std::string, std::string>;

// A text map's pairs in ascending key order, so that two names that trim to
// the same text always resolve the same way.
std::vector<std::pair<std::string_view, std::string_view>> sorted_pairs(const api::EbayTextMap& map) {
  // The pairs are views into the map's own strings, not copies, so the map must outlive the
  // returned vector. Both callers loop over a map inside a payload they hold by reference.
  std::vector<std::pair<std::string_view, std::string_view>> pairs(map.begin(), map.end());
  std::ranges::sort(pairs);
  return pairs;
}

// An absent value leaves the name out of the map instead of storing an empty text, so a map can
// stay empty and its evidence entry be dropped.
void insert_optional_field(FieldMap& fields, std::string_view name, const std::optional<std::string>& value) {
  if (value) records::insert_trimmed_field_pair(fields, name, *value);
}

// The fields one item's details give: its base fields, then its item
// specifics, which replace a base field of the same name.
FieldMap detail_field_values(const api::EbayBrowseItemDetails& details) {
  FieldMap fields;
  records::insert_trimmed_field_pair(fields, "title", details.title);
  insert_optional_field(fields, "description", details.description);
  insert_optional_field(fields, "condition", details.condition);
  insert_optional_field(fields, "category_id", details.category_id);
  insert_optional_field(fields, "category_path", details.category_path);
  for (const auto& [name, value] : sorted_pairs(details.item_specifics)) {
    records::insert_trimmed_field_pair(fields, name, value);
  }
  return fields;
}

pipeline::SourceEvidenceCandidate ebay_evidence(std::string result_id, std::string evidence_kind, FieldMap fields,
                                                std::int64_t support_count, std::string raw_ref) {
  pipeline::SourceEvidenceCandidate entry;
  entry.source_id = std::string(kEbaySourceId);
  entry.source_family = std::string(kEbaySourceId);
  entry.display_label = std::string(kEbayDisplayLabel);
  entry.result_id = std::move(result_id);
  entry.evidence_kind = std::move(evidence_kind);
  entry.field_values = std::move(fields);
  entry.support_count = support_count;
  entry.raw_ref = std::move(raw_ref);
  return entry;
}

// Details take precedence: each one that yields a field becomes its own entry under its item id.
// The payload's summary fields are used only when no detail gave an entry, so the two kinds are
// never mixed in one result.
std::vector<pipeline::SourceEvidenceCandidate> build_evidence(const api::EbayResultsPayload& payload) {
  std::vector<pipeline::SourceEvidenceCandidate> evidence;
  if (payload.details) {
    for (const api::EbayBrowseItemDetails& details : *payload.details) {
      FieldMap fields = detail_field_values(details);
      if (fields.empty()) continue;
      // The item id serves as result id and as the tail of the reference: item "A1" gives result
      // id "A1" and reference "ebay.results.details.A1". The result id is what lets a selection of
      // that item be matched to its evidence.
      evidence.push_back(ebay_evidence(details.item_id, "cached_result", std::move(fields), 1,
                                       "ebay.results.details." + details.item_id));
    }
  }
  if (!evidence.empty() || !payload.fields) return evidence;

  FieldMap fields;
  for (const auto& [name, value] : sorted_pairs(*payload.fields)) records::insert_trimmed_field_pair(fields, name, value);
  if (fields.empty()) return evidence;
  // Reaching this point with details means that none of them gave a field, yet they still count as
  // support: three such details give 3, while absent or empty details give 1, so the count is
  // never zero.
  const std::size_t detail_count = payload.details ? payload.details->size() : 0;
  const auto support_count = static_cast<std::int64_t>(detail_count > 0 ? detail_count : 1);
  // This entry stands for the whole result set, so it carries the fixed id "summary" and not an
  // item id.
  evidence.push_back(ebay_evidence("summary", "source_summary", std::move(fields), support_count,
                                   "ebay.results.fields"));
  return evidence;
}

// The query text of the first query that has one, else the first GTIN.
std::optional<std::string> request_query(const std::vector<api::EbayResultQuery>& queries) {
  // Two passes are needed so that text wins over a GTIN wherever it stands: a GTIN-only query
  // followed by one with the text "lamp" gives "lamp". Only presence is tested, so a present but
  // empty text is also returned.
  for (const api::EbayResultQuery& query : queries) {
    if (query.query) return query.query;
  }
  for (const api::EbayResultQuery& query : queries) {
    if (query.gtin) return query.gtin;
  }
  return std::nullopt;
}

// A missing text becomes an explicit JSON null, so the key is still there for readers of the
// metadata.
Json optional_text_value(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

// Members are added in ascending key order: these objects are plain values.
pipeline::SourceRequestContext build_request_context(const api::EbayResultsPayload& payload) {
  Json queries = Json::array();
  for (const api::EbayResultQuery& query : payload.queries) queries.push_back(records::to_json_value(query));
  Json metadata = Json::object();
  metadata["currency"] = optional_text_value(payload.currency);
  metadata["detail_count"] = payload.details ? payload.details->size() : std::size_t{0};
  metadata["item_count"] = payload.items.size();
  metadata["marketplace_id"] = optional_text_value(payload.marketplace_id);
  metadata["queries"] = std::move(queries);

  pipeline::SourceRequestContext context;
  context.query = request_query(payload.queries);
  context.query_source = "ebay.results";
  context.metadata = std::move(metadata);
  return context;
}

// The same reason text is attached whatever the origin, so code that needs to tell a fresh choice
// from a carried one has to look at `use_origin`.
pipeline::SourceSelection user_selection(std::string candidate_id, Json metadata,
                                         pipeline::SourceSelectionUseOrigin origin) {
  pipeline::SourceSelection selection;
  selection.candidate_id = std::move(candidate_id);
  selection.reasons.emplace_back(kSelectionReason);
  selection.metadata = std::move(metadata);
  selection.use_origin = origin;
  return selection;
}

Json listed_selection_metadata(const api::EbayResultMatchInfo& match) {
  Json metadata = Json::object();
  metadata["match_type"] = match.match_type;
  metadata["reason"] = optional_text_value(match.reason);
  return metadata;
}

// Extends the metadata of a listed selection with the field count and price that only the primary
// selection carries.
Json primary_selection_metadata(const api::EbayResultsPayload& payload, const api::EbayResultMatchInfo& match,
                                const api::EbayBrowseItemDetails& selected) {
  Json metadata = listed_selection_metadata(match);
  metadata["selected_fields_count"] = match.selected_fields ? match.selected_fields->size() : std::size_t{0};
  // The price comes from the search items, not from the details, and the selected item may be
  // absent from them. The end check must come before the price is read. A price that is not finite
  // also becomes null, since JSON has no number for it.
  const auto item = std::ranges::find(payload.items, selected.item_id, &api::EbayResultItem::item_id);
  metadata["selected_item_price"] =
      item != payload.items.end() && std::isfinite(item->price) ? Json(item->price) : Json(nullptr);
  return metadata;
}

}  // namespace

pipeline::SourceResultSnapshot build_ebay_results_snapshot(const api::EbayResultsPayload& payload,
                                                           pipeline::SourceSelectionUseOrigin origin) {
  pipeline::SourceResultSnapshot snapshot;
  // A status text that does not parse is taken as success, so an unknown value does not stop the
  // snapshot from being built.
  snapshot.status = pipeline::parse_source_status(payload.status).value_or(pipeline::SourceStatus::success);
  // The full payload is stored here, match and details included, because the rebuild below has no
  // other input to derive evidence from.
  snapshot.summary = api::ebay_results_payload_to_json_value(payload);
  snapshot.notes = payload.notes;

  snapshot.candidates.reserve(payload.items.size());
  for (const api::EbayResultItem& item : payload.items) {
    pipeline::SourceCandidate& candidate = snapshot.candidates.emplace_back();
    candidate.id = item.item_id;
    candidate.label = item.title;
    candidate.description = item.condition;
    candidate.payload = records::to_json_value(item);
  }

  snapshot.evidence = build_evidence(payload);
  snapshot.request_context = build_request_context(payload);

  // The primary pick and the listed picks are filled independently: a match can have either one
  // without the other. Without a match, both stay empty while candidates and evidence are still
  // produced.
  if (payload.match_info) {
    const api::EbayResultMatchInfo& match = *payload.match_info;
    if (match.selected) {
      snapshot.selection = user_selection(match.selected->item_id,
                                          primary_selection_metadata(payload, match, *match.selected), origin);
    }
    snapshot.selections.reserve(match.selected_results.size());
    for (const api::EbayBrowseItemDetails& result : match.selected_results) {
      snapshot.selections.push_back(user_selection(result.item_id, listed_selection_metadata(match), origin));
    }
  }

  snapshot.updated_at = payload.updated_at;
  return snapshot;
}

std::optional<std::vector<pipeline::SourceEvidenceCandidate>> rebuild_ebay_results_snapshot_from_payload(
    const pipeline::SourceResultSnapshot& stored) {
  if (!stored.evidence.empty()) return std::nullopt;

  // Collects the ids of the primary and the listed selections in one set, so an item present in
  // both is checked once.
  std::set<std::string> selection_keys;
  if (stored.selection) pipeline::collect_selection_candidate_id(selection_keys, *stored.selection);
  for (const pipeline::SourceSelection& selection : stored.selections) {
    pipeline::collect_selection_candidate_id(selection_keys, selection);
  }
  // An empty set has to stop here, because the coverage test below would be true for it and
  // evidence would be returned for a snapshot that selects nothing.
  if (selection_keys.empty() || !stored.summary) return std::nullopt;

  auto payload = api::ebay_results_payload_from_json_value(*stored.summary);
  if (!payload) return std::nullopt;
  // The origin only marks selections, and these are discarded here, so the value passed has no
  // effect on the evidence.
  auto evidence = build_ebay_results_snapshot(*payload, pipeline::SourceSelectionUseOrigin::observed).evidence;
  if (evidence.empty()) return std::nullopt;

  std::set<std::string> evidence_keys;
  pipeline::collect_evidence_result_ids(evidence, evidence_keys);
  // Coverage is all or nothing: with A and B selected but details for A alone, nothing is
  // returned. Extra evidence does no harm: with only A selected and details for A and C, both
  // entries are returned.
  const bool covered =
      std::ranges::all_of(selection_keys, [&](const std::string& key) { return evidence_keys.contains(key); });
  if (!covered) return std::nullopt;
  return evidence;
}

}  // namespace kerbonix::ebay::results
