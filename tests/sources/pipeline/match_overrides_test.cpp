// Cleared-match memory per listing, the keys a clear covers, taking cleared
// selections out of a result, and the active score cohort read from stored
// resolver scores.

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "settings/source_auto_use.hpp"
#include "sources/pipeline/source_match_mutations.hpp"
#include "sources/pipeline/source_match_overrides.hpp"
#include "store_db.hpp"

namespace kerbonix::sources::pipeline {
namespace {

using testing::StoreDb;

SourceSelection override_pick(std::string id, std::optional<SourceSelectionUseOrigin> origin) {
  SourceSelection s;
  s.candidate_id = std::move(id);
  s.use_origin = origin;
  return s;
}

// Follows the row count through clears and uses. Keys are normalized before they are stored or
// looked up, so different spellings of one release meet in the same rows.
TEST(MatchOverrides, ClearsRecordWhoClearedAndAUseForgetsBothHoweverTheKeyIsWritten) {
  StoreDb db;
  db.exec("INSERT INTO templates (id, name, fields_json, default_settings_json, ai_prompt, ai_schema_json, created_at, "
          "updated_at) VALUES ('t1', 'T', '[]', '{}', '', '{}', 'x', 'x')");
  db.exec("INSERT INTO listings (id, template_id, status, title, description, price, condition, item_specifics_json, "
          "created_at, updated_at) VALUES ('l-1', 't1', 'draft', 'A', '', 0, '', '{}', 'x', 'x')");
  auto apply = [&](SourceId source, std::vector<SourceMatchOverrideMutation> mutations) {
    auto done = db.write([&](db::Connection& conn) { return set_source_match_override(conn, "l-1", source, mutations); });
    ASSERT_TRUE(done) << done.error().message;
  };
  // Four clears leave three rows. The first two share the key release:12 but are kept apart by who
  // cleared, the lot key adds a third, and the blank key is dropped.
  apply(SourceId::discogs, {SourceMatchOverrideClear{" Release:12 ", SourceMatchClearOrigin::user},
                            SourceMatchOverrideClear{"release:12", SourceMatchClearOrigin::automation},
                            SourceMatchOverrideClear{"lot:7:release:3", SourceMatchClearOrigin::user},
                            SourceMatchOverrideClear{"   ", SourceMatchClearOrigin::user}});
  const std::string first = db.text("SELECT created_at FROM listing_source_match_overrides WHERE action = 'cleared' "
                                    "AND candidate_key = 'release:12'");
  // Clearing the same key again must neither add a row nor replace the time of the first clear,
  // which is why created_at is compared with the earlier value.
  apply(SourceId::discogs, {SourceMatchOverrideClear{"release:12", SourceMatchClearOrigin::user}});
  EXPECT_EQ(db.integer("SELECT COUNT(*) FROM listing_source_match_overrides"), 3);
  EXPECT_EQ(db.text("SELECT created_at FROM listing_source_match_overrides WHERE action = 'cleared' "
                    "AND candidate_key = 'release:12'"),
            first);

  // The address normalizes to release:12 and removes both the user's and the automation's row;
  // LOT:007:Release 3 becomes lot:7:release:3 and removes the last one. The blank key has no
  // effect.
  apply(SourceId::discogs, {SourceMatchOverrideUse{"https://www.discogs.com/release/12-Some-Title"},
                            SourceMatchOverrideUse{"LOT:007:Release 3"}, SourceMatchOverrideUse{"  "}});
  EXPECT_EQ(db.integer("SELECT COUNT(*) FROM listing_source_match_overrides"), 0);
}

TEST(MatchOverrides, KeyFormsAndTheMutationsOfASelectionChange) {
  // The lot index is read as a number and written back, so +3 becomes 3 and -0 becomes 0, and the
  // rest of the key is normalized like a plain release key.
  EXPECT_EQ(normalize_match_override_key(SourceId::discogs, "lot:+3:Release 9"), "lot:3:release:9");
  EXPECT_EQ(normalize_match_override_key(SourceId::discogs, "lot:-0:release:9"), "lot:0:release:9");
  // A lot key is refused when its index is negative, empty or not a number, or when no candidate
  // follows the index. Refusal gives no key at all instead of falling back to the raw text.
  for (const char* bad : {"lot:-1:release:9", "lot::release:9", "lot:x1:release:9", "lot:5"}) {
    EXPECT_EQ(normalize_match_override_key(SourceId::discogs, bad), std::nullopt) << bad;
  }
  using Mutations = std::vector<SourceMatchOverrideMutation>;
  // With the third argument true, no mutation results. With it false, the fourth chooses between a
  // use and a clear by the user, and a selection without an id gives nothing to record.
  EXPECT_EQ(selection_match_override_mutations(SourceId::discogs, "Release 4", true, true), Mutations{});
  EXPECT_EQ(selection_match_override_mutations(SourceId::discogs, std::nullopt, false, true), Mutations{});
  EXPECT_EQ(selection_match_override_mutations(SourceId::discogs, "Release 4", false, true),
            (Mutations{SourceMatchOverrideUse{"release:4"}}));
  EXPECT_EQ(selection_match_override_mutations(SourceId::discogs, "lot:2:release 4", false, false),
            (Mutations{SourceMatchOverrideClear{"lot:2:release:4", SourceMatchClearOrigin::user}}));
}

TEST(MatchOverrides, AnAutomationClearOfItsOwnScopeSparesTheUsersChoices) {
  SourceResultSnapshot s;
  s.selection = override_pick("A", SourceSelectionUseOrigin::manual);
  s.selections = {override_pick("a", SourceSelectionUseOrigin::observed), override_pick("B", SourceSelectionUseOrigin::observed)};
  // The observed "a" is spared because the manual selection "A" has the same key once case is
  // ignored, which leaves only b. Setting the last flag lifts that protection, and clearing with
  // the first flag off never applies it.
  EXPECT_EQ(collect_clear_candidate_keys(s, true, false), (std::set<std::string>{"b"}));
  EXPECT_EQ(collect_clear_candidate_keys(s, true, true), (std::set<std::string>{"a", "b"}));
  EXPECT_EQ(collect_clear_candidate_keys(s, false, false), (std::set<std::string>{"a", "b"}));
}

TEST(MatchMutations, ClearedSelectionsGoAndTheLatestRemainingOneBecomesPrimary) {
  SourceMatchClearTarget state;
  state.has_stored_result = true;
  state.snapshot.selections = {override_pick("A", SourceSelectionUseOrigin::manual), override_pick("B", std::nullopt),
                               override_pick(" ", SourceSelectionUseOrigin::manual)};
  state.snapshot.selection = state.snapshot.selections[0];
  SourceResultSnapshot target;
  // Removing a leaves B and the blank entry, in that order. The primary was A, so the last
  // remaining entry takes its place.
  remove_cleared_selections(target, state, {"a"});
  ASSERT_EQ(target.selections.size(), 2u);
  EXPECT_EQ(target.selection->candidate_id, " ") << "the most recent remaining selection";
  remove_cleared_selections(target, state, {"a", "b"});
  EXPECT_EQ(target.selections.size(), 1u) << "a blank id is never cleared";

  SourceResultSnapshot untouched;
  untouched.notes = {"keep"};
  // Without a stored result the function leaves its target alone, so the notes placed there must
  // survive.
  state.has_stored_result = false;
  remove_cleared_selections(untouched, state, {"a"});
  EXPECT_EQ(untouched.notes, std::vector<std::string>{"keep"});

  // The returned keys keep the spelling in which they were offered. "Release 12" matches both the
  // short key and the address because the two normalize to release:12, while release:13 is left
  // out.
  EXPECT_EQ(collect_candidate_key_set(SourceId::discogs, std::vector<std::string>{"Release 12"},
                                      {"release:12", "https://www.discogs.com/release/12", "release:13"}),
            (std::set<std::string>{"https://www.discogs.com/release/12", "release:12"}));
  // A request holding only blank keys names nothing in particular and is treated as covering every
  // offered key.
  EXPECT_EQ(collect_candidate_key_set(SourceId::discogs, std::vector<std::string>{" "}, {"x", "y"}),
            (std::set<std::string>{"x", "y"}));
  EXPECT_EQ(selection_change_targets(SourceId::wikipedia, std::string(" Page:0 "), false, true),
            (std::vector<SelectionChangeTarget>{{"page:0", true}}));
  // With the third argument true there are no targets, even though a valid id was given.
  EXPECT_TRUE(selection_change_targets(SourceId::ebay, std::string("123"), true, true).empty());
}

TEST(MatchMutations, OnlyTheAutomationsSelectionsNeedTheCohort) {
  // The cohort consists of one request signature and the candidate keys it vouches for; an
  // automatic selection has to match both.
  ActiveScoreCohort cohort{"sr3:b", {"k1"}};
  auto authorised = override_pick("x", SourceSelectionUseOrigin::observed);
  // The blanks around k1 show that the stored key is trimmed before it is looked up in the cohort.
  authorised.metadata = Json{{"authorizing_score", {{"candidate_key", " k1 "}, {"request_signature", "sr3:b"}}}};
  auto stale = override_pick("y", SourceSelectionUseOrigin::observed);
  // The key is right but the signature belongs to another request, so this selection has lost its
  // authorisation.
  stale.metadata = Json{{"authorizing_score", {{"candidate_key", "k1"}, {"request_signature", "sr3:a"}}}};
  std::vector<SourceSelection> selections = {override_pick("m", SourceSelectionUseOrigin::manual), override_pick("n", std::nullopt),
                                             authorised, stale};
  // Manual selections and those without an origin stay although they carry no score; only observed
  // ones are tested. The survivors keep their order.
  retain_authorized_automatic_selections(selections, cohort);
  std::vector<std::string> ids;
  for (const auto& s : selections) ids.push_back(*s.candidate_id);
  EXPECT_EQ(ids, (std::vector<std::string>{"m", "n", "x"}));
}

TEST(ScoreCohort, TheNewestActiveRequestAuthorisesWithItsUsableScores) {
  StoreDb db;
  // The arguments are spliced straight into the SQL text, so they must not contain a single quote.
  auto row = [&](std::string signature, int sequence, std::string key, std::string source, std::string persist,
                 std::string confidence, int active = 1) {
    db.exec("INSERT INTO resolver_panel_score_snapshots (listing_id, request_signature, request_sequence, "
            "candidate_key, source_id, persist_keys_json, confidence_json, score_authority_active, updated_at) "
            "VALUES ('l-1', '" + signature + "', " + std::to_string(sequence) + ", '" + key + "', '" + source +
            "', '" + persist + "', '" + confidence + "', " + std::to_string(active) + ", 'x')");
  };
  // Builds a result with one field, using the given percentage both as the overall percent and as
  // the field's score. The compared source is "Wikipedia", which later turns up among the
  // supporting sources under the id wikimedia.
  auto confidence = [](int percent, bool can_auto_use, std::string value, Json extra = Json::object()) {
    Json field = {{"key", "title"}, {"fieldPath", "title"}, {"label", "Title"}, {"value", value},
                  {"role", "identity_text"}, {"score", percent}, {"defaultWeight", 1.0}, {"effectiveWeight", 1.0},
                  {"weight", 1.0}, {"status", "supported"}, {"reason", ""}, {"supportingSources", {"ebay"}},
                  {"conflictingSources", Json::array()}, {"comparedSource", "Wikipedia"}, {"comparedValue", nullptr},
                  {"countsTowardConfidence", true}, {"canAutoUse", can_auto_use}, {"reviewReason", nullptr}};
    for (auto& [k, v] : extra.items()) field[k] = v;
    return Json{{"percent", percent}, {"fieldCount", 1}, {"supportedFieldCount", 1}, {"conflictingFieldCount", 0},
                {"corroboration", 50}, {"fields", {field}}, {"notes", Json::array()}}
        .dump();
  };
  // This row has the highest sequence but is inactive, so it must not decide which request is the
  // newest.
  row("sr3:old", 9, "{\"resultKey\":\"release:9\"}", "discogs", "[]", confidence(80, true, "x"), 0);
  // The source column is empty on purpose: the source has to be found from the prefix of the
  // persist key.
  row("sr3:new", 4, "{\"resultKey\":\"release:1\"}", "", "[\"discogs:release:1\"]", confidence(85, true, "One"));
  row("sr3:new", 4, "b-saturated", "discogs", "[\"release:2\"]", confidence(100, true, "Two"));
  // An unreadable persist list does not remove the row. It still becomes a member, but the blank
  // value keeps it from being usable.
  row("sr3:new", 3, "c-review", "discogs", "not json", confidence(60, true, " "));
  // Neither the source column nor the persist key names a known source, so this row is dropped
  // although its signature is the right one.
  row("sr3:new", 3, "d-nobody", "", "[\"nosource:1\"]", "null");
  row("sr3:older", 2, "e", "discogs", "[]", "null");

  auto conn = db.pool().acquire().value();
  settings::AutomationSettingValues values = {{"discogs_auto_use_enabled", "true"},
                                              {"source_panel_auto_use_threshold", "75"}};
  auto context = settings::load_selection_score_cohort(*conn, "l-1", {SourceId::kerboai, SourceId::discogs}, values);
  ASSERT_TRUE(context) << context.error();
  // Of the four rows signed sr3:new, three name a known source. The two with sequence 4 come
  // first, and b-saturated precedes the key starting with a brace because b is the smaller byte;
  // c-review with sequence 3 is last.
  ASSERT_EQ(context->cohort_members.size(), 3u);
  // Newest sequence first, then the candidate keys in byte order.
  EXPECT_FALSE(context->cohort_members[0].score) << "a saturated result counts as none";
  // The missing score does not take away usability: the two are judged separately.
  EXPECT_TRUE(context->cohort_members[0].auto_usable);
  const auto& first = context->cohort_members[1];
  EXPECT_EQ(first.source, SourceId::discogs) << "found through its persist key";
  EXPECT_EQ(first.score, 85.0);
  // The list joins the row's own source, the field's supporting source and the compared source, in
  // sorted order.
  EXPECT_EQ(first.supporting_source_ids, (std::vector<std::string>{"discogs", "ebay", "wikimedia"}));
  EXPECT_TRUE(first.auto_usable);
  EXPECT_EQ(first.persist_keys, (std::vector<SourceResultPartition>{SourceResultPartition::candidate("release:1")}));
  EXPECT_FALSE(context->cohort_members[2].auto_usable) << "its one usable field has a blank value";
  // The panel threshold of 75 is applied to discogs only. kerboai was also asked for and is listed
  // as a family below, but gets no threshold.
  EXPECT_EQ(context->auto_use_thresholds.source_thresholds, (std::map<std::string, double>{{"discogs", 75.0}}));
  EXPECT_EQ(context->auto_use_families, (std::set<std::string>{"discogs", "kerboai"}));
}

}  // namespace
}  // namespace kerbonix::sources::pipeline

