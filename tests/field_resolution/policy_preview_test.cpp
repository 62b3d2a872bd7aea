// Previewing a policy change: the projection a request yields, the role
// check, the refusal of credential keys, and the preview as read back.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "records/encode.hpp"
#include "resolution/runs/policy_preview.hpp"
#include "resolution/runs/policy_rules.hpp"
#include "policy_fixture.hpp"

namespace kerbonix::resolution::runs {
namespace {

// These tests pass change requests to the preview and check both the returned record and the rows
// it leaves, or read back rows written by hand. The actor's role and id come from the settings
// table, and whatever the request does not project is filled in from the stored value and the
// number of listings. A preview only describes a change, so the setting itself must stay as it
// was.
class PolicyPreview : public testing::PolicyDbTest {
 protected:
  // Adds one template and listings L1 to Ln that point at it. The ids are fixed, so call it once
  // per test, and with n of at least 1, because the recursion yields its first row before it tests
  // the limit.
  void add_listings(int n) {
    db.exec(R"sql(
      INSERT INTO templates (id, name, fields_json, default_settings_json, ai_prompt, ai_schema_json, created_at,
        updated_at, services_json) VALUES ('t1', 'Music', '[]', '{}', '', '{}', 'x', 'x', '[]'))sql");
    db.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(n) +
            ") INSERT INTO listings (id, template_id, status, title, description, price, condition, "
            "item_specifics_json, created_at, updated_at) SELECT 'L' || i, 't1', 'draft', 'x', '', 0, '', '{}', 'x', "
            "'x' FROM n");
  }
};

// With 40 listings the sample is 40, and going from 2 to 3 is a change of 50 percent. The default
// window runs 30 days from the clock, 4 March to 3 April. Of the 40 listings, 4 are projected to
// move and 1 is counted as a risk.
TEST_F(PolicyPreview, AHighImpactChangeProjectsFromTheStoredValueAndTheListingCount) {
  add_listings(40);
  set_setting("resolver_consensus_boost", "2");
  // The value is sent as a number and comes back as the text "3", the form in which settings are
  // stored.
  auto preview = preview_policy_change(pool(), Json::parse(R"({"setting": "resolver_consensus_boost", "value": 3})"));
  ASSERT_TRUE(preview) << preview.error();

  const Json j = serialize_policy_preview(*preview);
  EXPECT_EQ(j["from_value"], "2");
  EXPECT_EQ(j["to_value"], "3");
  EXPECT_EQ(j["requested_by_role"], "power_user");
  EXPECT_EQ(j["requested_by_actor_id"], "local_user");
  EXPECT_EQ(j["sample_size"], 40);
  EXPECT_EQ(j["evaluation_window"], Json::parse(R"({"start_utc": "2026-03-04T05:06:07+00:00",
      "end_utc": "2026-04-03T05:06:07+00:00", "sample_size": 40})"));
  EXPECT_EQ(j["created_at"], "2026-03-04T05:06:07+00:00");
  EXPECT_EQ(j["expected_quality_impact"],
            Json::parse(R"({"precision_delta_pct": 50.0, "recall_delta_pct": 30.0, "confidence_interval_pct": 12.5})"));
  EXPECT_DOUBLE_EQ(j["projection_confidence"].get<double>(), 0.8);
  EXPECT_EQ(j["projected_transitions"], Json::parse(R"({"review_to_auto_apply": 4})"));
  EXPECT_EQ(j["risk_counts"], Json::parse(R"({"auto_apply_regression": 1})"));
  EXPECT_EQ(j["because_summary"], "Review this change before applying it.");
  EXPECT_EQ(j["rollback_available"], true);
  EXPECT_TRUE(j["applied_at"].is_null());
  EXPECT_TRUE(j["rollback_snapshot_id"].is_null());
  // The token must be different from the id, so that knowing which preview it is does not confirm
  // it. Its 36 characters are the length of a UUID written as text.
  EXPECT_NE(j["confirm_token"], j["id"]);
  EXPECT_EQ(j["confirm_token"].get<std::string>().size(), 36u);

  // Member order is the front end's contract.
  std::vector<std::string> keys;
  // These names are not in alphabetical order, so the check holds only while Json keeps members in
  // the order they were added.
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{
                      "id", "policy_change_id", "setting", "from_value", "to_value", "evaluation_window",
                      "projected_transitions", "risk_counts", "expected_quality_impact", "window_start_utc",
                      "window_end_utc", "sample_size", "projection_confidence", "because_summary",
                      "precision_delta_pct", "recall_delta_pct", "confidence_interval_pct", "rollback_snapshot_id",
                      "rollback_available", "created_at", "applied_at", "confirm_token", "requested_by_role",
                      "requested_by_actor_id", "transitions", "risks"}));
  // The preview changes no setting.
  EXPECT_EQ(setting("resolver_consensus_boost"), "2");
}

