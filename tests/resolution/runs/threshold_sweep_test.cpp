// The auto-use threshold sweep: which levels it resolves, which evidence each
// level reads, batches and order, and how a failing level ends it.

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "resolution/runs/threshold_sweep.hpp"
#include "resolution/scoring/tuning.hpp"
#include "support/temp_schema_db.hpp"

namespace kerbonix::resolution::runs {
namespace {

// Runs the sweep on a listing in a temporary database but hands it the evidence through injected
// loaders, which record or filter by the thresholds they are given. Tests then compare the levels
// returned with the loads that were made. Automatic use starts switched off and is enabled per
// test, as it decides whether there is more than one level. The last two tests leave the sweep
// aside and check the summary of a split field and a single resolution task.
class ThresholdSweep : public ::testing::Test {
 protected:
  void exec(std::string_view sql) { db.exec(sql); }
  void SetUp() override {
    // No settings are stored here, so a test that does not call enable_auto_use sees the sweep
    // without automatic use.
    exec(R"sql(
      INSERT INTO templates (id, name, fields_json, default_settings_json, ai_prompt, ai_schema_json, created_at,
        updated_at, services_json)
      VALUES ('t1', 'Music', '[{"key":"record_label"}]', '{}', '', '{}', 'x', 'x', '["discogs"]');
      INSERT INTO listings (id, template_id, status, title, description, price, condition, item_specifics_json,
        created_at, updated_at)
      VALUES ('L1', 't1', 'draft', 'Blue Train', 'An LP', 0, '', '{}', 'x', 'x');
    )sql");
  }
  // The 75 is the listing's own threshold. It is no level of any sweep here, so a load at 75 can
  // be recognised as the context's.
  void enable_auto_use() {
    exec(R"sql(INSERT INTO settings (key, value, updated_at) VALUES
        ('source_panel_auto_use_threshold_enabled', 'true', 'x'),
        ('source_panel_auto_use_threshold', '75', 'x'),
        ('discogs_auto_use_enabled', 'true', 'x');)sql");
  }

  // Hands out the same scored entries at any threshold and records what it was asked.
  SourceEvidenceLoader recording_loader(std::vector<double> scores) {
    // The scores are captured by value because the loader outlives this call. The fixture is
    // captured by pointer and must outlive the loader.
    return [this, scores](db::Pool&, std::string_view, std::span<const resolution::provenance::ProposedSourceResult>,
                          const sources::pipeline::SourceAutoUseThresholds& thresholds)
               -> Result<resolution::provenance::ListingSourceEvidence> {
      {
        // Levels of one batch may load at the same time, so the record is guarded. The inner block
        // releases the lock before the evidence is built.
        std::lock_guard guard(lock);
        asked.push_back(thresholds);
      }
      resolution::provenance::ListingSourceEvidence evidence;
      int i = 0;
      for (double score : scores) {
        resolution::scoring::SourceEvidenceEntry e;
        // Even positions belong to discogs and odd ones to ebay. This must come before the next
        // line, which advances the counter: four scores give r0 and r2 to discogs, r1 and r3 to
        // ebay.
        e.source = i % 2 == 0 ? "discogs" : "ebay";
        e.result_id = "r" + std::to_string(i++);
        e.score = score;
        e.fields = {{"record_label", "Blue Note"}};
        evidence.entries.push_back(e);
      }
      // Both families are reported whatever the scores, even when a single score yields a discogs
      // entry only.
      evidence.evidence_sources = {"discogs", "ebay"};
      return evidence;
    };
  }
  LoadedResolutionListing listing() {
    auto loaded = load_resolution_listing(db.pool(), "L1");
    // ASSERT macros cannot be used in a function that returns a value, so a failed load is thrown
    // and ends the test that way.
    if (!loaded) throw std::runtime_error(loaded.error().message);
    return *loaded;
  }
  std::vector<double> asked_levels() {
    std::vector<double> out;
    for (const auto& t : asked) out.push_back(t.source_thresholds.empty() ? -1 : t.source_thresholds.begin()->second);
    return out;
  }

