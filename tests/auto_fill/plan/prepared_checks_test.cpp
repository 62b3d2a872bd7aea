/*
 * Tests the steps around deciding whether a prepared plan may still be written: the reasons for
 * turning it down and their diagnostic, the check of the requested overlay variant, the text that
 * tells two writes apart, and the account of what changed in the source evidence. The groups stand
 * alone and share no state. Within the last one, component lists are first recorded under an
 * evidence hash, and the description then looks both hashes up. The diagnostic depends on the
 * environment, so its tests set that before they emit.
 */
#include "auto_fill/plan/prepared_checks.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "support/recording_app_handle.hpp"
#include "support/scoped_environment.hpp"

namespace kerbonix::auto_fill::plan {
namespace {

using decision_ledger::ApplyFieldChange;

// ---- rejection reasons and their diagnostic ----

TEST(PreparedProjectionRejection, TextsFollowTheCheckOrder) {
  // The position in this list is the numeric value of the enumerator: 0 is `bundle_not_cached`, 8
  // is `listing_updated`. A reason inserted in the middle shifts those after it. The loop runs
  // over this list, so a new reason is checked once its text stands here.
  const std::vector<std::string> expected = {
      "bundle_not_cached",     "projection_id_missing",   "overlay_variant_missing", "overlay_variant_not_authorized",
      "rules_disabled",        "rule_settings_changed",   "overlay_policy_changed",  "projection_rows_missing",
      "listing_updated",       "user_clears_changed",     "decisions_changed",       "source_evidence_changed"};
  for (std::size_t code = 0; code < expected.size(); ++code) {
    EXPECT_EQ(prepared_projection_rejection_text(static_cast<PreparedProjectionRejection>(code)), expected[code])
        << "code " << code;
  }
}

// The listing id contains a bar, the separator of the flow id, to show that it goes in unescaped.
// The payload is compared as text because the order of its keys is part of what is promised;
// comparing parsed objects wouldn't pin it down.
TEST(PreparedProjectionRejection, PayloadNamesTheListingTwiceInTheFlowAndKeepsItsKeyOrder) {
  const Json payload =
      prepared_projection_rejected_payload(ListingId::trusted("a|b"), PreparedProjectionRejection::decisions_changed, std::nullopt);
  // Without details the key is still there, with null as its value.
  EXPECT_EQ(payload.dump(),
            R"({"event":"auto-fill-prepared-projection-rejected","listingId":"a|b","workflow":"automation",)"
            R"("flowId":"flow|automation|listing:a|b|source:all-sources|feature:autoFill|listing:a|b",)"
            R"("featureKey":"autoFill","phase":"decision","decision":"rejected","reason":"decisions_changed",)"
            R"("entityKind":"listing","entityId":"a|b","details":null})");

  // Details that are given go in as they are, here with an empty array kept.
  const Json detailed = prepared_projection_rejected_payload(ListingId::trusted("l1"), PreparedProjectionRejection::source_evidence_changed,
                                                             Json{{"changedParts", Json::array()}});
  EXPECT_EQ(detailed["details"], (Json{{"changedParts", Json::array()}}));
}

TEST(PreparedProjectionRejection, IsSentOnlyInDeveloperInstallations) {
  struct Case {
    const char* env;
    std::size_t events;
  };
  // A null `env` stands for a variable that isn't set and counts like "prod": no event. "dev" and
  // "test" send one each.
  for (const Case c : {Case{nullptr, 0}, Case{"prod", 0}, Case{"dev", 1}, Case{"test", 1}}) {
    const kerbonix::testing::ScopedEnvironment env(c.env);
    // A new recorder in each round, so the counts don't add up from one environment to the next.
    kerbonix::testing::RecordingAppHandle app;
    emit_prepared_projection_rejected(app, ListingId::trusted("l1"), PreparedProjectionRejection::listing_updated, std::nullopt);
    const auto events = app.events_named("app-db-write:diagnostic");
    ASSERT_EQ(events.size(), c.events) << (c.env ? c.env : "unset");
    if (c.events == 1) { EXPECT_EQ(events[0].payload["reason"], "listing_updated"); }
  }
}

TEST(PreparedProjectionRejection, AFailingEmitIsIgnored) {
  // In an environment that sends nothing this test would pass without reaching the failing emit,
  // so it has to be one of the sending ones.
  const kerbonix::testing::ScopedEnvironment env("test");
  kerbonix::testing::RecordingAppHandle app;
  app.fail_emits("window gone");
  emit_prepared_projection_rejected(app, ListingId::trusted("l1"), PreparedProjectionRejection::rules_disabled, std::nullopt);
  // Getting here is half of the check: the failure neither throws nor reaches the caller, and no
  // event was recorded.
  EXPECT_TRUE(app.events().empty());
}

// ---- overlay variant authorisation ----

TEST(OverlayVariantAuthorization, OnlyTheCurrentVariantWhileRulesAreOn) {
  struct Case {
    const char* current;
    bool rules_enabled;
    const char* requested;
    bool authorized;
  };
  // Both ids are trimmed before they are compared, so " v1" with a tab behind it matches v1. A
  // blank id is refused even when both sides are equally blank; otherwise a missing variant would
  // authorise a missing request.
  const Case cases[] = {
      {"v1", true, "v1", true},   {"v1", true, " v1\t", true}, {" v1 ", true, "v1", true},
      {"v1", false, "v1", false},  // prepared with rules off: nothing may be written
      {"v1", true, "v2", false},  {"", true, "", false},       {"  ", true, "  ", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(is_overlay_variant_authorized(c.current, c.rules_enabled, c.requested), c.authorized)
        << "'" << c.current << "' " << c.rules_enabled << " '" << c.requested << "'";
  }
}

// ---- plan write signature ----

ApplyFieldChange change(std::string path, std::string value, std::string action = "applied") {
  // Sets the path, value and action and leaves related values, score and source at their defaults,
  // so a test adds just the part it is about.
  ApplyFieldChange c;
  c.field_path = std::move(path);
  c.value = std::move(value);
  c.action = std::move(action);
  return c;
}

TEST(PlanWriteSignature, SpellsChangesThenRankedValuesWithItsSeparators) {
  // Related values are written as name=value pairs in ascending order of their names, so "a" comes
  // before "ebay_condition_id" although it is given second.
  ApplyFieldChange condition = change("condition", "Used");
  condition.related_values = std::map<std::string, std::string>{{"ebay_condition_id", "3000"}, {"a", "1"}};
  const std::vector<ApplyFieldChange> changes = {change("title", "Blue Lamp"), condition};
  const PlanRankedValues ranked = {{"item_specifics.color", {"Blue", "Red"}}, {"genre", {"Rock"}}};
  // Byte 1 separates the parts of a change and byte 2 ends it; byte 3 opens each ranked field,
  // followed by its path and values. The ranked fields come out by path, genre before
  // item_specifics.color. The literals are split after each escape on purpose: a hex escape takes
  // in all hex digits that follow, so \x01 directly before "Blue" would swallow the B.
  EXPECT_EQ(auto_fill_plan_write_signature(changes, ranked),
            std::string("title\x01" "Blue Lamp\x01" "applied\x01\x02") +
                "condition\x01" "Used\x01" "applied\x01" "a=1\x01" "ebay_condition_id=3000\x02" +
                "\x03" "genre\x01" "Rock" + "\x03" "item_specifics.color\x01" "Blue\x01" "Red");
}

TEST(PlanWriteSignature, EqualExactlyWhenTheWritesAreEqual) {
  const std::vector<ApplyFieldChange> base = {change("title", "Lamp"), change("brand", "Acme")};
  const std::string signature = auto_fill_plan_write_signature(base, {});

  // What a write doesn't carry leaves the signature alone.
  std::vector<ApplyFieldChange> other_scores = base;
  // Score and source explain a value but aren't part of the write, so plans that differ in these
  // alone count as the same write.
  other_scores[0].score = 0.9;
  other_scores[0].source = "kerboai";
  EXPECT_EQ(auto_fill_plan_write_signature(other_scores, {}), signature);

  // Anything written moves it, and so does the order of the changes.
  std::vector<ApplyFieldChange> cleared = base;
  cleared[1].action = "cleared";
  std::vector<ApplyFieldChange> swapped = {base[1], base[0]};
  std::vector<ApplyFieldChange> related = base;
  related[0].related_values = std::map<std::string, std::string>{{"k", "v"}};
  // Each variant departs from the base in one respect: an action, the order, or a related value.
  for (const auto& variant : {cleared, swapped, related}) {
    EXPECT_NE(auto_fill_plan_write_signature(variant, {}), signature);
  }
  // Ranked values count even when they hold just the value the title change already writes.
  EXPECT_NE(auto_fill_plan_write_signature(base, {{"title", {"Lamp"}}}), signature);
  // A value moved from one change into the next must not read alike.
  EXPECT_NE(auto_fill_plan_write_signature({{change("a", "b"), change("c", "")}}, {}),
            auto_fill_plan_write_signature({{change("a", ""), change("bc", "")}}, {}));
}

// ---- source evidence change ----

TEST(SourceEvidenceChange, NamesTheExpectedPartsMissingNow) {
  struct Case {
    const char* expected;
    const char* current;
    Json changed_parts;
  };
  // The evidence text is split at the bars and the key of a part is what stands before its colon.
  // Parts are looked up by content, not by position: x:1 moves from second to first place and
  // isn't reported. Parts found in the current text alone, such as k:3, get no entry of their own.
  // In the second case b:2 is gone and b:3 has the same key, so b:3 becomes its current side.
  const Case cases[] = {
      {"a:1|b:2", "a:1|b:2", Json::array()},
      {"a:1|b:2", "a:1|b:3", Json::array({{{"expected", "b:2"}, {"current", "b:3"}}})},
      {"a:1|b:2", "a:1", Json::array({{{"expected", "b:2"}, {"current", nullptr}}})},
      // A part without a colon is all key.
      {"plain|x:1", "x:1|plainer", Json::array({{{"expected", "plain"}, {"current", nullptr}}})},
      // The first current part with the same key is reported.
      {"k:1", "k:2|k:3", Json::array({{{"expected", "k:1"}, {"current", "k:2"}}})},
  };
  // Nothing is recorded under any hash here, so the list of changed sources stays empty whatever
  // the parts say.
  const RecordedSourceSnapshots none;
  for (const Case& c : cases) {
    const Json detail = describe_source_evidence_change(none, c.expected, c.current);
    EXPECT_EQ(detail["changedParts"], c.changed_parts) << c.expected << " -> " << c.current;
    EXPECT_EQ(detail["changedSources"], Json::array());
  }
}

// The digest follows from the revision, 4 giving "m4", so components with the same source and
// revision are equal.
SourceSnapshotComponent component(std::string source_id, std::uint64_t material_revision) {
  SourceSnapshotComponent c;
  c.source_id = std::move(source_id);
  c.material_revision = material_revision;
  c.material_digest = "m" + std::to_string(material_revision);
  return c;
}

TEST(SourceEvidenceChange, ComparesRecordedComponentsPerSourceOnlyWhenBothWereRecorded) {
  RecordedSourceSnapshots recorded;
  // Recorded out of alphabetical order, so that the ascending order of the result can't come from
  // the input. ebay is at revision 4 on both sides, discogs goes from 1 to 2, and wikidata is
  // missing from the newer list.
  recorded.record("evidence-old", {component("ebay", 4), component("discogs", 1), component("wikidata", 1)});
  recorded.record("evidence-new", {component("discogs", 2), component("ebay", 4)});

  const Json detail = describe_source_evidence_change(recorded, "evidence-old", "evidence-new");
  EXPECT_TRUE(detail["expectedComponentsRecorded"]);
  EXPECT_TRUE(detail["currentComponentsRecorded"]);
  // Ascending by source id; an unchanged source is left out, a vanished one
  // has a null side.
  const Json& changed = detail["changedSources"];
  ASSERT_EQ(changed.size(), 2u) << changed.dump();
  EXPECT_EQ(changed[0]["sourceId"], "discogs");
  EXPECT_EQ(changed[0]["expected"]["materialRevision"], 1);
  EXPECT_EQ(changed[0]["current"]["materialRevision"], 2);
  EXPECT_EQ(changed[1]["sourceId"], "wikidata");
  EXPECT_TRUE(changed[1]["current"].is_null());

  // With one side unknown there is nothing to compare. The flag says so and the list stays empty,
  // rather than showing all expected sources as vanished.
  const Json one_sided = describe_source_evidence_change(recorded, "evidence-old", "evidence-unknown");
  EXPECT_TRUE(one_sided["expectedComponentsRecorded"]);
  EXPECT_FALSE(one_sided["currentComponentsRecorded"]);
  EXPECT_EQ(one_sided["changedSources"], Json::array());
}

TEST(SourceEvidenceChange, KeepsOnlyTheMostRecentHashes) {
  RecordedSourceSnapshots recorded;
  recorded.record("oldest", {});
  // Together with "oldest" this records one hash more than fits, so exactly one has to go. That
  // "later-0" is still found shows that no more than the oldest was dropped.
  for (std::size_t i = 0; i < kRecordedSourceSnapshotCapacity; ++i) {
    recorded.record("later-" + std::to_string(i), {});
  }
  EXPECT_FALSE(recorded.find("oldest"));
  EXPECT_TRUE(recorded.find("later-0"));
}

}  // namespace
}  // namespace kerbonix::auto_fill::plan