// The stored role is normalised before it is checked: "Power User" becomes power_user and "ADMIN"
// becomes admin. A near match such as "administrator" gains nothing.
TEST_F(PolicyPreview, OnlyPrivilegedRolesMayPreviewHighImpactChanges) {
  const struct {
    std::string_view stored_role;
    bool allowed;
  } cases[] = {
      {"Power User", true}, {"ADMIN", true}, {"  ", true},  // blank means power user
      {"editor", false},    {"administrator", false}, {"user", false},
  };
  for (const auto& c : cases) {
    set_setting("field_resolution_actor_role", c.stored_role);
    // A role in the request is never believed.
    auto preview = preview_policy_change(
        pool(), Json::parse(R"({"setting": "resolver_similarity_threshold", "value": "0.5", "role": "admin"})"));
    if (c.allowed) {
      ASSERT_TRUE(preview) << c.stored_role << ": " << preview.error();
    } else {
      ASSERT_FALSE(preview) << c.stored_role;
      EXPECT_EQ(preview.error(), kPolicyRoleForbidden);
    }
  }
  // Three of the six roles are allowed, and each of those previews stores one default transition.
  // Both counts would be higher if a refused request left rows behind.
  EXPECT_EQ(count("field_resolution_policy_previews"), 3);
  EXPECT_EQ(count("field_resolution_policy_preview_transitions"), 3);
}

// An unknown role such as editor is recorded as user, which is enough for a setting that is not
// high impact. The sample size is accepted as text and used instead of the listing count; 100
// gives 10 transitions and 3 risks.
TEST_F(PolicyPreview, OtherSettingsArePreviewedUnderAnyRoleWithTheirOwnDefaults) {
  set_setting("field_resolution_actor_role", "editor");
  set_setting("field_resolution_actor_id", "  seller-7 ");
  // A stored value that is not a number allows no percentage, so the precision, recall and
  // interval fields stay empty instead of becoming 0.
  set_setting("auto_fill_extraction", "not a number");
  auto preview = preview_policy_change(
      pool(), Json::parse(R"({"setting": "auto_fill_extraction", "value": "strict", "sample_size": "100"})"));
  ASSERT_TRUE(preview) << preview.error();
  EXPECT_EQ(preview->requested_by_role, "user");
  EXPECT_EQ(preview->requested_by_actor_id, "seller-7");
  EXPECT_EQ(preview->sample_size, 100);
  EXPECT_DOUBLE_EQ(*preview->projection_confidence, 0.7);
  EXPECT_EQ(preview->precision_delta_pct, std::nullopt);
  EXPECT_EQ(preview->recall_delta_pct, std::nullopt);
  EXPECT_EQ(preview->confidence_interval_pct, std::nullopt);
  EXPECT_FALSE(preview->rollback_available);
  EXPECT_EQ(preview->projected_transitions, (std::map<std::string, std::int64_t>{{"auto_fill_extraction_change", 10}}));
  EXPECT_EQ(preview->risk_counts, (std::map<std::string, std::int64_t>{{"policy_change_uncertainty", 3}}));
}

// A preview copies the current value into from_value, so a credential has to be refused before any
// row is written. The key with spaces around it shows that trimming comes before the check.
TEST_F(PolicyPreview, CredentialSettingsAreRefusedAndNothingIsWritten) {
  set_setting("cloud_app_token", "secret-token");
  for (std::string_view key : {"cloud_app_token", " ebay_refresh_token ", "discogs_consumer_secret"}) {
    Json request = {{"setting", key}, {"value", "x"}};
    auto preview = preview_policy_change(pool(), request);
    ASSERT_FALSE(preview) << key;
    EXPECT_EQ(preview.error(), kPolicyCredentialSettingRefused);
  }
  EXPECT_EQ(count("field_resolution_policy_previews"), 0);
}

