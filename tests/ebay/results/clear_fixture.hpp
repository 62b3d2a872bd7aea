#pragma once
// A new listing whose comparable eBay results are written straight into the
// tables the clear commands read: the payload in ebay_results_json, and an
// eBay source result whose selections say who chose each item. Items are
// numbered; item n has the id "v1|<n>|0" and the URL ".../itm/<n>".

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "db/pool_statements.hpp"
#include "db/write_retry.hpp"
#include "ebay/api/ebay_results_records.hpp"
#include "support/ebay_match_fixture.hpp"
#include "services/app_state.hpp"
#include "source_coordinator/source_coordinator.hpp"
#include "sources/pipeline/provenance_refresh.hpp"
#include "sources/pipeline/source_records.hpp"
#include "sources/pipeline/source_result_keys.hpp"
#include "sources/pipeline/source_result_store.hpp"
#include "support/listing_app_fixture.hpp"
#include "support/spin_wait.hpp"

namespace kerbonix::ebay::results::clear_fixture {

namespace sp = sources::pipeline;

inline constexpr std::string_view kStoredAt = "2026-01-01T00:00:00+00:00";

inline std::string item_id_of(std::string_view number) { return "v1|" + std::string(number) + "|0"; }

inline api::EbayBrowseItemDetails matched_item(std::string_view number, double price) {
  api::EbayBrowseItemDetails item;
  item.item_id = item_id_of(number);
  item.title = "Blue Train LP " + std::string(number);
  item.price = price;
  item.currency = "USD";
  item.condition = "Used";
  item.item_specifics = {{"Artist", "John Coltrane"}};
  item.item_url = "https://www.ebay.com/itm/" + std::string(number);
  return item;
}

inline api::EbayResultItem summary_of(const api::EbayBrowseItemDetails& details) {
  api::EbayResultItem item;
  item.item_id = details.item_id;
  item.title = details.title;
  item.price = details.price.value_or(0);
  item.currency = details.currency.value_or("USD");
  item.item_url = details.item_url;
  return item;
}

// Results holding `items` as search hits, with `matched` (a subset, in order)
// as the user's match; no match when `matched` is empty.
inline api::EbayResultsPayload results_payload(const std::vector<api::EbayBrowseItemDetails>& items,
                                               const std::vector<api::EbayBrowseItemDetails>& matched) {
  api::EbayResultsPayload payload = api::empty_ebay_results_payload(std::string(kStoredAt));
  for (const auto& item : items) payload.items.push_back(summary_of(item));
  if (!matched.empty()) {
    api::EbayResultMatchInfo match = kerbonix::testing::user_match(matched.back(), matched);
    match.selected_fields = api::EbayTextMap{{"title", matched.back().title}};
    payload.details = matched;
    payload.fields = match.selected_fields;
    payload.match_info = std::move(match);
  }
  return payload;
}

struct StoredSelection {
  std::string number;
  sp::SourceSelectionUseOrigin origin = sp::SourceSelectionUseOrigin::manual;
};

class EbayClearFixture : public kerbonix::testing::NewListingTest {
 protected:
  // The pending provenance refreshes end before the app does: each holds the
  // listing's write lock until it has announced.
  void TearDown() override {
    AppState& state = app_.state();
    EXPECT_TRUE(kerbonix::testing::spin_until([&] {
      auto& pending = sp::source_pipeline_state(state).provenance_refreshes;
      std::lock_guard lock(pending.mutex);
      return pending.entries.empty() && state.listing_write_locks->empty();
    }));
  }

  AppState& state() { return app_.state(); }
  db::Pool& pool() { return *app_.state().db; }

  void store_payload(const api::EbayResultsPayload& payload) {
    auto done = db::pool_execute(pool(),
                                 "UPDATE listings SET ebay_results_json = ?1, ebay_results_updated_at = ?2 "
                                 "WHERE id = ?3",
                                 api::serialize_ebay_results_payload(payload), payload.updated_at, id_);
    ASSERT_TRUE(done) << done.error().message;
  }

