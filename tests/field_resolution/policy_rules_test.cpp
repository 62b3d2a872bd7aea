// The shared rules of policy changes: which settings and roles are privileged,
// how the front end's change request is read, and the projection defaults.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "resolution/runs/policy_rules.hpp"

namespace kerbonix::resolution::runs {
namespace {

// These tests call the policy rules directly on literal input, with no database. One group covers
// which settings and roles count as privileged, another how a loosely shaped JSON request becomes
// a setting, a value and count lists, and the last the numbers used when a request brings no
// projection. The request parser relies on the lenient value conversions, so their edge cases
// decide what it accepts.
Json parse(std::string_view text) { return Json::parse(text); }

// Resolver keys must match as a whole, ignoring case and outer spaces, so the resolver_ prefix
// alone or an added _extra is not enough. critical_identifier, in contrast, counts anywhere inside
// the key.
TEST(PolicyRules, HighImpactSettingsAreTheResolverKeysAndCriticalIdentifiers) {
  const struct {
    std::string_view key;
    bool high_impact;
  } cases[] = {
      {"resolver_consensus_boost", true},
      {"  Resolver_Similarity_Threshold ", true},
      {"RESOLVER_REQUIRE_IDENTIFIER", true},
      {"resolver_source_weights_json", true},
      {"my_critical_identifier_rule", true},
      {"resolver_scoring_policy_json", false},
      {"resolver_source_field_aliases_json", false},
      {"resolver_consensus_boost_extra", false},
      {"", false},
      {"   ", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_high_impact_policy_setting(c.key), c.high_impact) << c.key;
}

// Case matters here although it does not when a role is normalised. This check expects a role that
// is already in its normal form, so "Admin" fails.
TEST(PolicyRules, PrivilegedRolesAreExactAfterTrimming) {
  const struct {
    std::string_view role;
    bool privileged;
  } cases[] = {
      {"power_user", true}, {" admin ", true}, {"Admin", false},         {"POWER_USER", false},
      {"user", false},      {"", false},       {"administrator", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_privileged_policy_role(c.role), c.privileged) << c.role;
}

TEST(PolicyRules, ActorRolesAreNormalised) {
  EXPECT_EQ(normalize_policy_actor_role(" Power User "), "power_user");
  EXPECT_EQ(normalize_policy_actor_role("ADMIN"), "admin");
  // A missing role becomes user at this level, whereas a preview made with no role stored is
  // recorded as power_user.
  EXPECT_EQ(normalize_policy_actor_role(std::nullopt), "user");
}

TEST(PolicyRules, CredentialKeysAreRecognised) {
  EXPECT_TRUE(is_policy_credential_setting("cloud_app_token"));
  EXPECT_TRUE(is_policy_credential_setting(" ebay_refresh_token "));
  EXPECT_TRUE(is_policy_credential_setting("discogs_consumer_secret"));
  EXPECT_FALSE(is_policy_credential_setting("resolver_consensus_boost"));
}

// Numbers and texts differ for integers: the number 7.5 rounds to 8 and -2.5 to -3, halves going
// away from zero, but the text "7.5" is no integer. Values beyond 64 signed bits give no integer
// instead of wrapping, yet still give text and a real. Booleans give text only, and arrays and
// blanks give nothing.
TEST(PolicyRequest, ValuesConvertLeniently) {
  const struct {
    std::string_view json;
    std::optional<std::string> text;
    std::optional<std::int64_t> integer;
    std::optional<double> real;
  } cases[] = {
      {R"(" 12 ")", "12", 12, 12.0},
      {R"("+7")", "+7", 7, 7.0},
      {R"("7.5")", "7.5", std::nullopt, 7.5},
      {"7.5", "7.5", 8, 7.5},
      {"-2.5", "-2.5", -3, -2.5},
      {"3", "3", 3, 3.0},
      {"true", "true", std::nullopt, std::nullopt},
      {R"("   ")", std::nullopt, std::nullopt, std::nullopt},
      {"null", std::nullopt, std::nullopt, std::nullopt},
      {"[1]", std::nullopt, std::nullopt, std::nullopt},
      {R"("99999999999999999999")", "99999999999999999999", std::nullopt, 1e20},
      {"18446744073709551615", "18446744073709551615", std::nullopt, 18446744073709551615.0},
      {"1e300", "1e+300", std::nullopt, 1e300},
  };
  for (const auto& c : cases) {
    const Json v = parse(c.json);
    EXPECT_EQ(json_value_to_text(v), c.text) << c.json;
    EXPECT_EQ(json_value_to_integer(v), c.integer) << c.json;
    // Comparing doubles exactly works even for 2^64 - 1, because the parsed value and the literal
    // both round to 2^64.
    EXPECT_EQ(json_value_to_real(v), c.real) << c.json;
  }
}

TEST(PolicyRequest, TheFirstPresentMemberDecidesEvenWhenItHoldsNothing) {
  // `setting` is present but null, so `key` is never looked at.
  EXPECT_EQ(parse_policy_change_request(parse(R"({"setting": null, "key": "a", "value": "1"})")).error(),
            decision_ledger::kContractIncomplete);
  // Both value names are present and nextValue wins over value, so the result is "1".
  auto r = parse_policy_change_request(parse(R"({"key": " a ", "nextValue": "1", "value": "2"})"));
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->setting, "a");
  EXPECT_EQ(r->to_value, "1");
}

TEST(PolicyRequest, MissingOrBlankPartsAreIncomplete) {
  for (std::string_view bad : {R"([])", R"("resolver_consensus_boost")", "3", "null",
                               R"({"setting": "a", "value": "  "})", R"({"setting": "a", "value": null})",
                               R"({"setting": "a"})", R"({"value": "1"})"}) {
    auto r = parse_policy_change_request(parse(bad));
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error(), decision_ledger::kContractIncomplete) << bad;
  }
  // A boolean counts as a value and becomes the text "true"; only blank, null or missing values
  // are incomplete.
  auto r = parse_policy_change_request(parse(R"({"setting": "a", "value": true})"));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->to_value, "true");
}

TEST(PolicyRequest, AnInnerChangeRequestIsUsedOnlyWhenTheOuterObjectNamesNoChange) {
  auto inner = parse_policy_change_request(
      parse(R"({"changeRequest": {"setting": "inner", "value": "1"}, "sample_size": 9})"));
  ASSERT_TRUE(inner);
  EXPECT_EQ(inner->setting, "inner");
  // The inner object replaces the outer one completely: the sample_size of 9 next to it is
  // dropped, not merged in.
  EXPECT_EQ(inner->sample_size, std::nullopt);

  auto outer = parse_policy_change_request(
      parse(R"({"setting": "outer", "value": "1", "change_request": {"setting": "inner", "value": "2"}})"));
  ASSERT_TRUE(outer);
  EXPECT_EQ(outer->setting, "outer");

  // change_request wins over changeRequest; a text there leaves the outer object.
  auto snake = parse_policy_change_request(
      parse(R"({"change_request": {"setting": "snake", "value": "1"}, "changeRequest": {"setting": "camel", "value": "1"}})"));
  ASSERT_TRUE(snake);
  EXPECT_EQ(snake->setting, "snake");
  // A text cannot serve as the inner request, so the outer object is read, and that one names no
  // setting.
  EXPECT_FALSE(parse_policy_change_request(parse(R"({"change_request": "x"})")));
}

TEST(PolicyRequest, CountListsFromArraysAndObjects) {
  auto r = parse_policy_change_request(parse(R"({
    "setting": "a", "value": "1",
    "transitions": {"b": 3, "a": "2", "c": "many", " ": 4, "d": -6},
    "projectedRisks": [{"code": "r1", "count": "x"}, {"count": 4}, "loose", {"riskCode": "r2", "value": 2},
                       {"risk_code": "r2", "count": 5}, {"risk_code": null, "code": "skipped"}]
  })"));
  ASSERT_TRUE(r) << r.error();
  // The object form comes out sorted by key. An unreadable count ("many") and a blank key drop
  // their entries, and -6 is raised to 0.
  EXPECT_EQ(r->transitions, (std::vector<PolicyCount>{{"a", 2}, {"b", 3}, {"d", 0}}));
  // The array form keeps its order and its duplicates, and an unreadable count becomes 0 instead
  // of dropping the entry. Items without a code are skipped, and a null risk_code hides the code
  // next to it.
  EXPECT_EQ(r->risks, (std::vector<PolicyCount>{{"r1", 0}, {"r2", 2}, {"r2", 5}}));
}

// The transitions fit a tenth of the sample and the risks three hundredths, both rounded: a sample
// of 5 gives 0.5, so 1, and 0.15, so 0; a sample of 40 gives 4, and 1.2, so 1.
TEST(PolicyDefaults, CountsAreRoundedShares) {
  const struct {
    std::string_view setting;
    std::int64_t sample;
    PolicyCount transition;
    PolicyCount risk;
  } cases[] = {
      {"resolver_consensus_boost", 40, {"review_to_auto_apply", 4}, {"auto_apply_regression", 1}},
      {"resolver_consensus_boost", 5, {"review_to_auto_apply", 1}, {"auto_apply_regression", 0}},
      {"resolver_consensus_boost", 0, {"review_to_auto_apply", 0}, {"auto_apply_regression", 0}},
      {" Auto_Fill_Extraction ", 100, {"auto_fill_extraction_change", 10}, {"policy_change_uncertainty", 3}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(default_policy_transitions(c.setting, c.sample), std::vector<PolicyCount>{c.transition}) << c.sample;
    EXPECT_EQ(default_policy_risks(c.setting, c.sample), std::vector<PolicyCount>{c.risk}) << c.sample;
  }
}

TEST(PolicyDefaults, ChangePercentFromTheStoredValue) {
  EXPECT_EQ(policy_change_percent(std::string("2"), "3"), 50.0);
  // A stored 0 cannot be the divisor; the result of 500 is what dividing by 1 gives.
  EXPECT_EQ(policy_change_percent(std::string(" 0 "), "5"), 500.0);
  // The divisor keeps its sign: rising by 2 from -4 is 2 / -4, which is -50 percent.
  EXPECT_EQ(policy_change_percent(std::string("-4"), "-2"), -50.0);
  // Without a number on both sides there is no percentage, and nullopt keeps that apart from a
  // change of 0.
  EXPECT_EQ(policy_change_percent(std::string("high"), "5"), std::nullopt);
  EXPECT_EQ(policy_change_percent(std::string("2"), "true"), std::nullopt);
  EXPECT_EQ(policy_change_percent(std::nullopt, "5"), std::nullopt);
}

}  // namespace
}  // namespace kerbonix::resolution::runs