  testing::TempSchemaDb db{"kerbonix-threshold-sweep"};
  std::mutex lock;
  // Holds one entry per load in the order the loads arrived. Within a batch that order is not
  // fixed.
  std::vector<sources::pipeline::SourceAutoUseThresholds> asked;
  const ResolutionTemplate tmpl{"t1", R"([{"key":"record_label"}])"};
};

TEST_F(ThresholdSweep, LevelsWhereTheUsableSetChangesInBatches) {
  enable_auto_use();
  // Three levels with a batch size of 2 need more than one batch, so the ascending order has to
  // hold across batches as well.
  const auto sweep = generate_auto_use_thresholds(db.pool(), listing(), tmpl, {},
                                                  recording_loader({72.4, 72.9, 88, 100}), {.batch_size = 2});
  ASSERT_TRUE(sweep) << sweep.error();
  std::vector<int> levels;
  for (const auto& level : sweep->levels) levels.push_back(level.level);
  // A score is usable up to the whole number at or below it, so the set changes one above that.
  // Both 72.4 and 72.9 drop out at 73 and share a level, 88 drops out at 89, and 100 is still
  // usable at 100 and adds none. Level 0, where everything is usable, comes first.
  EXPECT_EQ(levels, (std::vector<int>{0, 73, 89}));
  EXPECT_EQ(sweep->level_count, 3u);
  EXPECT_EQ(sweep->source_families, (std::set<std::string>{"discogs", "ebay"}));
  for (const auto& level : sweep->levels) {
    // This loader returns all four entries at any threshold, so the count stays 4 even at 89.
    EXPECT_EQ(level.outcome.evidence_entry_count, 4u);
    ASSERT_TRUE(level.outcome.resolution);
  }
  EXPECT_EQ(sweep->field_count, sweep->levels.back().outcome.field_count);
  EXPECT_EQ(sweep->levels.front().outcome.evidence_load_ms, 0u);  // handed in

  // The context's load at the listing's thresholds, the sweep's own at 0, and
  // one per level above 0; level 0 reuses the sweep's evidence.
  ASSERT_EQ(asked.size(), 4u);
  // The first load uses the 75 from the settings, and the next one reads everything at 0 to find
  // out where the levels lie.
  EXPECT_EQ(asked[0].source_thresholds.at("discogs"), 75);
  EXPECT_EQ(asked[1].source_thresholds.at("discogs"), 0);
  // A multiset, because the loads for 73 and 89 may arrive in either order.
  std::multiset<double> level_loads{asked[2].source_thresholds.at("discogs"),
                                    asked[3].source_thresholds.at("discogs")};
  EXPECT_EQ(level_loads, (std::multiset<double>{73, 89}));
  for (const auto& t : asked) {
    for (const auto& [source, value] : t.source_thresholds) {
      EXPECT_EQ(value, t.source_thresholds.begin()->second) << source;  // every source at the level
    }
  }
}

TEST_F(ThresholdSweep, WithoutAutomaticUseOnlyLevelZero) {
  const auto sweep =
      generate_auto_use_thresholds(db.pool(), listing(), tmpl, {}, recording_loader({72.4, 88}), {.batch_size = 4});
  ASSERT_TRUE(sweep) << sweep.error();
  // With automatic use on, 72.4 and 88 would also give levels 73 and 89.
  ASSERT_EQ(sweep->levels.size(), 1u);
  EXPECT_EQ(sweep->levels.front().level, 0);
  // Level 0 loads its own evidence at the unchanged thresholds.
  EXPECT_EQ(asked.size(), 3u);

  // An override without automatic use previews one level even when the
  // listing's own settings turn it on.
  enable_auto_use();
  asked.clear();
  // Only the thresholds are set, and the other members keep their defaults, so this override does
  // not turn automatic use on.
  sources::pipeline::SourceAutoUseThresholds off;
  off.source_thresholds = {{"discogs", 0}};
  const auto previewed = generate_auto_use_thresholds(db.pool(), listing(), tmpl, {}, recording_loader({72.4, 88}),
                                                      {.thresholds_override = off, .batch_size = 4});
  ASSERT_TRUE(previewed) << previewed.error();
  EXPECT_EQ(previewed->levels.size(), 1u);
}

TEST_F(ThresholdSweep, AFailingLevelEndsTheSweepWithItsMessage) {
  enable_auto_use();
  int calls = 0;
  std::mutex calls_lock;
  // Scores 10, 20 and 30 give the levels 0, 11, 21 and 31. A batch size of 8 takes them all at
  // once, so the failing level has others beside it.
  const auto inner = recording_loader({10, 20, 30});
  // Despite its name, this fails only for the load at 21. Loads at other thresholds are passed on
  // and succeed.
  const SourceEvidenceLoader failing_above_zero =
      [&](db::Pool& pool, std::string_view id, std::span<const resolution::provenance::ProposedSourceResult> proposals,
          const sources::pipeline::SourceAutoUseThresholds& thresholds) -> Result<resolution::provenance::ListingSourceEvidence> {
    {
      std::lock_guard guard(calls_lock);
      ++calls;
    }
    // A locked database, say: the sweep's answer must stay worth another attempt.
    if (thresholds.source_thresholds.at("discogs") == 21) return fail(Error(ErrorKind::busy, "level 21 broke", 5));
    return inner(pool, id, proposals, thresholds);
  };
  const auto sweep =
      generate_auto_use_thresholds(db.pool(), listing(), tmpl, {}, failing_above_zero, {.batch_size = 8});
  ASSERT_FALSE(sweep);
  EXPECT_EQ(sweep.error(), "level 21 broke");
  // Kind and code are checked apart from the text, because a caller that decides on another
  // attempt needs them and a message alone would lose them.
  EXPECT_EQ(sweep.error().kind, ErrorKind::busy);
  EXPECT_EQ(sweep.error().code, 5);
}


TEST_F(ThresholdSweep, FieldValuesReachEveryLevelAndEachLevelKeepsItsFieldRows) {
  enable_auto_use();
  // Only the entries at or above the level are usable there.
  const std::vector<double> scores = {72.4, 72.9, 88, 100};
  // One number per load: how many proposed source results came with it.
  std::vector<std::size_t> proposal_counts;
  // Unlike the recording loader, this one leaves out entries below the level, so the counts per
  // level can be checked against real changes in the evidence.
  const SourceEvidenceLoader filtering =
      [&](db::Pool&, std::string_view, std::span<const resolution::provenance::ProposedSourceResult> proposals,
          const sources::pipeline::SourceAutoUseThresholds& thresholds)
      -> Result<resolution::provenance::ListingSourceEvidence> {
    const double level = thresholds.source_thresholds.at("discogs");
    {
      std::lock_guard guard(lock);
      proposal_counts.push_back(proposals.size());
      // Replaces the count just added with 99 if the proposal names the wrong source, so the later
      // search for ones misses it. Both steps are under the same lock, so the last element is
      // still this call's own.
      if (!proposals.empty() && proposals.front().source_id != "discogs") proposal_counts.back() = 99;
    }
    resolution::provenance::ListingSourceEvidence evidence;
    for (std::size_t i = 0; i < scores.size(); ++i) {
      // Skipping keeps the original index, so a score has the same source and id at every level:
      // 100 remains r3 from ebay even when it is the only entry left.
      if (scores[i] < level) continue;
      resolution::scoring::SourceEvidenceEntry e;
      e.source = i % 2 == 0 ? "discogs" : "ebay";
      e.result_id = "r" + std::to_string(i);
      e.score = scores[i];
      e.fields = {{"record_label", "Blue Note"}};
      evidence.entries.push_back(e);
      // A family is listed only while one of its entries is usable, which lets the family count
      // fall as the level rises.
      evidence.evidence_sources.insert(e.source);
    }
    return evidence;
  };
  // Stands for a source result changed by the caller and not yet stored; the sweep hands it to the
  // loader as a proposal.
  settings::ConfidenceSourceResult changed;
  changed.source_id = "discogs";
  changed.updated_at = "2026-01-01T00:00:00.000Z";
  const auto sweep = generate_auto_use_thresholds(db.pool(), listing(), tmpl, {}, filtering,
                                                  {.batch_size = 2, .source_field_values = {changed}});
  ASSERT_TRUE(sweep) << sweep.error();
  // The context's own load, the sweep's load at 0 and the loads of levels 73
  // and 89: all but the first read the changed result.
  ASSERT_EQ(proposal_counts.size(), 4u);
  EXPECT_EQ(proposal_counts.front(), 0u);
  // Counted and not compared by position, since the two level loads can finish in either order.
  EXPECT_EQ(std::count(proposal_counts.begin() + 1, proposal_counts.end(), 1u), 3);

  struct Expect {
    int level;
    std::uint64_t counted;
    std::uint64_t families;
  };
  ASSERT_EQ(sweep->levels.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    // At 0 all four entries count, two from each family. At 73 there remain 88 from discogs and
    // 100 from ebay, so two results and two families. At 89 only 100 from ebay is left.
    const Expect want = std::vector<Expect>{{0, 4, 2}, {73, 2, 2}, {89, 1, 1}}[i];
    const AutoUseThresholdLevel& level = sweep->levels[i];
    EXPECT_EQ(level.cut_off.threshold, want.level);
    EXPECT_EQ(level.cut_off.counted_result_count, want.counted) << want.level;
    // The cut-off must hold one field entry for each resolved field, including those that later
    // get no row.
    ASSERT_EQ(level.cut_off.fields.size(), level.outcome.resolution->fields.size()) << want.level;
    const auto rows = threshold_level_field_rows(level);
    // Found by path, so the test does not depend on the order of the rows.
    const auto label = std::find_if(rows.begin(), rows.end(), [](const resolution::scoring::FieldConfidenceRow& row) {
      return row.field_path == "item_specifics.record_label";
    });
    ASSERT_NE(label, rows.end()) << want.level;
    ASSERT_FALSE(label->values.empty()) << want.level;
    EXPECT_EQ(label->values.front().value, "Blue Note") << want.level;
    // Counts families and not results: the four entries at level 0 all say "Blue Note" but come
    // from two sources, so the count is 2.
    EXPECT_EQ(label->values.front().source_count, want.families) << want.level;
    // The listing does have a description, "An LP", but it must not appear among the field rows at
    // any level.
    EXPECT_TRUE(std::none_of(rows.begin(), rows.end(),
                             [](const resolution::scoring::FieldConfidenceRow& row) { return row.field_path == "description"; }));
  }
}

TEST(ThresholdLevelRows, MultiValuedFieldsAreSummarisedByTheirPieces) {
  FieldResolution field;
  field.key = "genre";
  field.path = "item_specifics.genre";
  RankedFieldCandidate whole;
  whole.source = "discogs";
  whole.value = "Rock, Pop";
  whole.score = 80;
  whole.agreement_status = "single_source";
  field.candidates = {whole};
  // Each piece is a copy of the whole candidate and differs only in its value, so source, score
  // and status stay equal.
  RankedFieldCandidate rock = whole;
  rock.value = "Rock";
  RankedFieldCandidate pop = whole;
  pop.value = "Pop";
  field.split_candidates = std::vector<RankedFieldCandidate>{rock, pop};

  const resolution::scoring::ResolvedFieldAssessments assessed = field_confidence_assessments(field);
  // The assessments are keyed by the field's path and not by its short key "genre".
  EXPECT_EQ(assessed.field_key, "item_specifics.genre");
  // The main list keeps the unsplit "Rock, Pop" as one assessment, while the pieces go into the
  // adjusted list checked below.
  ASSERT_EQ(assessed.assessments.size(), 1u);
  EXPECT_EQ(assessed.assessments.front().status, "single_source");
  ASSERT_TRUE(assessed.adjusted_assessments);
  // The summary takes its values from the adjusted list where there is one, so it shows Rock and
  // Pop and not the joined text.
  const auto row = resolution::scoring::summarize_field_source_counts(assessed);
  ASSERT_TRUE(row);
  std::set<std::string> values;
  for (const auto& value : row->values) values.insert(value.value);
  EXPECT_EQ(values, (std::set<std::string>{"Rock", "Pop"}));
}

TEST_F(ThresholdSweep, ResolutionTaskLoadsEvidenceOnlyWhenNotHandedIn) {
  const auto loader = recording_loader({50});
  // The same inputs serve three runs: evidence absent, evidence handed in, and a load that fails.
  // Absent evidence is what makes the task call the loader.
  ResolutionTaskInputs inputs{.listing = listing().row,
                              .template_row = tmpl,
                              .options = {},
                              .context = {},
                              .evidence = std::nullopt,
                              .template_field_keys = {"record_label"},
                              .proposals = {},
                              .caller_flag = true};
  inputs.context.tuning = resolution::scoring::build_resolver_tuning({});
  const auto loaded = run_resolution_task(db.pool(), inputs, loader);
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(asked.size(), 1u);
  EXPECT_TRUE(loaded->caller_flag);
  EXPECT_EQ(loaded->evidence_entry_count, 1u);
  EXPECT_EQ(loaded->field_count, loaded->resolution->fields.size());

  // Evidence that is present but empty still counts as handed in. The task must not load, and it
  // reports zero entries and no load time.
  inputs.evidence = resolution::provenance::ListingSourceEvidence{};
  inputs.caller_flag = false;
  const auto handed = run_resolution_task(db.pool(), inputs, loader);
  ASSERT_TRUE(handed) << handed.error();
  EXPECT_EQ(asked.size(), 1u);  // not asked again
  // The flag is only carried through to the outcome, which is why it is checked with both values.
  EXPECT_FALSE(handed->caller_flag);
  EXPECT_EQ(handed->evidence_entry_count, 0u);
  EXPECT_EQ(handed->evidence_load_ms, 0u);

  // Taking the evidence away again forces a load, as otherwise the failing loader would not be
  // called.
  inputs.evidence.reset();
  const SourceEvidenceLoader failing = [](db::Pool&, std::string_view, auto, const auto&)
      -> Result<resolution::provenance::ListingSourceEvidence> { return fail(std::string("no evidence")); };
  const auto failed = run_resolution_task(db.pool(), inputs, failing);
  ASSERT_FALSE(failed);
  // The loader's message reaches the caller unchanged, with nothing put in front of it.
  EXPECT_EQ(failed.error(), "no evidence");
}

}  // namespace
}  // namespace kerbonix::resolution::runs
