// The eBay source result derived from a stored results payload (candidates,
// evidence, request context, selections), and the evidence a stored eBay
// result that lost it is given back from the payload in its summary.

#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ebay/results/results_snapshot.hpp"
#include "support/ebay_match_fixture.hpp"
#include "records/encode.hpp"

namespace kerbonix::ebay::results {
namespace results_snapshot_test {

namespace pipeline = sources::pipeline;
using api::EbayBrowseItemDetails;
using api::EbayResultItem;
using api::EbayResultMatchInfo;
using api::EbayResultQuery;
using api::EbayResultsPayload;
using Fields = std::map<std::string, std::string>;

// The title is built from item.item_id because `id` has already been moved from. Blanks in the id
// carry over: " A1 " gives "Item  A1 " with two spaces, which the first test expects as the
// candidate's label.
EbayResultItem result_item(std::string id, double price, std::optional<std::string> condition = std::nullopt) {
  EbayResultItem item;
  item.item_id = std::move(id);
  item.title = "Item " + item.item_id;
  item.price = price;
  item.currency = "USD";
  item.condition = std::move(condition);
  return item;
}

// Text is stored exactly as passed, outer blanks included, so trimmed values in a test's
// expectations must come from the snapshot code and not from this helper.
EbayBrowseItemDetails details_of(std::string id, std::string title, api::EbayTextMap specifics = {}) {
  EbayBrowseItemDetails details;
  details.item_id = std::move(id);
  details.title = std::move(title);
  details.item_specifics = std::move(specifics);
  return details;
}

// The fixed time lets a test compare updated_at as text. The status is one that reads as success,
// so a test that is not about the status need not set it.
EbayResultsPayload base_payload() {
  EbayResultsPayload payload = api::empty_ebay_results_payload("2026-12-19T10:00:00+00:00");
  payload.status = "ok";
  return payload;
}

using kerbonix::testing::user_match;

std::string text_of(const std::optional<Json>& value) { return value ? records::json_text(*value) : "<none>"; }

// One payload fills every input at once, with blanks around ids and texts, so the expectations
// show which values are trimmed on the way and which are copied as they stand.
TEST(EbayResultsSnapshot, DerivesEveryMemberFromThePayload) {
  EbayResultsPayload payload = base_payload();
  payload.notes = {"Searched all of eBay."};
  payload.currency = "USD";
  payload.marketplace_id = "EBAY_US";
  // Each entry holds source, query text, gtin and category id. The barcode query has no text, so
  // the request query below has to pass over it and take "Kind of Blue" from the second entry.
  payload.queries = {{"barcode", std::nullopt, "0075678164125", "176985"}, {"title", "Kind of Blue", {}, {}}};
  payload.items = {result_item(" A1 ", 12.5, "Used"), result_item("B2", 30)};
  // Title, category path and the Format value have outer blanks that must be gone from the
  // evidence. The description holds blanks only, so it must be left out there instead of appearing
  // as an empty field.
  EbayBrowseItemDetails a1 = details_of(" A1 ", "  Kind of Blue LP ", {{"Format", " Vinyl "}});
  a1.category_path = " Music > Records ";
  a1.description = "   ";
  payload.details = std::vector{a1};
  // Fields are a fallback for when no details give evidence. a1 does give some, so the "ignored"
  // entry must not turn up in field_values.
  payload.fields = api::EbayTextMap{{"ignored", "because details give evidence"}};
  payload.match_info = user_match(a1, {a1});
  // These two entries are what selected_fields_count 2 in the selection's metadata counts.
  payload.match_info->selected_fields = api::EbayTextMap{{"title", "Kind of Blue LP"}, {"Format", "Vinyl"}};

  const auto snapshot = build_ebay_results_snapshot(payload, pipeline::SourceSelectionUseOrigin::manual);

  EXPECT_EQ(snapshot.status, pipeline::SourceStatus::success);
  // The summary is the whole payload as JSON. That is what makes the rebuild tests further down
  // possible, since lost evidence can be derived from it again.
  EXPECT_EQ(snapshot.summary, api::ebay_results_payload_to_json_value(payload));
  EXPECT_EQ(snapshot.notes, payload.notes);
  EXPECT_EQ(snapshot.updated_at, "2026-12-19T10:00:00+00:00");
  EXPECT_EQ(snapshot.run_id, std::nullopt);

  ASSERT_EQ(snapshot.candidates.size(), 2u);
  EXPECT_EQ(snapshot.candidates[0].id, " A1 ") << "ids are kept as the payload holds them";
  EXPECT_EQ(snapshot.candidates[0].label, "Item  A1 ");
  // A candidate's description is the item's condition. B2 has none, which gives no description and
  // not an empty one.
  EXPECT_EQ(snapshot.candidates[0].description, "Used");
  EXPECT_EQ(snapshot.candidates[1].description, std::nullopt);
  EXPECT_EQ(snapshot.candidates[1].payload, records::to_json_value(payload.items[1]));
  EXPECT_EQ(snapshot.candidates[0].score, std::nullopt);

  ASSERT_EQ(snapshot.evidence.size(), 1u);
  const auto& evidence = snapshot.evidence[0];
  EXPECT_EQ(evidence.source_id, "ebay");
  EXPECT_EQ(evidence.source_family, "ebay");
  EXPECT_EQ(evidence.display_label, "eBay");
  EXPECT_EQ(evidence.result_id, " A1 ");
  EXPECT_EQ(evidence.result_status, std::nullopt);
  EXPECT_EQ(evidence.evidence_kind, "cached_result");
  EXPECT_EQ(evidence.support_count, 1);
  // The item id is appended untrimmed, hence the blank after the last dot. Trimming applies to the
  // field values, not to ids or references.
  EXPECT_EQ(evidence.raw_ref, "ebay.results.details. A1 ");
  EXPECT_EQ(evidence.field_values,
            (Fields{{"title", "Kind of Blue LP"}, {"category_path", "Music > Records"}, {"Format", "Vinyl"}}));

  ASSERT_TRUE(snapshot.request_context);
  EXPECT_EQ(snapshot.request_context->query, "Kind of Blue");
  EXPECT_EQ(snapshot.request_context->query_source, "ebay.results");
  EXPECT_EQ(snapshot.request_context->request_id, std::nullopt);
  EXPECT_EQ(snapshot.request_context->idempotency_key, std::nullopt);
  // Members that a query lacks are written as null and not left out, and the keys come in
  // alphabetical order. A change to either would alter this text.
  EXPECT_EQ(text_of(snapshot.request_context->metadata),
            R"({"currency":"USD","detail_count":1,"item_count":2,"marketplace_id":"EBAY_US","queries":[)"
            R"({"category_id":"176985","gtin":"0075678164125","query":null,"source":"barcode"},)"
            R"({"category_id":null,"gtin":null,"query":"Kind of Blue","source":"title"}]})");

  ASSERT_TRUE(snapshot.selection);
  // The selection keeps the blanks of the id too, so it still equals the id of its candidate
  // exactly.
  EXPECT_EQ(snapshot.selection->candidate_id, " A1 ");
  EXPECT_EQ(snapshot.selection->reasons, std::vector<std::string>{"User selected this eBay match."});
  EXPECT_EQ(snapshot.selection->use_origin, pipeline::SourceSelectionUseOrigin::manual);
  EXPECT_EQ(snapshot.selection->score, std::nullopt);
  EXPECT_EQ(snapshot.selection->assessment_score, std::nullopt);
  EXPECT_TRUE(snapshot.selection->supporting_source_ids.empty());
  // The price is not taken from the match: 12.5 is the price of the payload item whose id is
  // exactly " A1 ".
  EXPECT_EQ(text_of(snapshot.selection->metadata),
            R"({"match_type":"selected","reason":"user_selected","selected_fields_count":2,"selected_item_price":12.5})");
  ASSERT_EQ(snapshot.selections.size(), 1u);
  // Entries in the list carry less metadata than the single selection above: no field count and no
  // price.
  EXPECT_EQ(text_of(snapshot.selections[0].metadata), R"({"match_type":"selected","reason":"user_selected"})");
  EXPECT_EQ(snapshot.selections[0].use_origin, pipeline::SourceSelectionUseOrigin::manual);
}

// Each case gives details, fields or both and names the evidence entries that must result, in
// order. An empty `expected` means that no evidence is derived.
TEST(EbayResultsSnapshot, EvidenceComesFromTheDetailsOrElseTheSummaryFields) {
  struct Case {
    const char* name;
    std::optional<std::vector<EbayBrowseItemDetails>> details;
    std::optional<api::EbayTextMap> fields;
    // The result id "summary" marks an entry built from the fields, and the loop below runs its
    // extra checks just for that id.
    std::vector<std::pair<std::string, Fields>> expected;  // result id, field values
    // It stays 0 in cases whose evidence comes from details or that have none, where it isn't
    // compared.
    std::int64_t summary_support = 0;                      // checked when the summary entry is expected
  };
  // The support count of a summary entry is the number of details, but at least one: three blank
  // details give 3, an empty list gives 1. Detail C stays without evidence because one of its
  // specifics has a blank name and the other a blank value. Names are trimmed but keep their case,
  // so " Title " becomes "Title" and stands beside "title", while a specific named exactly "title"
  // overwrites the item's title.
  const std::vector<Case> cases = {
      {"neither details nor fields", std::nullopt, std::nullopt, {}},
      {"blank details fall back to the fields, counted",
       std::vector{details_of("A", "  "), details_of("B", ""), details_of("C", " ", {{" ", "x"}, {"k", " "}})},
       api::EbayTextMap{{" Brand ", " Acme "}, {"blank", "  "}},
       {{"summary", {{"Brand", "Acme"}}}},
       3},
      {"an empty details list counts one", std::vector<EbayBrowseItemDetails>{}, api::EbayTextMap{{"Brand", "Acme"}},
       {{"summary", {{"Brand", "Acme"}}}},
       1},
      {"no details and only blank fields", std::nullopt, api::EbayTextMap{{"Brand", " "}}, {}},
      {"one detail with evidence ignores the fields",
       std::vector{details_of("A", " "), details_of("B", "Blue Train")}, api::EbayTextMap{{"Brand", "Acme"}},
       {{"B", {{"title", "Blue Train"}}}}},
      {"item-specific names are case-sensitive", std::vector{details_of("A", " Blue Train ", {{" Title ", " Blue "}})},
       std::nullopt,
       {{"A", {{"title", "Blue Train"}, {"Title", "Blue"}}}}},
      {"an item specific named title replaces the title",
       std::vector{details_of("A", "Blue Train", {{"title", "Other"}})}, std::nullopt,
       {{"A", {{"title", "Other"}}}}},
  };
  for (const Case& c : cases) {
    EbayResultsPayload payload = base_payload();
    payload.details = c.details;
    payload.fields = c.fields;
    const auto snapshot = build_ebay_results_snapshot(payload, pipeline::SourceSelectionUseOrigin::observed);
    // This has to stop the test on a mismatch, because the loop below indexes snapshot.evidence by
    // the expected size.
    ASSERT_EQ(snapshot.evidence.size(), c.expected.size()) << c.name;
    for (std::size_t i = 0; i < c.expected.size(); ++i) {
      const auto& entry = snapshot.evidence[i];
      EXPECT_EQ(entry.result_id, c.expected[i].first) << c.name;
      EXPECT_EQ(entry.field_values, c.expected[i].second) << c.name;
      if (c.expected[i].first == "summary") {
        EXPECT_EQ(entry.evidence_kind, "source_summary") << c.name;
        EXPECT_EQ(entry.raw_ref, "ebay.results.fields") << c.name;
        EXPECT_EQ(entry.support_count, c.summary_support) << c.name;
        EXPECT_EQ(entry.source_id, "ebay") << c.name;
        EXPECT_EQ(entry.display_label, "eBay") << c.name;
      }
    }
    // The request context and its metadata exist even without queries. detail_count covers blank
    // details as well, so the case with three blank ones gives 3 although none of them became
    // evidence.
    const Json& metadata = *snapshot.request_context->metadata;
    EXPECT_EQ(metadata.at("detail_count"), c.details ? c.details->size() : 0u) << c.name;
  }
}

// Status text is matched without regard to letter case or outer blanks, as "OK" and " matched "
// show. Text that isn't recognised, the empty string included, counts as success and not as an
// error.
TEST(EbayResultsSnapshot, StatusAndRequestQueryAreReadLoosely) {
  const std::pair<const char*, pipeline::SourceStatus> statuses[] = {
      {"OK", pipeline::SourceStatus::success},       {" matched ", pipeline::SourceStatus::success},
      {"no_match", pipeline::SourceStatus::no_match}, {"empty", pipeline::SourceStatus::empty},
      {"idle", pipeline::SourceStatus::idle},         {"something new", pipeline::SourceStatus::success},
      {"", pipeline::SourceStatus::success},
  };
  for (const auto& [text, status] : statuses) {
    EbayResultsPayload payload = base_payload();
    payload.status = text;
    EXPECT_EQ(build_ebay_results_snapshot(payload, pipeline::SourceSelectionUseOrigin::observed).status, status)
        << text;
  }

  struct QueryCase {
    std::vector<EbayResultQuery> queries;
    std::optional<std::string> expected;
  };
  // The first query that has text wins, even after one with a gtin: barcode "123" followed by
  // title "Blue Train" gives "Blue Train". Only when no query has text does the first gtin serve,
  // so "123" and "456" give "123". With neither, there is no request query.
  const std::vector<QueryCase> query_cases = {
      {{}, std::nullopt},
      {{{"barcode", {}, "123", {}}, {"title", "Blue Train", {}, {}}}, "Blue Train"},
      {{{"barcode", {}, "123", {}}, {"barcode", {}, "456", {}}}, "123"},
      {{{"manual", "", {}, {}}, {"title", "Blue Train", {}, {}}}, ""},  // an empty query text counts
      {{{"item_details", {}, {}, {}}}, std::nullopt},
  };
  for (const QueryCase& c : query_cases) {
    EbayResultsPayload payload = base_payload();
    payload.queries = c.queries;
    const auto snapshot = build_ebay_results_snapshot(payload, pipeline::SourceSelectionUseOrigin::observed);
    EXPECT_EQ(snapshot.request_context->query, c.expected) << c.queries.size();
  }
}

// The single selection and the listed selections come from different parts of the match, so either
// can be there without the other. The steps below go through none, only listed, and only single.
TEST(EbayResultsSnapshot, SelectionsFollowTheMatch) {
  EbayResultsPayload payload = base_payload();
  // "B" and "b" differ in letter case alone, and A has a price that JSON can't hold. The price
  // lookup at the end of the test depends on both.
  payload.items = {result_item("A", std::numeric_limits<double>::infinity()), result_item("B", 9), result_item("b", 4)};

  // No match: no selections at all.
  auto snapshot = build_ebay_results_snapshot(payload, pipeline::SourceSelectionUseOrigin::observed);
  EXPECT_FALSE(snapshot.selection);
  EXPECT_TRUE(snapshot.selections.empty());

  // Two selected results without `selected`: listed selections only.
  payload.match_info = user_match(std::nullopt, {details_of("A", "a"), details_of("B", "b")});
  // Without a reason the metadata must still hold the key, with null as its value.
  payload.match_info->reason.reset();
  snapshot = build_ebay_results_snapshot(payload, pipeline::SourceSelectionUseOrigin::observed);
  EXPECT_FALSE(snapshot.selection);
  ASSERT_EQ(snapshot.selections.size(), 2u);
  EXPECT_EQ(snapshot.selections[1].candidate_id, "B");
  EXPECT_EQ(snapshot.selections[1].use_origin, pipeline::SourceSelectionUseOrigin::observed);
  EXPECT_EQ(text_of(snapshot.selections[0].metadata), R"({"match_type":"selected","reason":null})");

  // The selected price is that of the item with exactly the same id.
  const std::pair<const char*, const char*> prices[] = {
      {"b", "4.0"}, {"B", "9.0"}, {"missing", "null"}, {" B", "null"}, {"A", "null"}};  // A's price is infinite
  // Lookup by id is exact here, unlike in the rebuild: "b" finds 4.0 and "B" finds 9.0, while " B"
  // finds nothing. An infinite price gives null just as an unknown id does, so null alone doesn't
  // tell the two apart.
  for (const auto& [id, price] : prices) {
    payload.match_info = user_match(details_of(id, "x"), {});
    snapshot = build_ebay_results_snapshot(payload, pipeline::SourceSelectionUseOrigin::observed);
    ASSERT_TRUE(snapshot.selection) << id;
    EXPECT_TRUE(snapshot.selections.empty()) << id;
    EXPECT_EQ(records::json_text(snapshot.selection->metadata->at("selected_item_price")), price) << id;
    EXPECT_EQ(snapshot.selection->metadata->at("selected_fields_count"), 0) << id;
  }
}

// A stored eBay result as start-up finds it: built from a payload, then its
// evidence lost.
pipeline::SourceResultSnapshot stored_without_evidence(const EbayResultsPayload& payload) {
  auto snapshot = build_ebay_results_snapshot(payload, pipeline::SourceSelectionUseOrigin::manual);
  // Only the evidence goes. The rebuild derives it again from the summary and checks it against
  // the selections, so both must stay.
  snapshot.evidence.clear();
  return snapshot;
}

// The id is optional so that a case can tell a selection without an id from one whose id is blank.
pipeline::SourceSelection selection_for(std::optional<std::string> id) {
  pipeline::SourceSelection selection;
  selection.candidate_id = std::move(id);
  return selection;
}

// The rebuild is all or nothing: it returns evidence when each selection with a usable id has a
// matching entry, and otherwise nothing at all.
TEST(EbayResultsSnapshotRebuild, GivesEvidenceBackOnlyWhenItCoversEverySelection) {
  EbayResultsPayload payload = base_payload();
  // Only " ITEM-1 " can give evidence, since item-2 has a blank title and nothing else. The match
  // selects "item-1", which fits after trimming and ignoring case.
  payload.details = std::vector{details_of(" ITEM-1 ", "Blue Train"), details_of("item-2", " ")};
  payload.match_info = user_match(details_of("item-1", "Blue Train"), {});
  const auto rebuilt_for = [](const pipeline::SourceResultSnapshot& stored) {
    return rebuild_ebay_results_snapshot_from_payload(stored);
  };

  const auto stored = stored_without_evidence(payload);
  const auto rebuilt = rebuilt_for(stored);
  ASSERT_TRUE(rebuilt) << "ids compare trimmed and in any letter case";
  ASSERT_EQ(rebuilt->size(), 1u);
  EXPECT_EQ((*rebuilt)[0].result_id, " ITEM-1 ");
  EXPECT_EQ((*rebuilt)[0].field_values, (Fields{{"title", "Blue Train"}}));

  // `change` edits a copy of the stored snapshot, so each case starts from a state that would
  // rebuild, and the outcome depends on that one edit.
  struct Case {
    const char* name;
    std::function<void(pipeline::SourceResultSnapshot&)> change;
    bool rebuilds;
  };
  // Evidence already present, even one blank entry, blocks the rebuild. Adding item-2 beside
  // item-1 blocks it too, because one uncovered selection is enough. Missing and blank ids can't
  // be covered by anything, and with no other id left there is no rebuild.
  const std::vector<Case> cases = {
      {"evidence present", [](auto& s) { s.evidence.push_back({}); }, false},
      {"a listed selection of the same item", [](auto& s) { s.selections.push_back(selection_for("ITEM-1")); },
       true},
      {"only a listed selection", [](auto& s) {
         s.selection.reset();
         s.selections = {selection_for(" item-1")};
       }, true},
      {"a second selection without details evidence",
       [](auto& s) { s.selections.push_back(selection_for("item-2")); }, false},
      {"no selection id that is not blank", [](auto& s) {
         s.selection = selection_for("  ");
         s.selections = {selection_for(std::nullopt)};
       }, false},
      {"no summary", [](auto& s) { s.summary.reset(); }, false},
      {"a summary that is no payload", [](auto& s) { s.summary = Json::parse(R"({"status":1})"); }, false},
      {"a payload without evidence", [](auto& s) {
         // The summary still reads as a payload after this, but without details, and with no
         // fields set by the test, there is nothing to derive evidence from.
         s.summary->erase("details");
       }, false},
  };
  for (const Case& c : cases) {
    auto changed = stored;
    c.change(changed);
    EXPECT_EQ(rebuilt_for(changed).has_value(), c.rebuilds) << c.name;
  }
}

// Evidence built from the fields has the result id "summary", which doesn't match the selected id
// "A". The rebuild therefore returns nothing, although the payload itself does give evidence.
TEST(EbayResultsSnapshotRebuild, SummaryEvidenceCoversOnlyASelectionNamedSummary) {
  EbayResultsPayload payload = base_payload();
  payload.fields = api::EbayTextMap{{"Brand", "Acme"}};
  payload.match_info = user_match(details_of("A", "x"), {});
  EXPECT_FALSE(rebuild_ebay_results_snapshot_from_payload(stored_without_evidence(payload)));
}

}  // namespace results_snapshot_test
}  // namespace kerbonix::ebay::results