namespace kerbonix::sources::pipeline {
namespace {

TEST(ConfidenceSourceValues, WhatAutomaticUseWouldChangeHonouringUserClears) {
  StoreDb db;
  db.exec("INSERT INTO templates (id, name, fields_json, default_settings_json, ai_prompt, ai_schema_json, "
          "services_json, created_at, updated_at) VALUES ('t1', 'T', '[]', '{}', '', '{}', '[\"discogs\"]', 'x', 'x')");
  db.exec("INSERT INTO listings (id, template_id, status, title, description, price, condition, item_specifics_json, "
          "created_at, updated_at) VALUES ('l-1', 't1', 'draft', 'A', '', 0, '', '{}', 'x', 'x')");
  // The stored snapshot has evidence for release:1 but no selection, so a selection in the answer
  // can only come from automatic use.
  Json snapshot = {{"status", "success"}, {"notes", Json::array()}, {"candidates", Json::array()},
                   {"evidence", {{{"result_id", "release:1"}, {"evidence_kind", "cached_result"},
                                  {"field_values", {{"title", "One"}}}}}}};
  db.exec("INSERT INTO listing_source_results (listing_id, source_id, status, snapshot_json, updated_at, created_at) "
          "VALUES ('l-1', 'discogs', 'success', '" + snapshot.dump() + "', 'u1', 'x')");
  Json confidence = {{"percent", 50}, {"fieldCount", 1}, {"supportedFieldCount", 1}, {"conflictingFieldCount", 0},
                     {"corroboration", 50}, {"notes", Json::array()},
                     {"fields", {{{"key", "title"}, {"fieldPath", "title"}, {"label", "Title"}, {"value", "One"},
                                  {"role", "identity_text"}, {"defaultWeight", 1.0}, {"effectiveWeight", 1.0},
                                  {"weight", 1.0}, {"status", "supported"}, {"reason", ""},
                                  {"supportingSources", {"KerboAI"}}, {"conflictingSources", Json::array()},
                                  {"canAutoUse", true}}}}};
  // No sequence or active flag is given, so the column defaults must make this row count as an
  // active score. The candidate key is itself JSON that names the result.
  db.exec("INSERT INTO resolver_panel_score_snapshots (listing_id, request_signature, candidate_key, source_id, "
          "persist_keys_json, confidence_json, updated_at) VALUES ('l-1', 'sr3:a', "
          "'{\"resultKey\":\"release:1\",\"fieldValues\":[[\"title\",\"One\"]]}', 'discogs', '[]', '" +
          confidence.dump() + "', 'x')");
  // Only the switch is set and no threshold, which lets the score of 50 take effect.
  const settings::AutomationSettingValues on = {{"discogs_auto_use_enabled", "true"}};

  auto changed = settings::load_source_field_values_for_confidence(db.pool(), "l-1", on, {}, {});
  ASSERT_TRUE(changed) << changed.error();
  // The answer holds only sources that automatic use would change, here discogs alone.
  ASSERT_EQ(changed->size(), 1u);
  const auto& result = changed->front();
  EXPECT_EQ(result.source_id, "discogs");
  EXPECT_EQ(result.updated_at, "u1");
  // This test stores no authority row, so the first authority starts at revision 1, based on the
  // material revision it was worked out from.
  EXPECT_EQ(result.authority_revision, 1);
  EXPECT_EQ(result.based_on_material_revision, result.material_revision);
  ASSERT_TRUE(result.snapshot.selection);
  EXPECT_EQ(result.snapshot.selection->candidate_id, "release:1");
  EXPECT_EQ(result.snapshot.selection->assessment_score, 50.0) << "any finite cohort score acts here";

  // The clear is inserted directly with the spelling "Release 1" and must still block release:1,
  // so stored keys are normalized when they are read.
  db.exec("INSERT INTO listing_source_match_overrides (listing_id, source_id, candidate_key, action, created_at, "
          "updated_at) VALUES ('l-1', 'discogs', 'Release 1', 'cleared', 'x', 'x')");
  EXPECT_TRUE(settings::load_source_field_values_for_confidence(db.pool(), "l-1", on, {}, {})->empty());
  // Naming discogs in the fourth argument sets the user's clear aside for that source, and the
  // change appears again.
  EXPECT_EQ(settings::load_source_field_values_for_confidence(db.pool(), "l-1", on, {SourceId::discogs}, {})->size(),
            1u);
  // Without the setting that turns automatic use on, nothing would change, so the answer is empty
  // and not an error.
  EXPECT_TRUE(settings::load_source_field_values_for_confidence(db.pool(), "l-1", {}, {}, {})->empty());
}

}  // namespace
}  // namespace kerbonix::sources::pipeline
