// The helpers between stored Discogs summaries and the source result: the
// keys a summary selects, legacy keys honoured by a clear, field values shown
// from stored evidence, the source result of a lot array, and barcodes.

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/encode.hpp"
#include "sources/discogs/source_result_helpers.hpp"
#include "sources/pipeline/source_match_overrides.hpp"

namespace kerbonix::sources::discogs {
namespace source_result_helpers_test_detail {

using pipeline::SourceMatchClearTarget;
using pipeline::SourceSelectionUseOrigin;
using pipeline::SourceStatus;

// The text must hold a JSON array; anything else throws, so a mistyped case fails loudly instead
// of running on an empty list.
std::vector<Json> json_list(const char* text) { return Json::parse(text).get<std::vector<Json>>(); }

TEST(DiscogsSummarySelectedKeys, KeysOfTheSelectedResults) {
  struct Case {
    const char* name;
    std::optional<const char*> summary;
    std::vector<std::string> keys;
  };
  // A key is the lower-cased kind, a colon and the trimmed id, so "Release" with " 7 " gives
  // "release:7", and a numeric 7 gives the same. A non-empty selected_results array replaces
  // selected entirely: release 7 is missing from the fourth row's keys, and "MASTER" with "2"
  // repeats master 2 and is dropped.
  const Case cases[] = {
      {"no summary", std::nullopt, {}},
      {"selected alone", R"({"match":{"selected":{"kind":"Release","id":" 7 "}}})", {"release:7"}},
      {"an empty list falls back to selected",
       R"({"match":{"selected":{"kind":"release","id":7},"selected_results":[]}})", {"release:7"}},
      {"the list wins over selected; repeats once, keyless skipped",
       R"({"match":{"selected":{"kind":"release","id":7},"selected_results":[{"kind":"master","id":2},
           {"title":"no key"},{"kind":"release","id":5},{"kind":"MASTER","id":"2"}]}})",
       {"master:2", "release:5"}},
      {"a list that is no array falls back to selected",
       R"({"match":{"selected":{"kind":"release","id":7},"selected_results":{"kind":"master","id":2}}})",
       {"release:7"}},
      {"match not an object", R"({"match":[{"kind":"release","id":1}]})", {}},
      {"not an object", R"("release:1")", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<Json> summary;
    // A missing summary stays an empty optional, which is a different input from a summary that
    // parses to something other than an object.
    if (c.summary) summary = Json::parse(*c.summary);
    EXPECT_EQ(discogs_summary_selected_keys(summary), c.keys);
  }
}

TEST(DiscogsSummarySelectedKeys, DistinctKeysInFirstSeenOrder) {
  // The number 5, the empty kind and the null id give no key and are skipped. "Release" with "3"
  // repeats the first entry. The result keeps the order of appearance, so "release:3" stays ahead
  // of "master:1" although it sorts after it.
  const auto values = json_list(
      R"([{"kind":"release","id":3},5,{"kind":"","id":4},{"kind":"master","id":1},{"kind":"Release","id":"3"},
          {"kind":"release","id":null}])");
  EXPECT_EQ(collect_distinct_discogs_candidate_keys(values), (std::vector<std::string>{"release:3", "master:1"}));
}

