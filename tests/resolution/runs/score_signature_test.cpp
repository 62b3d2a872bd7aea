// Signatures that group stored panel scores: equal scoring contexts must give
// equal texts whatever order the page sends things in, and every change of the
// context must give a different request signature.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "resolution/runs/score_signature.hpp"

namespace kerbonix::resolution::runs {
namespace {

using resolution::scoring::ResolverPanelCandidateInput;
using resolution::scoring::ResolverPanelComparisonCandidateInput;
using resolution::scoring::ResolverPanelEvidenceCandidateInput;
using resolution::scoring::ResolverPanelLocalInput;

// Holds the hash and signature functions to fixed digests and normal forms first, and then to
// comparisons between whole scoring contexts. A small fixture builds one complete context, signs
// it, and is built anew for each row of two tables: one of changes that must leave the request
// signature alone, one of changes that must move it. The closing tests cover two rules that depend
// on a combination of inputs, namely when stored material counts and when a title counts as blank.
TEST(ScoreHashes, DigestsMatchIndependentlyComputedVectors) {
  // This is the standard SHA-256 test vector. If it holds while a digest below fails, the hashed
  // text has changed and not the hash itself.
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");

  // A literal digest notices a change in how the material is laid out before hashing. Comparing
  // two fresh results would miss it, since both would move together.
  ScoreListingMaterial listing;
  listing.ai_raw_json = R"({"a":1})";
  listing.ebay_results_updated_at = "2026-01-01T00:00:00Z";
  EXPECT_EQ(compute_provider_material_digest(listing),
            "46b921923fcd6e959052d7a27f81365ec507b6cb3938478674a372ecb2f83226");

  // Source trimmed and lower-cased, non-ASCII written as itself, the id left out.
  ResolverPanelCandidateInput candidate{
      .id = "c1", .source = "  DisCogs ", .field_values = {{"title", "X"}, {"artist", "Béla"}}, .source_hint = {}};
  EXPECT_EQ(compute_candidate_content_hash(candidate),
            "16cd90b795673af1c5fb5f23b947bc5a766df0f5af0ded7faff927ad3dc3e88a");
  // Only the id differs from the call above, so two candidates with equal content share one hash
  // whatever the page calls them.
  candidate.id = "other";
  EXPECT_EQ(compute_candidate_content_hash(candidate),
            "16cd90b795673af1c5fb5f23b947bc5a766df0f5af0ded7faff927ad3dc3e88a");
  // A hint that is present but empty must not hash like an absent one. The changed id plays no
  // part, as the previous check has just shown.
  candidate.source_hint = "";
  EXPECT_NE(compute_candidate_content_hash(candidate),
            "16cd90b795673af1c5fb5f23b947bc5a766df0f5af0ded7faff927ad3dc3e88a");
}

// Trims and lower-cases first, then drops a leading source and stage word: "
// Discogs.USED.Release.42 " becomes "discogs.used.release.42" and ends as "release.42".
TEST(ScoreHashes, ComparisonIdentityDropsOnlyAKnownStagePrefix) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Rows that lose nothing show the limits: "seen" is not a stage word, the source part may not be
  // empty or contain a space, and "discogs.used" has no dot after the stage. The last row is
  // lower-cased beyond ASCII, yet its non-ASCII source keeps the prefix in place. Only one prefix
  // goes, so "x.y" survives whole.
  const Case cases[] = {
      {" Discogs.USED.Release.42 ", "release.42"},
      {"bestbuy.scored.", ""},
      {"a_b-1.visible.x", "x"},
      {"kerboai.prepared.x", "x"},
      {"wiki.available.x.y", "x.y"},
      {"discogs.seen.x", "discogs.seen.x"},
      {".used.x", ".used.x"},
      {"dis cogs.used.x", "dis cogs.used.x"},
      {"discogs.used", "discogs.used"},
      {"ÄBC.used.x", "äbc.used.x"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_comparison_identity(c.in), c.out) << c.in;
}

// Both parts are trimmed before the check, so a part made of spaces counts as missing and yields
// no key instead of half of one.
TEST(ScoreHashes, KindIdKeyNeedsBothParts) {
  EXPECT_EQ(build_kind_id_key(" Release ", " 42 "), "release:42");
  EXPECT_EQ(build_kind_id_key(" ", "42"), std::nullopt);
  EXPECT_EQ(build_kind_id_key("release", "  "), std::nullopt);
}

TEST(ScoreHashes, ContentHashIgnoresKeyOrderRepeatsAndSpacing) {
  const auto base = compute_score_content_hash("fp", "", {"b", "a"}, {SourceId::ebay, SourceId::discogs});
  // Keys are trimmed, sorted and freed of repeats, so " a", "b " and "a" come down to the same two
  // keys as the base.
  EXPECT_EQ(base, compute_score_content_hash("fp", "", {" a", "b ", "a"}, {SourceId::discogs, SourceId::ebay}));
  // An empty second argument hashes like the word "none", but a single space does not: that
  // argument is not trimmed.
  EXPECT_EQ(base, compute_score_content_hash("fp", "none", {"a", "b"}, {SourceId::discogs, SourceId::ebay}));
  EXPECT_NE(base, compute_score_content_hash("fp", " ", {"a", "b"}, {SourceId::discogs, SourceId::ebay}));
  EXPECT_NE(base, compute_score_content_hash("fp2", "", {"a", "b"}, {SourceId::discogs, SourceId::ebay}));
  // A blank template key counts as a key of its own here, unlike the blank target keys of the
  // local input, which the signature test below expects to be ignored.
  EXPECT_NE(base, compute_score_content_hash("fp", "", {"a", "b", ""}, {SourceId::discogs, SourceId::ebay}));
  EXPECT_NE(base, compute_score_content_hash("fp", "", {"a", "b"}, {SourceId::discogs}));
  EXPECT_EQ(base.size(), 64u);
}

// Owns the listing and local input that the signature inputs point to, so it must outlive the
// signing call. Tests change the members freely between construction and sign().
struct Context {
  ScoreListingMaterial listing;
  ResolverPanelLocalInput local;
  // When false, sign() passes a null local input, which stands for a request without any page
  // data.
  bool with_local = true;
  ScoreSignatureInputs inputs;

