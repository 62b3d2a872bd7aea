/*
 * Checks the two hashes that stand for a stored source result in the resolution inputs: one over
 * its selection authority and one over its evidence material. Each hash is asked for with a memo
 * key built beforehand from the same inputs, and the memo keeps the results. The tests pin down
 * which differences in the text must change a hash, which must not, and how the memo behaves once
 * it is full.
 */
#include "resolution/inputs/source_hashes.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace kerbonix::resolution::inputs {
namespace {

// Builds the memo key from exactly the arguments that are hashed. A key made from other arguments
// could make the memo return the hash of a different input.
std::uint64_t authority_hash(SignatureHashMemo& memo, std::string_view snapshot, std::optional<std::string> authority,
                             std::int64_t material, std::optional<std::int64_t> based_on) {
  return source_authority_hash(memo, authority_memo_key(snapshot, authority, material, based_on), snapshot, authority,
                               material, based_on);
}

TEST(SourceAuthorityHash, CanonicalTextOfEachKindOfInput) {
  struct Case {
    std::string_view name;
    std::string_view snapshot;
    std::optional<std::string> authority;
    std::string expected;
  };
  // The canonical text has its three members in sorted order, with [] or null where the input has
  // none. Object keys are sorted too, and so are the selections: {"b":1},{"a":...} comes out with
  // the "a" object first. In the last case the unknown member "other" is dropped, while the odd
  // selection 7 stays.
  const std::vector<Case> cases = {
      {"no authority, no selections in the snapshot", R"({"status":"success"})", std::nullopt,
       R"({"selected_evidence":[],"selection":null,"selections":[]})"},
      {"no authority: the snapshot's own selections, sorted", R"({"selections":[{"b":1},{"a":{"z":1,"y":2}}]})",
       std::nullopt, R"({"selected_evidence":[],"selection":null,"selections":[{"a":{"y":2,"z":1}},{"b":1}]})"},
      {"a snapshot that is not JSON", "{oops", std::nullopt, "invalid:{oops"},
      {"an authority that is not JSON", "{}", std::string("not json"), "invalid:not json"},
      {"JSON of another shape keeps its members as they are", "{}",
       std::string(R"({"selection":7,"selected_evidence":[{"result_id":"x"}],"other":1})"),
       R"({"selected_evidence":[{"result_id":"x"}],"selection":7,"selections":[]})"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(canonical_source_authority_json(c.snapshot, c.authority, 1, std::nullopt), c.expected) << c.name;
  }
}

TEST(SourceAuthorityHash, FollowsTheSelectionNotItsSpelling) {
  SignatureHashMemo memo;
  const std::string a = R"({"selections":[{"candidate_id":"r1","reasons":[],"use_origin":"manual"},
                                         {"candidate_id":"r2","reasons":[],"use_origin":"manual"}]})";
  // Holds the same two selections as the text above, but in reverse order and with the members of
  // r2 shuffled. Neither difference may reach the hash.
  const std::string b = R"({"selections":[{"use_origin":"manual","reasons":[],"candidate_id":"r2"},
                                         {"candidate_id":"r1","reasons":[],"use_origin":"manual"}]})";
  const std::string other = R"({"selections":[{"candidate_id":"r3","reasons":[],"use_origin":"manual"}]})";
  EXPECT_EQ(authority_hash(memo, "{}", a, 1, 1), authority_hash(memo, "{}", b, 1, 1));
  EXPECT_NE(authority_hash(memo, "{}", a, 1, 1), authority_hash(memo, "{}", other, 1, 1));
  // Unparsable text is hashed with its raw characters behind a prefix, so two different broken
  // texts still count as different authorities.
  EXPECT_NE(authority_hash(memo, "{}", std::string("bad"), 1, 1), authority_hash(memo, "{}", std::string("bad!"), 1, 1));
}

