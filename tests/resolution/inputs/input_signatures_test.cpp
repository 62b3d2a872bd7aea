/*
 * Pins the exact texts that sign the inputs of a listing's resolution, so that a changed input can
 * be told from an unchanged one. A SignatureDb holds the rows, sign() turns them into a
 * ResolutionInputSignatures, and the tests compare its members before and after one SQL change.
 * The evidence text is built from the listing and authority texts, so it moves whenever either of
 * them does. The last tests cover selections signed before they are stored, the grading of a
 * stored plan fingerprint against the current one, and the list of scoring keys.
 */
#include "resolution/inputs/input_signatures.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "common/canonical_json.hpp"
#include "records/decode.hpp"
#include "resolution/inputs/signature_db.hpp"

namespace kerbonix::resolution::inputs {
// Readable failures: the texts instead of the bytes.
void PrintTo(const ResolutionInputSignatures& s, std::ostream* os) {
  *os << "{" << s.listing_inputs_signature << " / " << s.assessed_inputs_signature << " / " << s.authority_signature
      << " / " << s.settings_clock << " / " << s.authorities_current << "}";
}

namespace {

using kerbonix::testing::SignatureDb;

// The hash part of a fingerprint over no entries: settings, source material and source authority
// all end in it when their count is 0.
constexpr std::string_view kEmptyHash = "bd60acb658c79e45";  // eight zero bytes

// These literals fix the text format itself. A change in the order of parts, a separator or a
// fallback word breaks them, even when two signatures made by the same code would still agree with
// each other.
TEST(ResolutionInputSignatures, FingerprintVectors) {
  EXPECT_EQ(common::fingerprint_settings({}), "settings:0:bd60acb658c79e45");

  SignatureDb db;
  // No listing row, no settings, no sources: every part takes its fixed text.
  const ResolutionInputSignatures missing = db.sign("nobody");
  // The listing text and the assessed text both begin with this source part, which is why its
  // length serves below as the offset where the assessed part must start.
  const std::string empty_sources = "v15|source:0:source_material:0:" + std::string(kEmptyHash);
  // A listing id has a scope, in which the scope mode reads "per_source": one scoring value.
  EXPECT_TRUE(missing.listing_inputs_signature.starts_with(
      empty_sources + "|listing:missing|template:missing|category_requirements:none|scoring:settings:1:"))
      << missing.listing_inputs_signature;
  // Finding the marker exactly at that offset shows that nothing stands between the source part
  // and the assessed listing part.
  EXPECT_EQ(missing.assessed_inputs_signature.find("|listing_assessed:missing|"), empty_sources.size());
  EXPECT_EQ(missing.authority_signature, "v15|source_authority:0:" + std::string(kEmptyHash));
  // The evidence text is a plain concatenation, which explains why the change table below never
  // moves the listing or authority text without it.
  EXPECT_EQ(missing.evidence_signature, missing.listing_inputs_signature + "|authority:" + missing.authority_signature);
  EXPECT_EQ(missing.settings_clock, "settings:0:|source_clock:");
  // Having no sources at all counts as not current, rather than as trivially current.
  EXPECT_FALSE(missing.authorities_current);

  // An empty id has no listing scope, so not even the scope mode gets a value.
  EXPECT_TRUE(db.sign("").listing_inputs_signature.ends_with("|scoring:settings:0:bd60acb658c79e45"));

  // The listing has a template but no category, so the template part gets a count and hash while
  // the category part keeps its fixed word "none".
  db.exec(R"sql(
    INSERT INTO templates (id, name, fields_json, default_settings_json, ai_prompt, ai_schema_json, created_at,
      updated_at, services_json)
    VALUES ('t1', 'Plain', '[]', '{}', '', '{}', 'x', 'x', '[]');
    INSERT INTO listings (id, template_id, status, title, description, price, condition, item_specifics_json,
      created_at, updated_at)
    VALUES ('L1', 't1', 'draft', 'A', '', 0, '', '{}', 'x', 'x');
  )sql");
  const ResolutionInputSignatures listed = db.sign("L1");
  // The listing text and the assessed text carry different numbers, 20 and 18. The change table
  // below shows description and item specifics reaching the first text and leaving the second
  // alone.
  EXPECT_NE(listed.listing_inputs_signature.find("|listing:20:"), std::string::npos);
  EXPECT_NE(listed.assessed_inputs_signature.find("|listing_assessed:18:"), std::string::npos);
  EXPECT_NE(listed.listing_inputs_signature.find("|template:2:57e1cf3383548e39|category_requirements:none|"),
            std::string::npos);
}

// Signing must depend on content alone: neither a second call nor a different listing id or
// decision id may show in any member.
TEST(ResolutionInputSignatures, EqualInputsGiveEqualTextsWhateverTheListingId) {
  SignatureDb db;
  db.seed_listing();
  const ResolutionInputSignatures first = db.sign("L1");
  EXPECT_EQ(db.sign("L1"), first);
  EXPECT_TRUE(first.authorities_current);
  EXPECT_TRUE(first.listing_inputs_signature.starts_with("v15|source:2:source_material:2:"));
  EXPECT_NE(first.listing_inputs_signature.find("|category_requirements:1:"), std::string::npos);
  // The settings half holds a count and a latest time. The source half holds only a time, here
  // that of an authority row: without the authority table it falls back to 2026-01-03, as a later
  // test shows.
  EXPECT_EQ(first.settings_clock, "settings:4:2026-01-02T00:00:00.000Z|source_clock:2026-01-04T00:00:00.000Z");

  // A copy of everything under another id signs the same.
  db.exec(R"sql(
    INSERT INTO listings (id, template_id, status, title, description, price, condition, item_specifics_json,
      category_id, category_name, created_at, updated_at)
    SELECT 'L2', template_id, status, title, description, price, condition, item_specifics_json, category_id,
      category_name, created_at, updated_at FROM listings WHERE id = 'L1';
    INSERT INTO field_decisions (id, operation_id, listing_id, field_key, field_path, value, source, reasons_json,
      action, actor, workflow_owner, decision_kind, created_at)
    SELECT 'd2', operation_id, 'L2', field_key, field_path, value, source, reasons_json, action, actor,
      workflow_owner, decision_kind, created_at FROM field_decisions WHERE id = 'd1';
    INSERT INTO listing_source_results (listing_id, source_id, status, snapshot_json, updated_at, created_at,
      material_revision)
    SELECT 'L2', source_id, status, snapshot_json, updated_at, created_at, material_revision
    FROM listing_source_results WHERE listing_id = 'L1' ORDER BY source_id DESC;
    INSERT INTO listing_source_selection_authority (listing_id, source_id, authority_json, authority_revision,
      based_on_material_revision, created_at, updated_at)
    SELECT 'L2', source_id, authority_json, authority_revision, based_on_material_revision, created_at, updated_at
    FROM listing_source_selection_authority WHERE listing_id = 'L1';
  )sql");
  // The source results were copied in descending source_id order, so equality here also shows that
  // the order of insertion does not reach the texts.
  EXPECT_EQ(db.sign("L2"), first);
}

// One bit for each member of the signatures, so that a table row can state a set of moved members
// as a single number. The enum is unscoped because the rows combine the values with a plain
// bitwise or.
enum Part : unsigned {
  kListing = 1,
  kAssessed = 2,
  kAuthority = 4,
  kEvidence = 8,
  kClock = 16,
  kCurrent = 32,
};

// Compares member by member and returns the set that differs, 0 when all are equal. A changed
// description, for example, gives kListing | kEvidence, which is 1 + 8 = 9. A member added to the
// signatures needs a line here and a bit above, or its movement goes unnoticed.
unsigned changed_parts(const ResolutionInputSignatures& a, const ResolutionInputSignatures& b) {
  unsigned out = 0;
  if (a.listing_inputs_signature != b.listing_inputs_signature) out |= kListing;
  if (a.assessed_inputs_signature != b.assessed_inputs_signature) out |= kAssessed;
  if (a.authority_signature != b.authority_signature) out |= kAuthority;
  if (a.evidence_signature != b.evidence_signature) out |= kEvidence;
  if (a.settings_clock != b.settings_clock) out |= kClock;
  if (a.authorities_current != b.authorities_current) out |= kCurrent;
  return out;
}

TEST(ResolutionInputSignatures, EachInputMovesItsOwnTexts) {
  struct Case {
    std::string_view name;
    std::string_view change;
    // The exact set expected to move: a member that moves without being listed fails the case just
    // as a listed one that stays put does.
    unsigned moved;
  };
  // What an ordinary input moves. Evidence belongs to the set because it contains the listing
  // text.
  constexpr unsigned kInputs = kListing | kAssessed | kEvidence;
  // Pairs of rows mark the borders. A title from the user moves the assessed text, but one from a
  // system pick of Auto Fill does not, even when the action has stray blanks, the actor is in
  // capitals and the title has a doubled space. A scoring key moves the inputs and not the clock,
  // despite its later time. Another global setting moves only the clock, and one with an old time
  // still does so, through the count going from 4 to 5. Rows that leave updated_at alone show a
  // content change without a clock change.
  const std::vector<Case> cases = {
      {"a listing column", "UPDATE listings SET category_name = 'Vinyl' WHERE id = 'L1'", kInputs},
      {"ebay site id", "UPDATE listings SET ebay_site_id = 3 WHERE id = 'L1'", kInputs},
      {"description", "UPDATE listings SET description = 'Mint' WHERE id = 'L1'", kListing | kEvidence},
      {"item specifics", "UPDATE listings SET item_specifics_json = '{}' WHERE id = 'L1'", kListing | kEvidence},
      {"title written by the user",
       "UPDATE listings SET title = 'Blue Train (Mono)' WHERE id = 'L1';"
       "INSERT INTO field_decisions (id, operation_id, listing_id, field_key, field_path, value, source, "
       "reasons_json, action, actor, created_at) VALUES ('d9', 'op9', 'L1', 'title', 'title', 'Blue Train (Mono)', "
       "'user', '[]', 'applied', 'user', '2026-01-05T00:00:00.000Z')",
       kInputs},
      {"title written by Auto Fill's own pick",
       "UPDATE listings SET title = 'Blue  Train LP' WHERE id = 'L1';"
       "INSERT INTO field_decisions (id, operation_id, listing_id, field_key, field_path, value, source, "
       "reasons_json, action, actor, workflow_owner, decision_kind, created_at) VALUES ('d9', 'op9', 'L1', 'title', "
       "'title', 'Blue Train LP', 'discogs', '[]', ' Applied ', 'SYSTEM', 'auto_fill', 'system_pick', "
       "'2026-01-05T00:00:00.000Z')",
       kListing | kEvidence},
      {"the template's fields", "UPDATE templates SET fields_json = '[\"title\",\"price\"]' WHERE id = 't1'", kInputs},
      {"another template",
       "INSERT INTO templates (id, name, fields_json, default_settings_json, ai_prompt, ai_schema_json, created_at, "
       "updated_at) SELECT 't2', name, '[]', default_settings_json, ai_prompt, ai_schema_json, created_at, updated_at "
       "FROM templates WHERE id = 't1'; UPDATE listings SET template_id = 't2' WHERE id = 'L1'",
       kInputs},
      {"a requirement of the listing's category",
       "UPDATE settings SET value = '{\"a\":2}', updated_at = '2026-02-01T00:00:00.000Z' "
       "WHERE key = 'ebay_category_requirements_v8_EBAY_US_617'",
       kInputs | kClock},
      {"a requirement of a category that only ends in the same digits",
       "UPDATE settings SET value = '{\"b\":2}' WHERE key = 'ebay_category_requirements_v8_EBAY_US_9617'", 0},
      {"a scoring key", "UPDATE settings SET value = '7', updated_at = '2026-03-01' WHERE key = "
                        "'resolver_consensus_boost'",
       kInputs},
      {"a scoring key for this listing",
       "INSERT INTO settings (key, value, updated_at) VALUES "
       "('listing_automation:L1:resolver_similarity_boost', '3', '2026-03-01')",
       kInputs},
      {"another global setting",
       "INSERT INTO settings (key, value, updated_at) VALUES ('auto_fill_max_values_per_field', '8', '2026-01-01')",
       kClock},
      {"another setting saved later", "UPDATE settings SET updated_at = '2026-05-01' WHERE key = 'ui_theme'", kClock},
      {"a listing row of another key",
       "INSERT INTO settings (key, value, updated_at) VALUES ('listing_automation:L1:ui_theme', 'x', '2027-01-01')",
       0},
      {"a source's material",
       "UPDATE listing_source_results SET snapshot_json = "
       "'{\"evidence\":[{\"result_id\":\"r2\",\"field_values\":{\"title\":\"Giant Steps\"}}]}', "
       "updated_at = '2026-06-01' WHERE source_id = 'discogs'",
       kInputs | kClock},
      {"a source's candidates only",
       "UPDATE listing_source_results SET snapshot_json = "
       "'{\"candidates\":[{\"id\":\"x\"}],\"evidence\":[{\"field_values\":{\"title\":\"Blue Train\"},"
       "\"result_id\":\"r1\"}]}' WHERE source_id = 'discogs'",
       0},
      {"a source's selection",
       "UPDATE listing_source_selection_authority SET authority_json = "
       "'{\"selection\":{\"candidate_id\":\"r9\",\"reasons\":[],\"use_origin\":\"manual\"}}', "
       "updated_at = '2026-06-01' WHERE source_id = 'discogs'",
       kAuthority | kEvidence | kClock},
      {"an authority based on older material",
       "UPDATE listing_source_selection_authority SET based_on_material_revision = 0 WHERE source_id = 'kerboai'",
       kAuthority | kEvidence | kCurrent},
  };
  for (const Case& c : cases) {
    // A new database for each row keeps changes from adding up, so every row is measured against
    // the same seeded state.
    SignatureDb db;
    db.seed_listing();
    const ResolutionInputSignatures before = db.sign();
    // Some rows hold two statements, such as a new title and the decision that explains it. Both
    // run before the second signing, so the row measures their joint effect.
    db.exec(c.change);
    const ResolutionInputSignatures after = db.sign();
    EXPECT_EQ(changed_parts(before, after), c.moved) << c.name;
  }
}

// A missing authority table must not make signing fail: the texts are still produced, and only the
// flag tells that nothing can be current.
TEST(ResolutionInputSignatures, OlderDatabasesWithoutAuthorityTableAreNeverCurrent) {
  SignatureDb db;
  db.seed_listing();
  db.exec("DROP TABLE listing_source_selection_authority");
  const ResolutionInputSignatures signatures = db.sign();
  EXPECT_FALSE(signatures.authorities_current);
  // Both sources are still counted, so a source without an authority row keeps its entry in this
  // text.
  EXPECT_TRUE(signatures.authority_signature.starts_with("v15|source_authority:2:"));
  // The source clock drops from 2026-01-04 to 2026-01-03, because the latest time had come from
  // the dropped table and the source results now supply it.
  EXPECT_EQ(signatures.settings_clock, "settings:4:2026-01-02T00:00:00.000Z|source_clock:2026-01-03T00:00:00.000Z");
}

// A snapshot with nothing in it but a manual selection of the given candidate, enough to change a
// source's authority without describing new material.
sources::pipeline::SourceResultSnapshot selecting(std::string candidate_id) {
  sources::pipeline::SourceResultSnapshot snapshot;
  sources::pipeline::SourceSelection selection;
  selection.candidate_id = std::move(candidate_id);
  selection.use_origin = sources::pipeline::SourceSelectionUseOrigin::manual;
  snapshot.selection = std::move(selection);
  return snapshot;
}

TEST(ResolutionInputSignatures, ProposalsSignTheSelectionAboutToBeStored) {
  SignatureDb db;
  db.seed_listing();
  const ResolutionInputSignatures stored = db.sign();
  // Runs the signing with proposals laid over the stored rows of L1. The connection lives until
  // the lambda returns, so db.sign() can be called between two computations without one being held
  // here.
  auto compute = [&](std::vector<ProposedSourceResult> proposals) {
    auto conn = db.pool().acquire();
    return compute_resolution_input_signatures(db.memo(), **conn, "L1", proposals);
  };

  // The blanks around the source id are deliberate: the proposal must still find the stored
  // discogs row. The 2 is the authority revision that the UPDATE below stores.
  auto moved = compute({{" discogs ", selecting("r9"), "2026-09-01", 1, 2, 1}});
  ASSERT_TRUE(moved) << moved.error();
  EXPECT_EQ(changed_parts(stored, *moved), kAuthority | kEvidence | kClock);
  // The same selection once stored signs exactly as the proposal did.
  db.exec(R"sql(UPDATE listing_source_selection_authority SET authority_json =
      '{"selection":{"candidate_id":"r9","reasons":[],"use_origin":"manual"}}', authority_revision = 2,
      updated_at = '2026-09-01' WHERE source_id = 'discogs')sql");
  // This equality lets a caller sign a selection first and store it afterwards without the
  // signature going stale by the storing itself.
  EXPECT_EQ(db.sign(), *moved);

  // No result of this source is stored for the listing, so the proposal is left out altogether:
  // even its late time, 2030-01-01, does not reach the source clock.
  auto unknown = compute({{"ebay", selecting("e1"), "2030-01-01", 1, 5, 1}});
  ASSERT_TRUE(unknown);
  EXPECT_EQ(*unknown, db.sign());

  // The proposal rests on material revision 7, which is not the one stored for kerboai. That is an
  // error and not a signature, since the selection may refer to material that has since been
  // replaced.
  auto raced = compute({{"kerboai", selecting("k1"), "2030-01-01", 7, 2, 7}});
  ASSERT_FALSE(raced);
  EXPECT_EQ(raced.error(),
            "Source-result material changed before proposed Auto Fill preparation for listing L1, source kerboai.");
}

TEST(ResolutionInputSignatures, PlanSnapshotGrades) {
  // Grading looks at the evidence text and the settings clock, so the other members can stay at
  // their defaults.
  ResolutionInputSignatures current;
  current.evidence_signature = "E";
  current.settings_clock = "settings:1:x|source_clock:";
  struct Case {
    std::string_view stored;
    PlanSnapshotSignatureGrade grade;
  };
  // The stored text is split at the first "#". In the row that ends in "#", the evidence part is
  // still "E" and only the clock part differs, so the grade is clocks_moved; a split at the last
  // "#" would give inputs_changed. Without any "#" the whole text is evidence and the clock part
  // is empty.
  const std::vector<Case> cases = {
      {"E#settings:1:x|source_clock:", PlanSnapshotSignatureGrade::fresh},
      {"E#settings:2:x|source_clock:", PlanSnapshotSignatureGrade::clocks_moved},
      {"E", PlanSnapshotSignatureGrade::clocks_moved},
      {"E#settings:1:x|source_clock:#", PlanSnapshotSignatureGrade::clocks_moved},
      {"F#settings:1:x|source_clock:", PlanSnapshotSignatureGrade::inputs_changed},
      {"", PlanSnapshotSignatureGrade::inputs_changed},
  };
  for (const Case& c : cases) EXPECT_EQ(classify_plan_snapshot_signature(c.stored, current), c.grade) << c.stored;
  // The writer must produce what the classifier reads as fresh: this is the text of the first row
  // above.
  EXPECT_EQ(plan_snapshot_signature_text(current), "E#settings:1:x|source_clock:");
}

TEST(ResolutionInputSignatures, ScoringKeysAreTheTwentyEightInByteOrder) {
  const auto keys = resolution_signature_setting_keys();
  ASSERT_EQ(keys.size(), 28u);
  // A sorted check lets equal neighbours pass, so the set on the next line is needed to rule out
  // duplicates. Comparing string views goes byte by byte, independent of locale.
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end()));
  EXPECT_EQ(std::set<std::string_view>(keys.begin(), keys.end()).size(), 28u);
  EXPECT_EQ(keys.front(), "bestbuy_auto_score_enabled");
  EXPECT_EQ(keys.back(), "wikipedia_auto_use_enabled");
}

}  // namespace
}  // namespace kerbonix::resolution::inputs