// Confidence is held between 0 and 1, so 1.7 becomes 1.0 and -0.2 becomes 0.0, while a delta of
// 250 percent is kept. A negative sample size becomes 0. The window start is trimmed but need not
// be a time.
TEST_F(PolicyPreview, RequestValuesAreStoredAsSentButConfidenceIsClamped) {
  auto preview = preview_policy_change(pool(), Json::parse(R"({"changeRequest": {
      "setting": "resolver_field_weights_json", "toValue": "{}", "policyChangeId": "change-9",
      "projection_confidence": 1.7, "precision_delta_pct": 250, "sample_size": -5,
      "window_start": " someday ", "becauseSummary": "Because.",
      "transitions": [{"key": "review_to_auto_apply", "count": 2}, {"key": "review_to_auto_apply", "count": 7},
                      {"key": "  ", "count": 1}]}})"));
  ASSERT_TRUE(preview) << preview.error();
  EXPECT_EQ(preview->policy_change_id, "change-9");
  EXPECT_DOUBLE_EQ(*preview->projection_confidence, 1.0);
  EXPECT_DOUBLE_EQ(*preview->precision_delta_pct, 250.0);
  EXPECT_EQ(preview->sample_size, 0);
  EXPECT_EQ(preview->window_start_utc, "someday");
  EXPECT_EQ(preview->because_summary, "Because.");
  // Two rows of one key: both listed, the later count in the map; a blank key is not stored.
  ASSERT_EQ(preview->transitions.size(), 2u);
  EXPECT_EQ(preview->projected_transitions, (std::map<std::string, std::int64_t>{{"review_to_auto_apply", 7}}));
  // The request names no risks, so the default for a high-impact setting is used; its share of a
  // sample of 0 is 0.
  EXPECT_EQ(preview->risk_counts, (std::map<std::string, std::int64_t>{{"auto_apply_regression", 0}}));

  auto low = preview_policy_change(pool(), Json::parse(R"({"setting": "x", "value": "1", "projectionConfidence": -0.2})"));
  ASSERT_TRUE(low);
  EXPECT_DOUBLE_EQ(*low->projection_confidence, 0.0);
}

// Neither row's setting is high impact, so rollback_available has to come from the stored column:
// unset in p1 and 1 in p2.
TEST_F(PolicyPreview, TheReadBackTrimsTheFromValueAndKnowsAppliedPreviews) {
  add_preview("p1", {{"setting", "'auto_fill_extraction'"}, {"from_value", "'  loose  '"}});
  add_preview("p2", {{"setting", "'auto_fill_extraction'"}, {"from_value", "NULL"}, {"rollback_available", "1"}});
  // The rows go in with the later id and the later code first, so a read in insertion order would
  // put b_risk ahead of a_risk and fail.
  db.exec("INSERT INTO field_resolution_policy_preview_risks (id, preview_id, risk_code, count) VALUES "
          "('r2', 'p1', 'b_risk', 1), ('r1', 'p1', 'a_risk', 2)");
  auto p1 = load_policy_preview(pool(), "p1");
  ASSERT_TRUE(p1 && *p1);
  EXPECT_EQ((*p1)->from_value, "loose");
  EXPECT_FALSE((*p1)->rollback_available);
  ASSERT_EQ((*p1)->risks.size(), 2u);
  EXPECT_EQ((*p1)->risks[0].risk_code, "a_risk");
  EXPECT_TRUE((*p1)->transitions.empty());

  auto p2 = load_policy_preview(pool(), "p2");
  ASSERT_TRUE(p2 && *p2);
  EXPECT_EQ((*p2)->from_value, std::nullopt);
  EXPECT_TRUE((*p2)->rollback_available);
  EXPECT_TRUE(serialize_policy_preview(**p2)["from_value"].is_null());

  // An unknown id is not an error: the load succeeds and holds no preview.
  auto none = load_policy_preview(pool(), "missing");
  ASSERT_TRUE(none);
  EXPECT_FALSE(*none);
}

}  // namespace
}  // namespace kerbonix::resolution::runs