TEST(SourceAuthorityHash, AutomaticSelectionsCountOnlyOnTheMaterialTheyWereMadeOn) {
  SignatureHashMemo memo;
  // The origin "observed" marks a selection as automatic, unlike the "manual" ones used above. It
  // appears both as the single selection and in the list, since both places have to drop it.
  const std::string authority =
      R"({"selection":{"candidate_id":"r1","reasons":[],"use_origin":"observed"},)"
      R"("selections":[{"candidate_id":"r1","reasons":[],"use_origin":"observed"}]})";
  const std::string none = R"({"selections":[]})";
  // Same text, two material revisions: two memo keys, and the automatic
  // selection drops out where the authority was based on other material.
  EXPECT_NE(authority_memo_key("{}", authority, 1, 1), authority_memo_key("{}", authority, 2, 1));
  EXPECT_NE(authority_hash(memo, "{}", authority, 1, 1), authority_hash(memo, "{}", authority, 2, 1));
  // With material 2 and an authority based on 1, the selection becomes null and the list becomes
  // empty. That is the same canonical text as an authority that never selected anything.
  EXPECT_EQ(authority_hash(memo, "{}", authority, 2, 1), authority_hash(memo, "{}", none, 2, 1));
}

TEST(SourceMaterialHash, CachedAndScoredCopiesOfAResultAreOneMaterial) {
  SignatureHashMemo memo;
  // The two texts differ in status, member order and evidence kind, and the second kind also has
  // padding and capitals. Only the result itself counts as material, so they must share a hash
  // although their memo keys come from different texts.
  const std::string cached = R"({"evidence":[{"result_id":"r1","evidence_kind":"cached_result"}],"status":"idle"})";
  const std::string scored = R"({"status":"success","evidence":[{"evidence_kind":" Scored_Result ","result_id":"r1"}]})";
  const std::string other = R"({"evidence":[{"result_id":"r2","evidence_kind":"cached_result"}]})";
  EXPECT_EQ(source_material_hash(memo, material_memo_key(cached), cached), source_material_hash(memo, material_memo_key(scored), scored));
  EXPECT_NE(source_material_hash(memo, material_memo_key(cached), cached), source_material_hash(memo, material_memo_key(other), other));
}

TEST(SignatureHashMemo, EmptiedWholesaleWhenFull) {
  SignatureHashMemo memo;
  // The counter makes every text distinct, so each pass adds one entry and the loop ends with the
  // memo exactly at capacity, not past it.
  for (std::size_t i = 0; i < kSignatureHashMemoCapacity; ++i) {
    const std::string text = "{\"n\":" + std::to_string(i) + "}";
    (void)source_material_hash(memo, material_memo_key(text), text);
  }
  EXPECT_EQ(signature_hash_memo_size(memo), kSignatureHashMemoCapacity);
  // A key already present never empties it.
  (void)source_material_hash(memo, material_memo_key("{\"n\":0}"), "{\"n\":0}");
  EXPECT_EQ(signature_hash_memo_size(memo), kSignatureHashMemoCapacity);
  (void)source_material_hash(memo, material_memo_key("{\"n\":-1}"), "{\"n\":-1}");
  // The text with -1 was never produced by the loop, so it is a new key arriving at a full memo.
  // All earlier entries go and only this one remains.
  EXPECT_EQ(signature_hash_memo_size(memo), 1u);
}

TEST(SignatureHashMemo, KindsAndRevisionsKeepKeysApart) {
  SignatureHashMemo memo;
  const std::string text = R"({"selection":null})";
  EXPECT_NE(signature_memo_key(SignatureMemoKind::material, text, {}),
            signature_memo_key(SignatureMemoKind::snapshot_authority, text, {}));
  // The same revision value once and twice. The key has to reflect how many revisions there are as
  // well as their values, or these two would collide.
  const std::vector<std::int64_t> one{1}, two{1, 1};
  EXPECT_NE(signature_memo_key(SignatureMemoKind::authority, text, one),
            signature_memo_key(SignatureMemoKind::authority, text, two));
  // The memo hands back what the kind computes: the same text is not the same
  // hash as material and as authority.
  EXPECT_NE(source_material_hash(memo, material_memo_key(text), text), authority_hash(memo, text, std::nullopt, 1, std::nullopt));
}

}  // namespace
}  // namespace kerbonix::resolution::inputs