  // An eBay source result offering `items`, with `selections` chosen (the
  // last one primary) and evidence for every item.
  void store_source_result(const std::vector<api::EbayBrowseItemDetails>& items,
                           const std::vector<StoredSelection>& selections) {
    sp::SourceResultSnapshot snapshot;
    snapshot.status = sp::SourceStatus::success;
    for (const auto& item : items) {
      snapshot.candidates.push_back(sp::SourceCandidate{item.item_id, item.title, std::nullopt, std::nullopt, {}, {}});
      sp::SourceEvidenceCandidate evidence;
      evidence.source_id = "ebay";
      evidence.source_family = "ebay";
      evidence.display_label = "eBay";
      evidence.result_id = item.item_id;
      evidence.evidence_kind = "source_summary";
      evidence.field_values = {{"title", item.title}};
      snapshot.evidence.push_back(std::move(evidence));
    }
    for (const auto& chosen : selections) {
      sp::SourceSelection selection;
      selection.candidate_id = item_id_of(chosen.number);
      selection.use_origin = chosen.origin;
      snapshot.selections.push_back(std::move(selection));
    }
    if (!snapshot.selections.empty()) snapshot.selection = snapshot.selections.back();
    snapshot.updated_at = std::string(kStoredAt);
    auto done = db::begin_immediate_write(pool(), [&](db::Connection& conn) {
      return sp::commit_source_result_material(conn, id_, SourceId::ebay, snapshot, true);
    });
    ASSERT_TRUE(done) << done.error().message;
  }

  std::optional<api::EbayResultsPayload> stored_payload() {
    auto row = db::pool_query_one(pool(), "SELECT ebay_results_json FROM listings WHERE id = ?1", id_);
    EXPECT_TRUE(row && *row);
    if (!row || !*row) return std::nullopt;
    return api::parse_optional_ebay_results_payload((*row)->opt_text(0));
  }
  std::string stored_payload_text() { return column("ebay_results_json"); }

  // (candidate key, action) of the listing's eBay overrides, by key.
  std::vector<std::pair<std::string, std::string>> overrides() {
    auto rows = db::pool_query(pool(),
                               "SELECT candidate_key, action FROM listing_source_match_overrides "
                               "WHERE listing_id = ?1 AND source_id = 'ebay' ORDER BY candidate_key",
                               id_);
    EXPECT_TRUE(rows) << rows.error().message;
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& row : rows.value_or(std::vector<db::Row>{})) out.emplace_back(row.get_text(0), row.get_text(1));
    return out;
  }

  // The stored eBay snapshot as the pipeline reads it back; none without a row.
  std::optional<sp::SourceResultSnapshot> stored_source_result() {
    auto row = sp::load_source_result_state(pool(), id_, SourceId::ebay);
    EXPECT_TRUE(row) << row.error().message;
    if (!row || !*row) return std::nullopt;
    auto snapshot = sp::decode_state_snapshot(**row);
    EXPECT_TRUE(snapshot) << snapshot.error();
    if (!snapshot) return std::nullopt;
    return std::move(*snapshot);
  }
  // The candidate ids of the stored selections, in order.
  std::vector<std::string> selected_ids() {
    std::vector<std::string> ids;
    if (auto snapshot = stored_source_result()) {
      for (const auto& s : snapshot->selections) ids.push_back(s.candidate_id.value_or(""));
    }
    return ids;
  }
  std::optional<std::string> primary_id() {
    auto snapshot = stored_source_result();
    if (!snapshot || !snapshot->selection) return std::nullopt;
    return snapshot->selection->candidate_id;
  }

  // A claim of the item's candidate scope, as an apply of it makes.
  void claim_item(std::string_view number) {
    auto key = sp::normalize_source_result_id(SourceId::ebay, item_id_of(number));
    ASSERT_TRUE(key);
    (void)source_coordinator::claim_source_authority(*state().source_coordinator, listing_id(),
                                                     SourceResultPartition::candidate(*key), SourceId::ebay);
  }

  Json ok(std::string_view name, const Json& args) {
    auto answer = app_.invoke(name, args);
    EXPECT_TRUE(answer) << name << ": " << answer.error();
    return answer.value_or(Json());
  }
  std::string refused(std::string_view name, const Json& args) {
    auto answer = app_.invoke(name, args);
    EXPECT_FALSE(answer) << name << " answered " << answer.value_or(Json()).dump();
    return answer ? std::string() : answer.error().message;
  }
};

// The item ids of a match's selected results, in order.
inline std::vector<std::string> match_ids(const std::optional<api::EbayResultMatchInfo>& match) {
  std::vector<std::string> ids;
  if (match) {
    for (const auto& item : match->selected_results) ids.push_back(item.item_id);
  }
  return ids;
}

}  // namespace kerbonix::ebay::results::clear_fixture