  Context() {
    listing.title = "Blue Train";
    listing.description = "LP";
    listing.item_specifics_json = R"({"Format":"Vinyl"})";
    listing.category_id = "176985";
    listing.ai_raw_json = R"({"t":1})";
    // Two entries, so that a test can swap them and so that changing the score of one leaves the
    // other as it was.
    local.field_provenance["artist"].candidates = std::vector<ResolverPanelEvidenceCandidateInput>{
        {.source = "discogs", .score = 0.9, .value = "Coltrane"},
        {.source = "ebay", .score = 0.5, .value = "John Coltrane"}};
    // Both evidence keys carry a stage prefix, which gives the stage word test something to
    // replace without touching the identity behind it.
    local.source_panel_comparison_candidates = std::vector<ResolverPanelComparisonCandidateInput>{
        {.source = "discogs", .field_values = {{"artist", "Coltrane"}}, .evidence_key = "discogs.used.r1"},
        {.source = "ebay", .field_values = {{"artist", "J C"}}, .evidence_key = "ebay.used.i9"}};
    local.target_category_field_keys = std::vector<std::string>{"artist", "format"};
    inputs.effective_tuning_fingerprint = "eff";
    inputs.stored_tuning_fingerprint = "stored";
    inputs.category_metadata = "{}";
    inputs.template_field_keys = {"artist"};
    inputs.available_sources = {SourceId::discogs, SourceId::ebay};
  }
  // The pointers are set at each call and not in the constructor, so a later change of with_local
  // is seen and a copied Context refers to its own members.
  ScoreRequestSignature sign() {
    inputs.listing = &listing;
    inputs.local_input = with_local ? &local : nullptr;
    return compute_score_request_signature(inputs);
  }
};

TEST(ScoreRequestSignatures, AreStableUnderOrderAndIgnoredMembers) {
  // The temporary Context lives until the end of this statement, so the pointers set in sign()
  // stay valid while the signature is computed.
  const auto base = Context().sign();
  ASSERT_EQ(base.request_signature.rfind("sr3:", 0), 0u);
  // Four characters of prefix and 64 hex digits make 68 in all.
  EXPECT_EQ(base.request_signature.size(), 4u + 64u);

  const std::vector<std::pair<const char*, std::function<void(Context&)>>> same = {
      {"corpus order", [](Context& c) { std::swap((*c.local.source_panel_comparison_candidates)[0],
                                                  (*c.local.source_panel_comparison_candidates)[1]); }},
      {"provenance order", [](Context& c) { auto& list = *c.local.field_provenance["artist"].candidates;
                                            // Each score moves along with its value, so only the
                                            // position in the list changes.
                                            std::swap(list[0], list[1]); }},
      {"identity stage word", [](Context& c) {
         (*c.local.source_panel_comparison_candidates)[0].evidence_key = "discogs.visible.R1"; }},
      {"target keys order and blanks", [](Context& c) {
         // Trimmed, without the blank and the repeat, this list is again artist and format, as in
         // the fixture.
         c.local.target_category_field_keys = std::vector<std::string>{" format", "", "artist", "artist"}; }},
      {"condition selection", [](Context& c) { c.local.listing_condition_selected = true; }},
      {"visible condition sources", [](Context& c) {
         c.local.visible_condition_evidence_sources = std::vector<std::string>{"ebay"}; }},
      {"stored material when the page sends a corpus", [](Context& c) { c.listing.ai_raw_json = "{}"; }},
      {"provenance key spacing", [](Context& c) {
         // The list is copied under the padded key before the plain key is erased. The map again
         // has one entry, whose key trims to "artist".
         c.local.field_provenance[" artist "] = c.local.field_provenance["artist"];
         c.local.field_provenance.erase("artist"); }},
      {"local title repeating the listing's", [](Context& c) { c.local.listing_title = "  Blue Train "; }},
  };
  // A fresh Context for each row keeps changes from adding up, and the streamed name tells which
  // row failed.
  for (const auto& [name, change] : same) {
    Context context;
    change(context);
    EXPECT_EQ(context.sign().request_signature, base.request_signature) << name;
  }
}

TEST(ScoreRequestSignatures, ChangeWithEveryPartOfTheContext) {
  const auto base = Context().sign();
  // Several rows change whether a value is present and not its text: the category id, an evidence
  // key, the corpus and the target keys are removed, and the category name goes from absent to
  // empty. Absent and blank must therefore be told apart in the signed text.
  const std::vector<std::pair<const char*, std::function<void(Context&)>>> changes = {
      {"title", [](Context& c) { c.listing.title = "Giant Steps"; }},
      {"description", [](Context& c) { c.listing.description = "CD"; }},
      {"item specifics", [](Context& c) { c.listing.item_specifics_json = R"({"Format":"CD"})"; }},
      {"category id", [](Context& c) { c.listing.category_id.reset(); }},
      {"category name", [](Context& c) { c.listing.category_name = ""; }},
      {"effective tuning", [](Context& c) { c.inputs.effective_tuning_fingerprint = "eff2"; }},
      {"stored tuning", [](Context& c) { c.inputs.stored_tuning_fingerprint = "stored2"; }},
      {"category metadata", [](Context& c) { c.inputs.category_metadata = "{\"x\":1}"; }},
      {"template keys", [](Context& c) { c.inputs.template_field_keys.push_back("label"); }},
      {"sources", [](Context& c) { c.inputs.available_sources.push_back(SourceId::wikipedia); }},
      {"local title", [](Context& c) { c.local.listing_title = "Soultrane"; }},
      {"evidence key", [](Context& c) {
         (*c.local.source_panel_comparison_candidates)[0].evidence_key = "discogs.used.r2"; }},
      {"absent evidence key", [](Context& c) { (*c.local.source_panel_comparison_candidates)[0].evidence_key.reset(); }},
      {"corpus value", [](Context& c) {
         (*c.local.source_panel_comparison_candidates)[0].field_values["artist"] = "Trane"; }},
      {"no corpus", [](Context& c) { c.local.source_panel_comparison_candidates.reset(); }},
      {"provenance score", [](Context& c) { (*c.local.field_provenance["artist"].candidates)[0].score = 0.8; }},
      {"provenance evidence ref", [](Context& c) {
         (*c.local.field_provenance["artist"].candidates)[0].evidence_ref = "r"; }},
      {"target keys absent", [](Context& c) { c.local.target_category_field_keys.reset(); }},
      {"target marketplace", [](Context& c) { c.local.target_marketplace = "EBAY_US"; }},
      {"no local input", [](Context& c) { c.with_local = false; }},
  };
  for (const auto& [name, change] : changes) {
    Context context;
    change(context);
    EXPECT_NE(context.sign().request_signature, base.request_signature) << name;
  }
  // Configuration changes move the content hash; listing values do not.
  Context moved;
  // One sign() call gives both hashes, but they cover different inputs. This same title change
  // moves the request signature in the table above.
  moved.listing.title = "Giant Steps";
  EXPECT_EQ(moved.sign().content_hash, base.content_hash);
  Context reconfigured;
  reconfigured.inputs.template_field_keys.push_back("label");
  EXPECT_NE(reconfigured.sign().content_hash, base.content_hash);
}

TEST(ScoreRequestSignatures, StoredMaterialCountsOnlyWithoutAPageCorpus) {
  Context plain;
  // Removing the page corpus makes the listing's stored material count; the table of harmless
  // changes shows the same kind of edit ignored while a corpus is there.
  plain.local.source_panel_comparison_candidates.reset();
  // Taken after the corpus is removed, because the removal alone already changes the signature.
  const auto before = plain.sign().request_signature;
  plain.listing.ebay_results_updated_at = "2026-02-02";
  EXPECT_NE(plain.sign().request_signature, before);
}

TEST(ScoreRequestSignatures, AnAutoFillTitleIsNotTheListingsOwn) {
  Context blank;
  // An empty title is the reference: a title recognised as filled in automatically has to sign
  // exactly like it.
  blank.listing.title = "";
  const auto untitled = blank.sign().request_signature;

  Context written;
  // Runs of spaces are collapsed before comparing, so this matches the listing's "Blue Train" and
  // the title is treated as blank.
  written.inputs.auto_fill_title = "Blue   Train";
  EXPECT_EQ(written.sign().request_signature, untitled);

  Context case_differs;
  // Letter case is kept in the comparison, so this does not match and the listing's title still
  // counts.
  case_differs.inputs.auto_fill_title = "blue train";
  EXPECT_NE(case_differs.sign().request_signature, untitled);
}

}  // namespace
}  // namespace kerbonix::resolution::runs
