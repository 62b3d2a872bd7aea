// The words of a decision contract: statuses, evidence strength, next action
// and the texts stored with each recorded contract.

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "decision_ledger/contract_vocabulary.hpp"
#include "records/text_helpers.hpp"

namespace kerbonix::decision_ledger {
namespace {

TEST(ContractVocabulary, StatusWordsAndScores) {
  struct Case {
    const char* text;
    std::optional<double> final_score;
    std::optional<double> threshold;
    const char* status;
  };
  const Case cases[] = {
      {"  Review Required ", {}, {}, "needs_review"},
      {"ACCEPTED", {}, {}, "auto_applied"},
      {"Blocked", {}, {}, "blocked"},
      {"needs review", {}, {}, "needs_review"},
      {"review not required", {}, {}, "auto_applied"},
      {"pending", 80.0, 70.0, "auto_applied"},
      {"pending", 69.5, 70.0, "needs_review"},
      {"pending", 70.0, 70.0, "auto_applied"},
      {"pending", 80.0, {}, "needs_review"},
      {"", {}, {}, "needs_review"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalize_decision_status(c.text, c.final_score, c.threshold), c.status) << "[" << c.text << "]";
  }
}

// A stored text outranks the score, so " Strong Match " stays strong_match at 10.0. A blank text
// counts as absent and lets the score decide: 75.0 is sufficient_evidence, 74.9 only
// limited_evidence, and zero, a negative score or no score at all gives no_evidence.
TEST(ContractVocabulary, EvidenceStrength) {
  struct Case {
    std::optional<std::string> stored;
    std::optional<double> final_score;
    const char* strength;
  };
  const Case cases[] = {
      {" Strong Match ", 10.0, "strong_match"},  // whatever it says, normalised
      {"  ", 90.0, "strong_evidence"},
      {{}, 75.0, "sufficient_evidence"},
      {{}, 74.9, "limited_evidence"},
      {{}, 0.0, "no_evidence"},
      {{}, -4.0, "no_evidence"},
      {{}, {}, "no_evidence"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(derive_evidence_strength(c.stored, c.final_score), c.strength) << c.stored.value_or("<none>");
  }
}

TEST(ContractVocabulary, NextBestAction) {
  FieldResolutionNextBestAction review = derive_next_best_action("needs_review", "brand", std::nullopt);
  EXPECT_EQ(review.action_code, "review_field");
  EXPECT_EQ(review.label, "Review brand evidence");
  EXPECT_EQ(review.ui_path, "Field Resolution > Diagnostics");
  // A path of blanks must fall back just as an absent one does, while " /x " below is kept and
  // trimmed.
  EXPECT_EQ(derive_next_best_action("needs_review", "brand", std::string("   ")).ui_path,
            "Field Resolution > Diagnostics");

  FieldResolutionNextBestAction blocked = derive_next_best_action("blocked", "Brand", std::string(" /x "));
  EXPECT_EQ(blocked.action_code, "resolve_blocked_field");
  EXPECT_EQ(blocked.label, "Resolve blocked Brand evidence");
  EXPECT_EQ(blocked.ui_path, "/x");
  EXPECT_EQ(derive_next_best_action("auto_applied", "x", std::nullopt).label, "Monitor listing outcome");
  // The status is compared as given.
  EXPECT_EQ(derive_next_best_action("Blocked", "x", std::nullopt).action_code, "review_field");

  // A present but blank text comes back as a present empty string. Only nullopt stays nullopt, so
  // callers must test for both.
  EXPECT_EQ(records::trim_optional_string(std::string("  ")), std::string());
  EXPECT_EQ(records::trim_optional_string(std::nullopt), std::nullopt);
}

TEST(ContractVocabulary, RecordedContractTexts) {
  EXPECT_EQ(contract_field_key("item_specifics.Brand"), "Brand");
  // After trimming, nothing follows the dot, so the text is kept whole instead of giving an empty
  // key.
  EXPECT_EQ(contract_field_key(" meta. "), "meta.");
  EXPECT_EQ(contract_field_key("  "), "unknown_field");
  EXPECT_EQ(contract_field_key("title"), "title");

  EXPECT_EQ(selected_value_or_placeholder("  "), "[empty]");
  // The placeholder loses its brackets when normalised, so a blank selection ends up as the word
  // "empty".
  EXPECT_EQ(normalize_selected_value(selected_value_or_placeholder("  ")), "empty");
  EXPECT_EQ(normalize_selected_value("Blue-Ray DVD"), "blue ray dvd");
  EXPECT_EQ(normalize_selected_value(" ÉÉ "), "ÉÉ");  // no ASCII letters or digits: trimmed only

  // Reasons outrank the field and source. Blank ones are dropped before the first three are taken,
  // which is why "c" still gets in and "d" does not.
  EXPECT_EQ(build_contract_because_summary("title", "", {" ", "a", "", " b ", "c", "d"}), "a; b; c");
  EXPECT_EQ(build_contract_because_summary(" title ", "  ", {}), "Selected value for title.");
  EXPECT_EQ(build_contract_because_summary("item_specifics.Brand", "discogs", {}),
            "Selected value for item_specifics.Brand from discogs.");
  EXPECT_EQ(build_contract_because_summary("", "discogs", {"  "}), "Selected value from discogs.");
  EXPECT_EQ(build_contract_because_summary("", "", {}), "Selected value from decision pipeline.");
}

}  // namespace
}  // namespace kerbonix::decision_ledger
