#include "settings/automation_settings.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "records/decode.hpp"

namespace kerbonix::settings {
namespace {

using auto_fill::model::AutoFillValueSupportMode;

SetAutomationSettingsRequest request(std::string listing_id, std::vector<AutomationSettingWrite> settings) {
  return SetAutomationSettingsRequest{std::move(listing_id), std::move(settings)};
}

// ---- batch validation ----
// The listing ids are exact: the command trims them where it reads the request.

struct BatchCase {
  std::string name;
  SetAutomationSettingsRequest request;
  // Either the message of the first broken rule or the stored entries.
  std::optional<std::string> error;
  std::vector<AutomationSettingWrite> entries;
};

std::vector<BatchCase> batch_cases() {
  return {
      {"pending_listing",
       request("pending-12", {{"ebay_auto_use_enabled", "1"}}),
       "Automation settings batch requires one valid persisted listing scope.",
       {}},
      {"last_used",
       request("last_used", {{"ebay_auto_use_enabled", "1"}}),
       "Automation settings batch requires one valid persisted listing scope.",
       {}},
      {"id_with_colon",
       request("a:b", {{"ebay_auto_use_enabled", "1"}}),
       "Automation settings batch requires one valid persisted listing scope.",
       {}},
      {"empty_id",
       request("", {{"ebay_auto_use_enabled", "1"}}),
       "Automation settings batch requires one valid persisted listing scope.",
       {}},
      {"empty_batch", request("L1", {}), "Automation settings batch must contain at least one setting.", {}},
      {"scopable_but_not_batch_key",
       request("L1", {{"discogs_auto_lookup_from_kerboai", "true"}}),
       "Unsupported listing automation setting key: discogs_auto_lookup_from_kerboai",
       {}},
      {"kerboai_has_no_lookup_mode",
       request("L1", {{" kerboai_auto_lookup_mode ", "true"}}),
       "Unsupported listing automation setting key: kerboai_auto_lookup_mode",
       {}},
      {"unknown_key",
       request("L1", {{"cloud_app_token", "x"}}),
       "Unsupported listing automation setting key: cloud_app_token",
       {}},
      {"duplicate_after_trim",
       request("L1", {{"ebay_auto_use_enabled", "1"}, {" ebay_auto_use_enabled", "0"}}),
       "Automation settings batch contains a duplicate setting key.",
       {}},
      {"boolean_two",
       request("L1", {{"source_panel_auto_use_enabled", "2"}}),
       "Automation settings batch contains an invalid boolean value.",
       {}},
      {"boolean_empty",
       request("L1", {{"bestbuy_auto_score_enabled", ""}}),
       "Automation settings batch contains an invalid boolean value.",
       {}},
      {"support_mode_empty",
       request("L1", {{"auto_fill_value_support_mode", ""}}),
       "Automation settings batch contains an invalid value support mode.",
       {}},
      {"lookup_mode_other",
       request("L1", {{"ebay_auto_lookup_mode", "always"}}),
       "Automation settings batch contains an invalid source Auto search mode.",
       {}},
      {"scope_mode_other",
       request("L1", {{"source_panel_automation_scope_mode", "everything"}}),
       "Automation settings batch contains an invalid source automation scope mode.",
       {}},
      // The first broken rule wins, even after good entries.
      {"bad_value_after_good",
       request("L1", {{"ebay_auto_use_enabled", "yes"}, {"ebay_auto_lookup_mode", "x"}}),
       "Automation settings batch contains an invalid source Auto search mode.",
       {}},
      {"canonical_values",
       request("L1", {{"source_panel_auto_use_enabled", "YES"},
                        {"wikidata_auto_lookup_mode", "INHERIT"},
                        {"source_panel_automation_scope_mode", "All_Sources"},
                        {" auto_fill_value_support_mode", " Matching_Results "},
                        {"kerboai_auto_score_enabled", " off "},
                        {"source_panel_auto_search_enabled", "0"}}),
       std::nullopt,
       {{"source_panel_auto_use_enabled", "true"},
        {"wikidata_auto_lookup_mode", "inherit"},
        {"source_panel_automation_scope_mode", "all_sources"},
        {"auto_fill_value_support_mode", "matching_results"},
        {"kerboai_auto_score_enabled", "false"},
        {"source_panel_auto_search_enabled", "false"}}},
  };
}

class BatchValidation : public ::testing::TestWithParam<BatchCase> {};

TEST_P(BatchValidation, RefusesWithTheRuleOrCanonicalises) {
  const BatchCase& c = GetParam();
  auto batch = normalize_automation_settings_batch(ListingId::trusted(c.request.listing_id), c.request.settings);
  if (c.error) {
    ASSERT_FALSE(batch.has_value());
    EXPECT_EQ(batch.error(), *c.error);
    return;
  }
  ASSERT_TRUE(batch.has_value()) << batch.error();
  EXPECT_EQ(batch->listing_id, "L1");
  ASSERT_EQ(batch->entries.size(), c.entries.size());
  for (std::size_t i = 0; i < c.entries.size(); ++i) {
    EXPECT_EQ(batch->entries[i].key, c.entries[i].key);
    EXPECT_EQ(batch->entries[i].value, c.entries[i].value);
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, BatchValidation, ::testing::ValuesIn(batch_cases()),
                         [](const auto& info) { return info.param.name; });

TEST(BatchValidation, AcceptsEveryPerSourceSwitchAndNoMisspelledSource) {
  for (std::string source : {"kerboai", "discogs", "bestbuy", "wikipedia", "wikidata", "ebay"}) {
    for (std::string suffix : {"_auto_score_enabled", "_auto_use_enabled"}) {
      const std::vector<AutomationSettingWrite> batch = {{source + suffix, "on"}};
      EXPECT_TRUE(normalize_automation_settings_batch(ListingId::trusted("L1"), batch).has_value())
          << source + suffix;
    }
  }
  EXPECT_FALSE(source_automation_global_key("kerbo_ai_auto_use_enabled").has_value());
  EXPECT_FALSE(source_automation_global_key("ebay_auto_use_enabled_x").has_value());
  EXPECT_EQ(source_automation_global_key("wikidata_auto_score_enabled"), "source_panel_auto_score_enabled");
}

// ---- the request decoder ----

struct DecodeCase {
  std::string name;
  std::string json;
  std::optional<std::string> error;  // a substring of the decoder's message
};

class RequestDecoding : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(RequestDecoding, DecodesObjectAndArrayFormsStrictly) {
  const DecodeCase& c = GetParam();
  auto decoded = records::decode<SetAutomationSettingsRequest>(Json::parse(c.json));
  if (c.error) {
    ASSERT_FALSE(decoded.has_value()) << c.json;
    EXPECT_THAT(decoded.error().message, ::testing::HasSubstr(*c.error));
  } else {
    EXPECT_TRUE(decoded.has_value()) << decoded.error();
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RequestDecoding,
    ::testing::ValuesIn(std::vector<DecodeCase>{
        {"empty_settings", R"({"listingId":"L1","settings":[]})", std::nullopt},
        {"unknown_keys_skipped", R"({"listingId":"L1","settings":[],"extra":5})", std::nullopt},
        {"array_form", R"(["L1",[["k","v"],{"key":"a","value":""}]])", std::nullopt},
        {"both_missing_names_listing_id", R"({})", "missing field `listingId`"},
        {"snake_case_listing_id", R"({"listing_id":"L1","settings":[]})", "missing field `listingId`"},
        {"settings_missing", R"({"listingId":"L1"})", "missing field `settings`"},
        {"settings_null", R"({"listingId":"L1","settings":null})", "invalid type: null, expected a sequence"},
        {"listing_id_null", R"({"listingId":null,"settings":[]})", "invalid type: null, expected a string"},
        {"value_number", R"({"listingId":"L1","settings":[{"key":"k","value":75}]})",
         "invalid type: integer `75`, expected a string"},
        {"value_bool", R"({"listingId":"L1","settings":[{"key":"k","value":true}]})", "expected a string"},
        {"value_missing", R"({"listingId":"L1","settings":[{"key":"k"}]})", "missing field `value`"},
        {"write_three_elements", R"({"listingId":"L1","settings":[["k","v","w"]]})",
         "expected fewer elements in array"},
        {"write_one_element", R"({"listingId":"L1","settings":[["k"]]})",
         "expected struct AutomationSettingWrite with 2 elements"},
        {"write_as_string", R"({"listingId":"L1","settings":["k=v"]})", "expected struct AutomationSettingWrite"},
        {"bad_element_after_good", R"({"listingId":"L1","settings":[["a","1"],["b","2"],{"key":"c"}]})",
         "missing field `value`"},
        {"request_three_elements", R"(["L1",[],"x"])", "expected fewer elements in array"},
        {"request_as_string", R"("L1")", "expected struct SetAutomationSettingsRequest"},
    }),
    [](const auto& info) { return info.param.name; });

TEST(RequestDecoding, ArrayWriteReadsKeyThenValue) {
  auto decoded =
      records::decode<SetAutomationSettingsRequest>(Json::parse(R"(["L1",[["ebay_auto_use_enabled","1"]]])"));
  ASSERT_TRUE(decoded.has_value()) << decoded.error();
  EXPECT_EQ(decoded->listing_id, "L1");
  ASSERT_EQ(decoded->settings.size(), 1u);
  EXPECT_EQ(decoded->settings[0].key, "ebay_auto_use_enabled");
  EXPECT_EQ(decoded->settings[0].value, "1");
}

// ---- words and keys ----


TEST(ListingAutomationKey, RecognisesPersistedListingsAndScopableKeysOnly) {
  auto parsed = parse_listing_automation_setting_key(" listing_automation: L1 :auto_fill_extraction ");
  ASSERT_TRUE(parsed.has_value());
  EXPECT_EQ(parsed->listing_id, "L1");
  EXPECT_EQ(parsed->setting_key, "auto_fill_extraction");

  for (std::string key :
       {"listing_automation:pending-1:auto_fill_extraction", "listing_automation: last_used :auto_fill_extraction",
        "listing_automation::auto_fill_extraction", "listing_automation:L1", "listing_automation:L1:cloud_app_token",
        "listing_automation:L1: auto_fill_extraction", "ebay_auto_use_enabled"}) {
    EXPECT_FALSE(parse_listing_automation_setting_key(key).has_value()) << key;
  }
}

TEST(PersistedListingScope, TrimsOrRefuses) {
  EXPECT_EQ(validate_persisted_listing_scope(*ListingId::read("  abc  "))->str(), "abc");
  for (std::string id : {"", "pending-x", "last_used", "a:b"}) {
    auto scope = validate_persisted_listing_scope(*ListingId::read(id));
    ASSERT_FALSE(scope.has_value()) << id;
    EXPECT_EQ(scope.error(), kInvalidPersistedScopeMessage) << id;
  }
}

TEST(SourceIdList, ParsesAliasesOnceInFixedOrder) {
  auto ids = [](std::vector<std::string> texts) { return parse_source_id_list(texts); };
  auto a = ids({" DISCOGS ", "bestbuy", "discogs"});
  ASSERT_TRUE(a.has_value());
  EXPECT_EQ(*a, (std::vector<SourceId>{SourceId::discogs, SourceId::bestbuy}));
  auto b = ids({"ebay", "Best_Buy", "bestbuy", "Kerbo_AI", "wikidata", "wikipedia"});
  ASSERT_TRUE(b.has_value());
  EXPECT_EQ(*b, (std::vector<SourceId>{SourceId::kerboai, SourceId::bestbuy, SourceId::wikipedia, SourceId::wikidata,
                                       SourceId::ebay}));
  // The hyphenated spelling is not one of this list's aliases.
  auto refused = ids({"ebay", " best-buy ", "nope"});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "Unsupported source id: best-buy");
  EXPECT_TRUE(ids({})->empty());
}

// ---- typed reads ----

TEST(ThresholdSetting, ClampsParsesAndDecidesEnabled) {
  struct Case {
    AutomationSettingValues values;
    double default_value;
    bool default_enabled;
    ThresholdSettingValue expected;
  };
  const std::vector<Case> cases = {
      {{{"v", "150"}}, 70, true, {100, 100, true}},
      {{{"v", "-5"}}, 70, true, {0, 0, false}},
      {{{"v", "abc"}}, 70, true, {70, 70, true}},
      {{{"v", "abc"}}, 70, false, {70, 70, true}},  // the key is present
      {{}, 70, false, {70, 0, false}},
      {{{"v", " 55.5 "}, {"e", "no"}}, 70, true, {55.5, 0, false}},
      {{{"v", "inf"}}, 40, true, {40, 40, true}},
      {{{"e", "yes"}}, 0, false, {0, 0, true}},
  };
  for (const auto& c : cases) {
    auto got = read_threshold_setting(c.values, "v", "e", c.default_value, c.default_enabled);
    EXPECT_DOUBLE_EQ(got.value, c.expected.value);
    EXPECT_DOUBLE_EQ(got.effective_value, c.expected.effective_value);
    EXPECT_EQ(got.enabled, c.expected.enabled);
  }
}

TEST(SourceMatchThreshold, TakesTheStricterOfAutoUseAndMatchFilter) {
  EXPECT_EQ(effective_source_match_threshold({}), (SourceMatchThreshold{true, 70}));
  EXPECT_EQ(effective_source_match_threshold({{"source_panel_auto_use_threshold", "60"},
                                              {"source_panel_auto_use_threshold_enabled", "true"},
                                              {"source_panel_match_filter_threshold", "80"},
                                              {"source_panel_match_filter_threshold_enabled", "true"}}),
            (SourceMatchThreshold{true, 80}));
  EXPECT_EQ(effective_source_match_threshold({{"source_panel_auto_use_threshold_enabled", "false"},
                                              {"source_panel_match_filter_threshold", "65"},
                                              {"source_panel_match_filter_threshold_enabled", "1"}}),
            (SourceMatchThreshold{true, 65}));
  EXPECT_EQ(effective_source_match_threshold(
                {{"source_panel_auto_use_threshold", "50"}, {"source_panel_auto_use_threshold_enabled", "off"}}),
            (SourceMatchThreshold{false, 50}));
}

TEST(ValueSupportMode, ModeWinsUnlessAgreeingThenLegacyCountDecides) {
  using M = AutoFillValueSupportMode;
  struct Case {
    std::optional<std::string> mode, legacy;
    M expected;
  };
  const std::vector<Case> cases = {
      {"agreeing_sources", "1", M::one_source},
      {"one_source", "3", M::one_source},
      {std::nullopt, "x", M::agreeing_sources},
      {std::nullopt, std::nullopt, M::agreeing_sources},
      {" THREE_agreeing_sources ", "1", M::three_agreeing_sources},
      {"bogus", "-4", M::one_source},
      {std::nullopt, " 2 ", M::agreeing_sources},
      {std::nullopt, "+7", M::three_agreeing_sources},
      {std::nullopt, "99999999999999999999", M::agreeing_sources},
  };
  for (const auto& c : cases) {
    auto view = [](const std::optional<std::string>& s) {
      return s ? std::optional<std::string_view>(*s) : std::nullopt;
    };
    EXPECT_EQ(effective_value_support_mode(view(c.mode), view(c.legacy)), c.expected)
        << c.mode.value_or("-") << " / " << c.legacy.value_or("-");
  }
  EXPECT_EQ(read_effective_value_support_mode({}), M::agreeing_sources);
  EXPECT_EQ(read_effective_value_support_mode({{"source_result_consensus_min_support", "3"}}),
            M::three_agreeing_sources);
}

TEST(AutomationScope, OnlyAllSourcesTurnsPerSourceOff) {
  EXPECT_TRUE(is_per_source_automation_scope({}));
  EXPECT_TRUE(is_per_source_automation_scope({{"source_panel_automation_scope_mode", "per_source"}}));
  EXPECT_FALSE(is_per_source_automation_scope({{"source_panel_automation_scope_mode", " ALL_sources "}}));
}

}  // namespace
}  // namespace kerbonix::settings