TEST(DiscogsLegacySelectedKeys, OnlyWithoutStoredMaterialAndWhenSummaryKeysMayJoin) {
  struct Case {
    const char* name;
    bool has_stored_result;
    bool covers_all_origins;
    std::optional<std::int64_t> lot_index;
    std::set<std::string> keys;
  };
  // Legacy keys are raw text: they are trimmed and lower-cased before they join, and the blank one
  // is dropped.
  const std::vector<std::string> legacy = {" Release:5 ", "  ", "master:2"};
  // Both conditions have to hold: no stored result, and a target that covers all origins. For a
  // lot item the legacy keys gain its prefix, so "master:2" becomes "lot:3:master:2".
  const Case cases[] = {
      {"nothing stored", false, true, std::nullopt, {"existing", "release:5", "master:2"}},
      {"nothing stored, lot item", false, true, 3, {"existing", "lot:3:release:5", "lot:3:master:2"}},
      {"a stored result, even without selections", true, true, std::nullopt, {"existing"}},
      {"summary keys may not join", false, false, 3, {"existing"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SourceMatchClearTarget target;
    // Already in the target before the merge, so each case also checks that merging adds to the
    // keys and does not replace them.
    target.candidate_keys = {"existing"};
    target.has_stored_result = c.has_stored_result;
    target.covers_all_origins = c.covers_all_origins;
    if (c.lot_index) {
      merge_legacy_lot_selected_keys(target, legacy, *c.lot_index);
    } else {
      merge_legacy_selected_keys(target, legacy);
    }
    EXPECT_EQ(target.candidate_keys, c.keys);
  }
}

pipeline::SourceEvidenceCandidate evidence(std::optional<std::string> result_id,
                                           std::map<std::string, std::string> fields) {
  pipeline::SourceEvidenceCandidate entry;
  entry.result_id = std::move(result_id);
  entry.field_values = std::move(fields);
  return entry;
}

TEST(DiscogsSummarySelectionFields, FieldsOfTheSelectedRecordFromStoredEvidence) {
  SourceMatchClearTarget target;
  // The order matters. For release:5 the second entry matches but has no values, so the search
  // goes on to "RELEASE:5", which matches regardless of case and wins over the later entry. The
  // entry without an id is there to show that it is not picked up, and the lot entry applies when
  // the lot index is 2.
  target.snapshot.evidence = {
      evidence(std::nullopt, {{"title", "keyless"}}),
      evidence("release:5", {}),
      evidence("RELEASE:5", {{"artist", "A"}, {"title", "A - T"}}),
      evidence("release:5", {{"title", "later entry"}}),
      evidence("lot:2:release:5", {{"record_label", "Lot label"}}),
  };
  struct Case {
    const char* name;
    const char* summary;
    std::optional<std::int64_t> lot_index;
    const char* expected;
  };
  // The stored fields replace the summary's fields as a whole: in the lot case "old" disappears
  // instead of being merged. A title among them also becomes suggested_title; without one, "Old"
  // is kept. If no evidence fits, the summary comes back unchanged, without an empty "fields"
  // object.
  const Case cases[] = {
      {"empty field values are passed over, case ignored",
       R"({"match":{"selected":{"id":5,"kind":"release"}},"status":"matched"})", std::nullopt,
       R"({"fields":{"artist":"A","title":"A - T"},"match":{"selected":{"id":5,"kind":"release"}},)"
       R"("status":"matched","suggested_title":"A - T"})"},
      {"lot item: the lot key, no title leaves suggested_title",
       R"({"fields":{"old":"x"},"match":{"selected":{"id":5,"kind":"Release"}},"suggested_title":"Old"})", 2,
       R"({"fields":{"record_label":"Lot label"},"match":{"selected":{"id":5,"kind":"Release"}},)"
       R"("suggested_title":"Old"})"},
      {"no evidence for the key", R"({"match":{"selected":{"id":6,"kind":"release"}}})", std::nullopt,
       R"({"match":{"selected":{"id":6,"kind":"release"}}})"},
      {"nothing selected", R"({"match":{"candidates":[]}})", std::nullopt, R"({"match":{"candidates":[]}})"},
      {"not an object", R"(["release:5"])", std::nullopt, R"(["release:5"])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The refresh edits its argument in place, so each case parses its own summary, while the
    // evidence in target is shared by them all.
    Json summary = Json::parse(c.summary);
    refresh_discogs_summary_selection_fields(summary, target, c.lot_index);
    EXPECT_EQ(records::json_text(summary), c.expected);
  }
}

TEST(DiscogsLotSourceResult, EntriesWithAnIntegerIndexAreMergedUnderLotKeys) {
  // Just the entries with index 1 and 0 are usable. The others are dropped for a fractional,
  // textual or negative index, one beyond the signed 64-bit range, or a missing summary. Index 0
  // is valid, so a check for a positive index would lose an item.
  const auto entries = json_list(R"([
      {"index":1,"summary":{"match":{"candidates":[{"id":10,"kind":"release","title":"A - One"}],
                                     "selected":{"id":10,"kind":"release"}},"status":"matched"}},
      {"index":1.5,"summary":{"match":{"candidates":[{"id":11,"kind":"release","title":"A - Fraction"}]}}},
      {"index":"2","summary":{"match":{"candidates":[{"id":12,"kind":"release","title":"A - Text"}]}}},
      {"index":18446744073709551615,"summary":{"match":{"candidates":[{"id":13,"kind":"release","title":"A - Huge"}]}}},
      {"index":-1,"summary":{"match":{"candidates":[{"id":14,"kind":"release","title":"A - Negative"}]}}},
      {"index":3},
      {"index":0,"summary":{"match":{"candidates":[{"id":20,"kind":"master","title":"B - Zero"}],
                                     "selected_results":[{"id":20,"kind":"master"}]}}}
  ])");
  const pipeline::SourceResultSnapshot lot = build_discogs_lot_source_result(entries, "t");

  std::vector<std::string> candidates;
  for (const auto& c : lot.candidates) candidates.push_back(c.id.value_or("-"));
  // Entries keep their order in the array and are not sorted by index, so lot 1 comes before lot
  // 0.
  EXPECT_EQ(candidates, (std::vector<std::string>{"lot:1:release:10", "lot:0:master:20"}));
  std::vector<std::string> selections;
  for (const auto& s : lot.selections) {
    selections.push_back(s.candidate_id.value_or("-"));
    EXPECT_EQ(s.use_origin, SourceSelectionUseOrigin::manual);
  }
  EXPECT_EQ(selections, (std::vector<std::string>{"lot:1:release:10", "lot:0:master:20"}));
  ASSERT_TRUE(lot.selection);
  // Both items stay in selections, but the single selection holds the one from the last usable
  // entry, here index 0.
  EXPECT_EQ(lot.selection->candidate_id, "lot:0:master:20");
  EXPECT_EQ(lot.status, SourceStatus::success);
  ASSERT_TRUE(lot.summary);
  // The combined summary has a status of its own and does not take over the "matched" of the first
  // entry.
  EXPECT_EQ((*lot.summary)["status"], "lot_detected");
  EXPECT_EQ(lot.updated_at, "t");
}

TEST(DiscogsLotSourceResult, NoUsableEntryGivesTheEmptySnapshot) {
  for (const char* text : {"[]", R"([{"index":"0","summary":{"status":"matched"}},{"summary":{}}])"}) {
    SCOPED_TRACE(text);
    const pipeline::SourceResultSnapshot lot = build_discogs_lot_source_result(json_list(text), "t");
    // Comparing the encoded texts checks the snapshot as a whole: even the time "t" passed in must
    // leave no trace when no entry is usable.
    EXPECT_EQ(records::encode_text(lot), records::encode_text(pipeline::SourceResultSnapshot{}));
  }
}

TEST(DiscogsIdentifierBarcode, LabelledDigitsWithAValidCheckDigit) {
  struct Case {
    const char* name;
    const char* values;
    std::optional<std::string> code;
  };
  // For 012345678905, the digits in odd places before the last sum to 20, times 3 is 60; those in
  // even places add 25, making 85, so the check digit must be 5. The same number ending in 0 is
  // rejected. A 13-digit code starting with 0 loses that zero and becomes the 12-digit form. The
  // ISBN-13 and EAN-8 rows have valid check digits, so they are turned down for their kind and not
  // for a wrong digit.
  const Case cases[] = {
      {"UPC label, colon and spaced groups", R"(["UPC: 0 12345 67890 5"])", "012345678905"},
      {"label in any case, hyphens", R"(["  upc 0-12345-67890-5 "])", "012345678905"},
      {"EAN-13 starting with 0 gives the UPC-A", R"(["EAN: 0012345678905"])", "012345678905"},
      {"EAN-13 starting with 5 stays", R"(["5012345678900"])", "5012345678900"},
      {"barcode label", R"(["Barcode:: 036000291452"])", "036000291452"},
      {"gtin label", R"(["GTIN 4006381333931"])", "4006381333931"},
      {"ISBN-13 is no barcode", R"(["9780306406157"])", std::nullopt},
      {"EAN-8 is no barcode", R"(["96385074"])", std::nullopt},
      {"wrong check digit", R"(["012345678900"])", std::nullopt},
      {"letters after the label", R"(["Barcode (Text): 123"])", std::nullopt},
      {"letters among the digits", R"(["UPC 01234567890S"])", std::nullopt},
      {"a label and nothing else", R"(["UPC: "])", std::nullopt},
      {"only separators", R"([" - - "])", std::nullopt},
      {"numbers are not read", R"([12345678905])", std::nullopt},
      {"the next value is tried", R"([null,"9780306406157","Barcode: 012345678900","ean 036000291452"])",
       "036000291452"},
      {"the first usable value wins", R"(["036000291452","012345678905"])", "036000291452"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(extract_barcode_from_identifiers(json_list(c.values)), c.code);
  }
}

TEST(DiscogsCandidateKeyFilters, LotScopeAndCandidateRemoval) {
  // Lots 1 and 12 share their first characters, so a filter for lot 1 has to match the colon after
  // the number too. Without a lot index, the keys that have no lot prefix are returned.
  const std::set<std::string> keys = {"lot:1:release:2", "lot:12:release:3", "master:4", "release:2"};
  EXPECT_EQ(collect_lot_scoped_keys(keys, std::nullopt), (std::vector<std::string>{"master:4", "release:2"}));
  EXPECT_EQ(collect_lot_scoped_keys(keys, 1), (std::vector<std::string>{"lot:1:release:2"}));
  EXPECT_TRUE(collect_lot_scoped_keys(keys, 5).empty());

  const auto values = json_list(
      R"([{"kind":"release","id":2},{"title":"no key"},{"kind":"master","id":2},{"kind":"Release","id":" 2 "}])");
  std::vector<Json> kept = values;
  // Removal compares normalized keys, so "Release" with " 2 " goes as well as the plain entry.
  // Master 2 has the same id but another kind and stays, as does the entry without a key.
  remove_discogs_candidate_by_key(kept, "release:2");
  EXPECT_EQ(records::json_text(Json(kept)), R"([{"title":"no key"},{"kind":"master","id":2}])");
  kept = values;
  // No key means clear everything, including the entry that has no key of its own; it does not
  // mean that there is nothing to remove.
  remove_discogs_candidate_by_key(kept, std::nullopt);
  EXPECT_TRUE(kept.empty());
}

}  // namespace source_result_helpers_test_detail
}  // namespace kerbonix::sources::discogs
