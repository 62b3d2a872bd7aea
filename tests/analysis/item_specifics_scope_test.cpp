/*
 * Pins the pure functions behind reusing and merging item specifics answers. The scope is a hash
 * over category, primary analysis and image keys; a stored text is reused only when it carries
 * that same scope and a readable answer. When a new answer is needed, the base to merge into comes
 * from the primary column or else from the source snapshot, and the last group decides whether the
 * outcome differs from what is stored. The tests are mostly tables of cases, with the case name or
 * input printed on failure.
 */
#include "analysis/item_specifics_scope.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "analysis/stored_analysis.hpp"
#include "common/hashing.hpp"
#include "records/encode.hpp"

namespace kerbonix::analysis {
namespace {

namespace sp = sources::pipeline;
using kerboai::PreparedAnalysisImage;

// Keys and paths are kept distinct, so a hash that took in the path by mistake would not match the
// expected bytes.
std::vector<PreparedAnalysisImage> images(std::vector<std::string> keys) {
  std::vector<PreparedAnalysisImage> out;
  for (auto& key : keys) out.push_back({"/tmp/" + key + ".jpg", key});
  return out;
}

TEST(ItemSpecificsScope, FingerprintAndScopeHashTheDocumentedBytes) {
  // This is the well-known SHA-256 test vector for "abc".
  EXPECT_EQ(text_sha256_hex(std::string_view("abc")),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // An absent text stays absent and is not hashed as an empty one.
  EXPECT_EQ(text_sha256_hex(std::optional<std::string>()), std::nullopt);

  const std::string fingerprint(64, 'f');
  // The length must be given, or the string would end at the first zero byte: 31 characters and a
  // zero, then 6 digits and a zero, make 39. The literal is split because "\0" directly followed
  // by "17" would be read as a single octal escape.
  std::string bytes(
      "kerboai-item-specifics-scope-v1\0"
      "176985\0",
      39);
  bytes += fingerprint;
  // Each image adds a zero, "image", a zero and its key: 1 + 5 + 1 + 2 = 9 bytes, 18 for two. The
  // leading zero also closes off the fingerprint.
  bytes += std::string("\0image\0k1\0image\0k2", 18);
  // The blanks around the id are trimmed before hashing, so the expected bytes have none.
  EXPECT_EQ(compute_item_specifics_scope(" 176985 ", fingerprint, images({"k1", "k2"})),
            common::lower_hex(common::sha256_digest(bytes)));
}

TEST(ItemSpecificsScope, DependsOnCategoryPrimaryAndImageOrderButNotOnPaths) {
  const auto base = compute_item_specifics_scope("176985", std::string(64, 'a'), images({"k1", "k2"}));
  EXPECT_EQ(compute_item_specifics_scope("176985  ", std::string(64, 'a'), images({"k1", "k2"})), base);
  auto renamed = images({"k1", "k2"});
  // Only the key identifies an image; where its file lies may change between runs without losing
  // the saved answer.
  renamed[0].path = "/elsewhere/other.jpg";
  EXPECT_EQ(compute_item_specifics_scope("176985", std::string(64, 'a'), renamed), base);

  EXPECT_NE(compute_item_specifics_scope("", std::string(64, 'a'), images({"k1", "k2"})), base);
  // Having no primary analysis is a scope of its own.
  EXPECT_NE(compute_item_specifics_scope("176985", std::nullopt, images({"k1", "k2"})), base);
  EXPECT_NE(compute_item_specifics_scope("176985", std::string(64, 'b'), images({"k1", "k2"})), base);
  // The same two images in another order count as a different request.
  EXPECT_NE(compute_item_specifics_scope("176985", std::string(64, 'a'), images({"k2", "k1"})), base);
}

TEST(ItemSpecificsScope, OnlyAStoredTextOfTheSameScopeWithAReadableAnswerIsReused) {
  const std::string scope(64, 'c');
  const std::string answer = R"({"success":true,"data":{"item_specifics":{"Brand":"Acme"}}})";
  struct Case {
    std::string name;
    std::optional<std::string> stored;
    bool found;
  };
  // The stored text is parsed, so outer white space does no harm, but the scope must match
  // exactly, including case, and must be a string. A text without a scope is never reused, however
  // good its answer is. The last case has the right scope, but its "success" is a string instead
  // of a boolean.
  const std::vector<Case> cases = {
      {"same scope", R"({"request":{},"response":)" + answer + R"(,"scope":")" + scope + R"("})", true},
      {"white space around",
       "\n  "
       R"({"response":)" +
           answer + R"(,"scope":")" + scope + "\"}  ",
       true},
      {"absent", std::nullopt, false},
      {"empty", "", false},
      {"not json", "{", false},
      {"scope in capitals", R"({"response":)" + answer + R"(,"scope":")" + std::string(64, 'C') + R"("})", false},
      {"scope a number", R"({"response":)" + answer + R"(,"scope":1})", false},
      {"no scope (a rerun's text)", R"({"request":{},"response":)" + answer + "}", false},
      {"no response", R"({"scope":")" + scope + R"("})", false},
      {"response not an answer", R"({"response":{"success":"yes"},"scope":")" + scope + R"("})", false},
  };
  for (const auto& c : cases) {
    const auto found = find_saved_item_specifics_answer(c.stored, scope);
    EXPECT_EQ(found.has_value(), c.found) << c.name;
    // The table expects some lookups to find nothing, and those must not be dereferenced.
    if (found) {
      EXPECT_EQ(found->data->item_specifics, Json::parse(R"({"Brand":"Acme"})")) << c.name;
    }
  }
}

// An empty optional means the summary is absent, while Json(nullptr) means it is present and null.
// The status is success in both, so only the summary decides the outcome.
sp::SourceResultSnapshot snapshot_with_summary(std::optional<Json> summary) {
  sp::SourceResultSnapshot snapshot;
  snapshot.status = sp::SourceStatus::success;
  snapshot.summary = std::move(summary);
  return snapshot;
}

TEST(ItemSpecificsBaseAnalysis, PrimaryColumnFirstThenTheSnapshotSummary) {
  const std::string primary = R"({"request":{},"response":{"success":true,"data":{"title":"From column"}}})";
  const Json summary = Json::parse(R"({"success":true,"data":{"title":"From snapshot"}})");
  struct Case {
    std::string name;
    std::optional<std::string> column;
    std::optional<sp::SourceResultSnapshot> snapshot;
    std::optional<std::string> title;  // of the answer
    std::optional<std::string> message;
  };
  // There are three kinds of outcome: an answer, no answer yet, and an error. An unreadable column
  // falls through quietly to the snapshot, but a snapshot that exists without a usable summary is
  // an error. Only when there is neither column nor snapshot is an empty result correct.
  const std::vector<Case> cases = {
      {"column wins", primary, snapshot_with_summary(summary), "From column", std::nullopt},
      {"snapshot when column unreadable", "not json", snapshot_with_summary(summary), "From snapshot", std::nullopt},
      {"nothing at all", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"summary null", "not json", snapshot_with_summary(Json(nullptr)), std::nullopt,
       std::string(kSavedEvidenceIncompleteMessage)},
      {"summary absent", std::nullopt, snapshot_with_summary(std::nullopt), std::nullopt,
       std::string(kSavedEvidenceIncompleteMessage)},
      {"summary not an answer", std::nullopt, snapshot_with_summary(Json::array()), std::nullopt,
       std::string(kUnreadableSavedEvidenceMessage)},
  };
  for (const auto& c : cases) {
    auto base = load_item_specifics_base_analysis(c.column, c.snapshot);
    if (c.message) {
      ASSERT_FALSE(base) << c.name;
      EXPECT_EQ(base.error(), *c.message) << c.name;
      continue;
    }
    ASSERT_TRUE(base) << c.name << ": " << base.error();
    // The result wraps an optional: the outer layer tells success from failure, the inner one
    // whether there was any analysis to start from.
    ASSERT_EQ(base->has_value(), c.title.has_value()) << c.name;
    if (c.title) {
      EXPECT_EQ((*base)->data->title, c.title) << c.name;
    }
  }
}

TEST(ItemSpecificsUnchanged, IgnoresTimeEvidenceSelectionsAndRunButNothingElse) {
  sp::SourceResultSnapshot stored = snapshot_with_summary(Json::parse(R"({"a":1,"b":[1.5,{"x":2}]})"));
  stored.candidates.push_back(sp::SourceCandidate{"title", "title", "Blue Train", 90.0, {"r"}, std::nullopt});
  stored.updated_at = "2026-01-01T00:00:00+00:00";
  const std::string text = R"({"request":{},"response":{},"scope":"s"})";

  // The fresh snapshot differs from the stored one in every field that must be ignored, all at
  // once, so a single comparison covers them.
  sp::SourceResultSnapshot fresh = stored;
  fresh.updated_at = "2026-02-02T00:00:00+00:00";
  fresh.run_id = "run-2";
  fresh.evidence.push_back(sp::SourceEvidenceCandidate{});
  fresh.selection = sp::SourceSelection{};
  fresh.selections.push_back(sp::SourceSelection{});
  // Member order of a JSON value does not matter.
  fresh.summary = Json::parse(R"({"b":[1.5,{"x":2}],"a":1})");
  EXPECT_TRUE(is_item_specifics_material_unchanged(text, text, stored, fresh));

  EXPECT_FALSE(is_item_specifics_material_unchanged(std::nullopt, text, stored, fresh));
  // The raw text is compared byte by byte, so one trailing space is a change, whereas the summary
  // above is compared by value.
  EXPECT_FALSE(is_item_specifics_material_unchanged(text + " ", text, stored, fresh));
  // With no stored text or no stored snapshot there is nothing to be equal to, so the result
  // counts as changed.
  EXPECT_FALSE(is_item_specifics_material_unchanged(text, text, std::nullopt, fresh));

  // Starts from a copy of fresh, which was just shown to compare as unchanged, so any difference
  // comes from the edit alone.
  auto changed = [&](auto edit) {
    sp::SourceResultSnapshot other = fresh;
    edit(other);
    return !is_item_specifics_material_unchanged(text, text, stored, other);
  };
  EXPECT_TRUE(changed([](auto& s) { s.candidates.clear(); }));
  EXPECT_TRUE(changed([](auto& s) { s.status = sp::SourceStatus::failed; }));
  // Turning 1 into 1.0 is the only edit here, and it must count.
  EXPECT_TRUE(changed([](auto& s) { s.summary = Json::parse(R"({"a":1.0,"b":[1.5,{"x":2}]})"); }));
  EXPECT_TRUE(changed([](auto& s) { s.notes.push_back("n"); }));
}

TEST(ItemSpecificsUnchanged, JsonEqualityKeepsIntegersAndFractionsApart) {
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  };
  // The library's own == treats 1 and 1.0 as equal, which is why a separate comparison is needed.
  // Arrays depend on order, objects do not, and a null member is not the same as a missing one.
  const std::vector<Case> cases = {
      {R"({"a":1,"b":2})", R"({"b":2,"a":1})", true},
      {"1", "1.0", false},
      {"-1", "-1", true},
      {"1", "-1", false},
      {"2.5", "2.5", true},
      {"[1,2]", "[2,1]", false},
      {R"({"a":1})", R"({"a":1,"b":null})", false},
      {R"("1")", "1", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json_values_equal(Json::parse(c.a), Json::parse(c.b)), c.equal) << c.a << " vs " << c.b;
  }
}

}  // namespace
}  // namespace kerbonix::analysis
