// The Wikidata summary a listing keeps, read as its source result: which
// entries can be selected, the snapshot built from them, the history merge
// that keeps one entry per entity with the newest last, and the promotion of
// the entry claimed last.

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "records/encode.hpp"
#include "source_coordinator/source_coordinator.hpp"
#include "sources/wikidata/wikidata_records.hpp"
#include "sources/wikidata/wikidata_snapshot.hpp"

namespace kerbonix::sources::wikidata {
namespace wikidata_result_snapshot_test_detail {

using pipeline::SourceSelectionUseOrigin;

// With the defaults an entry is selectable: it has a ready status, an id, a label and one field.
// Tests take away just the part they are about, and passing nullopt as label leaves it absent
// rather than empty. The url is built from summary.id because the parameter has been moved from by
// then.
WikidataSummary entity(std::string id, std::optional<std::string> label = "Douglas Adams",
                       std::string status = "ready") {
  WikidataSummary summary;
  summary.status = std::move(status);
  summary.id = std::move(id);
  summary.label = std::move(label);
  summary.url = "https://www.wikidata.org/wiki/" + *summary.id;
  summary.language = "en";
  summary.fields = WikidataFieldMap{{"occupation", "writer"}};
  return summary;
}

std::vector<std::string> ids_of(const std::vector<WikidataSummary>& entries) {
  std::vector<std::string> ids;
  for (const auto& entry : entries) ids.push_back(entry.id.value_or("<none>"));
  return ids;
}

std::vector<std::string> candidate_ids(const pipeline::SourceResultSnapshot& snapshot) {
  std::vector<std::string> ids;
  for (const auto& candidate : snapshot.candidates) ids.push_back(candidate.id.value_or("<none>"));
  return ids;
}

std::vector<std::string> selection_ids(const pipeline::SourceResultSnapshot& snapshot) {
  std::vector<std::string> ids;
  for (const auto& selection : snapshot.selections) ids.push_back(selection.candidate_id.value_or("<none>"));
  return ids;
}

TEST(WikidataResultSnapshot, ASelectableSummaryBecomesOneCandidateEvidenceAndSelection) {
  // The values are chosen so that each cleaning step leaves a trace: a padded label, a field
  // holding only blanks, and a title that differs from the label.
  WikidataSummary summary = entity("Q42");
  summary.label = "  Douglas Adams ";
  summary.description = "English writer";
  summary.notes = std::vector<std::string>{"from the desk"};
  summary.fields = WikidataFieldMap{{"occupation", "writer"}, {"blank", "  "}, {"title", "Old title"}};
  // The requested id is padded and lower case, and the language differs from the summary's "en".
  // The expected JSON thereby shows which of the two sources each value came from.
  const auto snapshot =
      build_wikidata_result_snapshot(summary, " q42 ", "de", "2026-01-02T03:04:05+00:00", SourceSelectionUseOrigin::manual);

  // The query is the trimmed "q42", while requested_id keeps its blanks as given. Language is the
  // "de" passed in, not the summary's own. In the evidence the blank field is gone and the title
  // "Old title" has given way to the trimmed label, though the candidate itself keeps the label
  // with its padding.
  const Json expected = Json::parse(R"({
    "status": "success",
    "summary": null,
    "notes": ["from the desk"],
    "request_context": {"request_id": null, "query": "q42", "query_source": "wikidata.entity_id",
                        "idempotency_key": null,
                        "metadata": {"entity_url": "https://www.wikidata.org/wiki/Q42", "language": "de",
                                     "requested_id": " q42 "}},
    "candidates": [{"id": "Q42", "label": "  Douglas Adams ", "description": "English writer", "score": null,
                    "reasons": ["Wikidata entity selected"], "payload": null}],
    "evidence": [{"source_id": "wikidata", "source_family": "wikimedia", "display_label": "Wikidata",
                  "result_id": "Q42", "result_status": null, "evidence_kind": "source_summary",
                  "field_values": {"description": "English writer", "label": "Douglas Adams",
                                   "occupation": "writer", "title": "Douglas Adams"},
                  "support_count": 1, "score": null, "raw_ref": "wikidata.summary.Q42"}],
    "selection": {"candidate_id": "Q42", "score": null, "reasons": ["Entity chosen from Wikidata lookup id."],
                  "metadata": {"language": "de", "requested_id": " q42 ",
                               "url": "https://www.wikidata.org/wiki/Q42"},
                  "use_origin": "manual"},
    "selections": [{"candidate_id": "Q42", "score": null, "reasons": ["Entity chosen from Wikidata lookup id."],
                    "metadata": {"language": "de", "requested_id": " q42 ",
                                 "url": "https://www.wikidata.org/wiki/Q42"},
                    "use_origin": "manual"}],
    "run_id": null,
    "updated_at": "2026-01-02T03:04:05+00:00"
  })");
  Json written = records::encode(snapshot);
  // The summary and payload are the record's own JSON form; compared apart.
  ASSERT_TRUE(snapshot.summary && snapshot.candidates.size() == 1 && snapshot.candidates[0].payload);
  // Decoding both copies back shows that summary and payload each hold the whole record, including
  // the blanks and the blank field that the evidence drops.
  EXPECT_EQ(decode_wikidata_summary(*snapshot.summary).value(), summary);
  EXPECT_EQ(decode_wikidata_summary(*snapshot.candidates[0].payload).value(), summary);
  // Both members have just been checked, so they are set to null to match the placeholders in the
  // expected JSON. Everything else is then compared in one step.
  written["summary"] = nullptr;
  written["candidates"][0]["payload"] = nullptr;
  EXPECT_EQ(written, expected) << written.dump(2);
}

TEST(WikidataResultSnapshot, OnlySelectableEntriesGiveCandidatesAndTheTopDecidesThePrimary) {
  struct Case {
    const char* name;
    WikidataSummary summary;
    std::string requested;
    std::optional<SourceSelectionUseOrigin> origin;
    pipeline::SourceStatus status;
    std::vector<std::string> candidates;
    std::vector<std::string> selections;
    std::optional<std::string> primary;
  };
  // The top entry cannot be selected, but two of its three history entries can. Q2 fails by its
  // status, so the candidates should be Q1 and Q3 in stored order.
  WikidataSummary missing = entity("Q9", std::nullopt, "not_found");
  missing.fields = WikidataFieldMap{};
  missing.used_results = {entity("Q1"), entity("Q2", std::nullopt, "failed"), entity("Q3")};
  // Once the label and fields are gone nothing describes the entity, as the helper sets no
  // description. Its status is still a success, so the snapshot reports success with no
  // candidates.
  WikidataSummary bare = entity("Q5", std::nullopt);
  bare.fields.reset();
  // Only the id is removed; the url still ends in Q0. The expected Q77 shows that the requested id
  // stands in for it, and that the url is not searched for one.
  WikidataSummary without_id = entity("Q0");
  without_id.id.reset();
  WikidataSummary empty_label = entity("Q6", "");
  const Case cases[] = {
      {"not found on top, history below", missing, "Q9", SourceSelectionUseOrigin::observed,
       pipeline::SourceStatus::no_match, {"Q1", "Q3"}, {"Q1", "Q3"}, std::nullopt},
      {"no label, description or fields", bare, "Q5", SourceSelectionUseOrigin::manual,
       pipeline::SourceStatus::success, {}, {}, std::nullopt},
      {"no id: the trimmed requested id", without_id, "  Q77 ", SourceSelectionUseOrigin::manual,
       pipeline::SourceStatus::success, {"Q77"}, {"Q77"}, "Q77"},
      {"no id and nothing requested", without_id, " ", SourceSelectionUseOrigin::manual,
       pipeline::SourceStatus::success, {}, {}, std::nullopt},
      {"no use origin", entity("Q42"), "Q42", std::nullopt, pipeline::SourceStatus::success, {"Q42"}, {},
       std::nullopt},
      {"an empty label still counts through its fields", empty_label, "Q6", SourceSelectionUseOrigin::manual,
       pipeline::SourceStatus::success, {"Q6"}, {"Q6"}, "Q6"},
  };
  for (const Case& c : cases) {
    const auto snapshot = build_wikidata_result_snapshot(c.summary, c.requested, "en", "t", c.origin);
    EXPECT_EQ(snapshot.status, c.status) << c.name;
    EXPECT_EQ(candidate_ids(snapshot), c.candidates) << c.name;
    // Evidence follows the candidates one for one and does not depend on the use origin.
    // Selections do: without an origin the Q42 case has a candidate and its evidence but nothing
    // selected.
    EXPECT_EQ(snapshot.evidence.size(), c.candidates.size()) << c.name;
    EXPECT_EQ(selection_ids(snapshot), c.selections) << c.name;
    // The primary selection belongs to the top entry alone. When that entry cannot be selected,
    // history entries are still listed in selections but none of them takes its place.
    EXPECT_EQ(snapshot.selection ? snapshot.selection->candidate_id : std::nullopt, c.primary) << c.name;
  }
  // The empty label stays the candidate's label but adds no field value.
  const auto labelled = build_wikidata_result_snapshot(empty_label, "Q6", "en", "t", std::nullopt);
  ASSERT_EQ(labelled.candidates.size(), 1u);
  EXPECT_EQ(labelled.candidates[0].label, "");
  // The label was cleared to an empty string, so neither label nor title is added and the
  // occupation is the only value left.
  EXPECT_EQ(labelled.evidence[0].field_values, (std::map<std::string, std::string>{{"occupation", "writer"}}));
}

TEST(WikidataResultSnapshot, SelectableNeedsASuccessStatusANameAnIdAndFieldValues) {
  struct Case {
    const char* name;
    WikidataSummary entry;
    const char* requested;
    bool selectable;
  };
  // An absent id can be replaced by the requested one, so this entry is tried twice below: with
  // only blanks requested it fails, with "Q1" it passes.
  WikidataSummary no_id = entity("Q1");
  no_id.id.reset();
  // This entry still has its occupation field and a ready status, and an id is requested for it.
  // It is refused all the same, so field values do not make up for blank names.
  WikidataSummary blank_names = entity(" ", " ");
  WikidataSummary only_description = entity("Q1", std::nullopt);
  only_description.fields.reset();
  only_description.description = "a thing";
  // The status is compared without regard to case, as "Matched" shows, and an unknown status
  // counts as no success. The fields may be absent if a description gives the evidence something
  // to hold.
  const Case cases[] = {
      {"ready", entity("Q1"), "", true},
      {"matched counts as success", entity("Q1", "x", "Matched"), "", true},
      {"not found", entity("Q1", "x", "not_found"), "", false},
      {"idle", entity("Q1", "x", "idle"), "", false},
      {"unknown status", entity("Q1", "x", "whatever"), "", false},
      {"blank id, label and description", blank_names, "Q1", false},
      {"no id, nothing requested", no_id, "  ", false},
      {"no id, an id requested", no_id, "Q1", true},
      {"a description is field enough", only_description, "", true},
  };
  for (const Case& c : cases) EXPECT_EQ(wikidata_summary_is_selectable(c.entry, c.requested), c.selectable) << c.name;
}

TEST(WikidataResultSnapshot, MergingKeepsOneEntryPerEntityWithTheNewestLast) {
  // The stored history has Q1 both as the top entry and as its first item, and the second id is
  // written "q2 " so that matching has to go through the normalised key.
  WikidataSummary stored = entity("Q1");
  stored.used_results = {entity("Q1"), entity("q2 "), entity("Q3")};

  // The same entity again (key compared without ASCII case and blanks) moves to the end.
  WikidataMergedSummary again = merge_wikidata_used_results(stored, entity(" Q2"));
  EXPECT_TRUE(again.selectable);
  EXPECT_EQ(again.summary.id, " Q2");
  EXPECT_EQ(ids_of(again.summary.used_results), (std::vector<std::string>{"Q1", "Q3", " Q2"}));
  // The history stays one level deep: no entry brings a history of its own, so repeated merges do
  // not nest summaries inside each other.
  for (const auto& entry : again.summary.used_results) EXPECT_TRUE(entry.used_results.empty());

  // An entity Wikidata does not know tops the summary but joins no history.
  WikidataSummary gone = entity("Q8", std::nullopt, "not_found");
  gone.fields = WikidataFieldMap{};
  WikidataMergedSummary missing = merge_wikidata_used_results(stored, gone);
  // The caller learns from this flag that the fetched entity cannot be selected, although it now
  // forms the top of the summary. The earlier history passes through with its order and spelling
  // unchanged.
  EXPECT_FALSE(missing.selectable);
  EXPECT_EQ(missing.summary.status, "not_found");
  EXPECT_EQ(ids_of(missing.summary.used_results), (std::vector<std::string>{"Q1", "q2 ", "Q3"}));

  // A stored summary without history is its own history, dropped when it
  // cannot be selected; nothing stored gives the fetched one alone.
  EXPECT_EQ(ids_of(merge_wikidata_used_results(entity("Q4"), entity("Q5")).summary.used_results),
            (std::vector<std::string>{"Q4", "Q5"}));
  EXPECT_EQ(ids_of(merge_wikidata_used_results(gone, entity("Q5")).summary.used_results),
            (std::vector<std::string>{"Q5"}));
  // With nothing stored the fetched entry still enters the history, so the list holds Q5 and not
  // just the top.
  EXPECT_EQ(ids_of(merge_wikidata_used_results(std::nullopt, entity("Q5")).summary.used_results),
            (std::vector<std::string>{"Q5"}));
}

TEST(WikidataResultSnapshot, TheEntryClaimedLastComesOnTop) {
  SourceCoordinator coordinator;
  const ListingId listing = ListingId::trusted("listing-1");
  WikidataSummary summary = entity("Q3");
  summary.used_results = {entity("Q1"), entity("Q2"), entity("Q3")};

  // Without claims the stored order stands: the last entry is on top.
  WikidataSummary unclaimed = summary;
  // The promotion changes the summary in place, so it runs on a copy here and the stored order is
  // still intact for the claims below.
  promote_latest_claimed_wikidata_result(coordinator, listing, unclaimed);
  EXPECT_EQ(unclaimed.id, "Q3");
  EXPECT_EQ(ids_of(unclaimed.used_results), (std::vector<std::string>{"Q1", "Q2", "Q3"}));

  // Claims order the history wherever the entries stand; unclaimed ones first.
  (void)source_coordinator::claim_source_authority(coordinator, listing, SourceResultPartition::candidate("entity:Q1"),
                                                   SourceId::wikidata);
  (void)source_coordinator::claim_source_authority(coordinator, listing, SourceResultPartition::candidate("entity:Q2"),
                                                   SourceId::wikidata);
  // Another listing's or source's claims play no part.
  (void)source_coordinator::claim_source_authority(coordinator, ListingId::trusted("listing-2"),
                                                   SourceResultPartition::candidate("entity:Q3"), SourceId::wikidata);
  // Q1 was claimed first and Q2 after it for this listing, while the claim on Q3 belongs to
  // another one. Q3 therefore goes to the front as unclaimed, then Q1 and Q2 follow in claim
  // order, and the last of them becomes the top.
  promote_latest_claimed_wikidata_result(coordinator, listing, summary);
  EXPECT_EQ(summary.id, "Q2");
  EXPECT_EQ(ids_of(summary.used_results), (std::vector<std::string>{"Q3", "Q1", "Q2"}));

  WikidataSummary alone = entity("Q1");
  // Q1 has a claim by now, yet a summary without history comes back unchanged. No history is made
  // up for it.
  promote_latest_claimed_wikidata_result(coordinator, listing, alone);
  EXPECT_EQ(alone, entity("Q1"));
}

TEST(WikidataResultSnapshot, SummaryKeysAndEntityKeys) {
  WikidataSummary by_url = entity("Q1");
  by_url.id.reset();
  by_url.url = " HTTPS://X/Q1 ";
  WikidataSummary blank_id = entity(" ");
  std::set<std::string> keys;
  // Four entries give two keys. The two spellings of Q42 fall together, the entry without an id is
  // keyed by its trimmed and lowered url, and the blank id gives no key because it hides the url
  // beside it.
  collect_wikidata_summary_keys({entity(" Q42 "), entity("q42"), by_url, blank_id}, keys);
  EXPECT_EQ(keys, (std::set<std::string>{"q42", "https://x/q1"}));

  struct Case {
    const char* text;
    std::optional<std::string> key;
  };
  // Entity keys are written with a capital Q and a prefix, unlike the lowered summary keys above,
  // so the two forms cannot be compared directly. A text that is already a key comes back
  // unchanged, and a Q without digits is no id.
  const Case cases[] = {{" q42 ", "entity:Q42"},
                        {"entity:Q7", "entity:Q7"},
                        {"https://www.wikidata.org/wiki/Q64", "entity:Q64"},
                        {"foo", std::nullopt},
                        {"Q", std::nullopt},
                        {"  ", std::nullopt}};
  for (const Case& c : cases) EXPECT_EQ(wikidata_entity_key(c.text), c.key) << c.text;
}

}  // namespace wikidata_result_snapshot_test_detail
}  // namespace kerbonix::sources::wikidata
