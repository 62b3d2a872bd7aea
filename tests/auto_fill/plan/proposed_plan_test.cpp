// The proposed plan's request and readiness: the fixed options with the trace
// id, the refusal of a plan that kept neither its signatures nor its fields,
// and the real planner on proposals against a real database.

#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "auto_fill/plan/bundle.hpp"
#include "auto_fill/plan/plan_state.hpp"
#include "auto_fill/plan/plan_build.hpp"
#include "auto_fill/plan/proposed_plan.hpp"
#include "db/pool_statements.hpp"
#include "auto_fill/inputs/records.hpp"
#include "resolution/inputs/input_signatures.hpp"
#include "resolution/inputs/inputs_state.hpp"
#include "services/app_state.hpp"
#include "support/fixture_sql.hpp"
#include "support/temp_app.hpp"

namespace kerbonix {
namespace {

using auto_fill::plan::ProposedSourceResult;
using resolution::inputs::ResolutionInputSignatures;
using resolution::inputs::ResolvedFieldEntry;

TEST(ProposedPlanRequest, IsADryAutomaticPlanWithABundleAndATraceOfTheListing) {
  // The padded listing id shows that the helper does not trim: the trace id checked below has to
  // begin with " l-1 ", spaces included.
  const auto options = auto_fill::plan::proposed_readiness_options(" l-1 ");
  auto_fill::inputs::ApplyAutoFillValuesOptions expected;
  // The expected options are built from a default object plus the fields set here, so a later
  // change that sets another field in the helper fails the whole-struct comparison.
  expected.dry_run = true;
  expected.only_empty = true;
  expected.trigger_source = "auto";
  expected.plan_when_disabled = true;
  expected.persist_plan_snapshot = false;
  expected.prepare_projection_bundle = true;
  // The trace id ends in a random uuid and cannot be predicted. Copying it from the result makes
  // this one field equal by construction, so its form is checked on its own further down.
  expected.plan_trace_id = options.plan_trace_id;
  EXPECT_EQ(options, expected) << "nothing else is set";

  ASSERT_TRUE(options.plan_trace_id);
  // The listing id exactly as given, then a fresh lower-case v4 uuid.
  static const std::regex form(
      R"(^ l-1 :proposed-auto-use-readiness:)"
      R"([0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$)");
  // regex_match needs the whole string to fit, so text before the listing id or after the uuid
  // would fail too.
  EXPECT_TRUE(std::regex_match(*options.plan_trace_id, form)) << *options.plan_trace_id;
  // The same listing gives a different trace id on a second call, so two preparations of one
  // listing can be told apart.
  EXPECT_NE(auto_fill::plan::proposed_readiness_options(" l-1 ").plan_trace_id, options.plan_trace_id);
}

TEST(ProposedPlanReadiness, KeepsOnlyAPlanThatRetainedWhatItWasComputedAgainst) {
  ResolutionInputSignatures signatures;
  // The same text is passed as the hash in the successful case below, as the real preparation uses
  // the evidence signature for its source snapshot hash.
  signatures.evidence_signature = "v15|source:1";
  ResolvedFieldEntry title;
  title.field_path = "title";
  const std::vector<ResolvedFieldEntry> fields{title};

  // With both parts missing, the error names the signature, which fixes the order of the two
  // checks: signatures first, then resolved fields.
  auto missing_both = auto_fill::plan::readiness_from_plan(std::nullopt, std::nullopt, "h");
  ASSERT_FALSE(missing_both);
  EXPECT_EQ(missing_both.error(), "Proposed Auto Fill preparation did not retain its input signature.");
  // Signatures alone are not enough. An absent field list is an error here and is not turned into
  // an empty list.
  auto missing_fields = auto_fill::plan::readiness_from_plan(signatures, std::nullopt, "h");
  ASSERT_FALSE(missing_fields);
  EXPECT_EQ(missing_fields.error(), "Proposed Auto Fill preparation did not retain resolved fields.");

  // With both parts present the values come through unchanged, and the third argument becomes
  // source_snapshot_hash.
  auto ready = auto_fill::plan::readiness_from_plan(signatures, fields, "v15|source:1");
  ASSERT_TRUE(ready);
  EXPECT_EQ(ready->signatures, signatures);
  EXPECT_EQ(ready->resolved_fields, fields);
  EXPECT_EQ(ready->source_snapshot_hash, "v15|source:1");
}

// Runs the real planner on one listing with one stored discogs result at material revision 3.
// Whether a proposal is accepted depends on naming that same revision.
class ProposedPlanOnProposals : public ::testing::Test {
 protected:
  void SetUp() override {
    exec("INSERT INTO templates (id, name, fields_json, default_settings_json, ai_prompt, ai_schema_json, "
         "services_json, created_at, updated_at) VALUES ('t-1', 'Records', '[{\"key\":\"title\"}]', '{}', '', '{}', "
         "'[\"discogs\"]', 'x', 'x')");
    exec("INSERT INTO listings (id, template_id, status, title, description, price, condition, item_specifics_json, "
         "created_at, updated_at) VALUES ('l-1', 't-1', 'draft', 'A record', '', 0, '', '{}', 'x', 'x')");
    // A successful result with no candidates, evidence or selection is enough here, because the
    // tests look at signatures, revisions and options and not at resolved values. The last two
    // numbers of the insert below are material revision 3 and projection revision 1.
    const Json snapshot{{"status", "success"}, {"summary", nullptr}, {"notes", Json::array()},
                        {"request_context", nullptr}, {"candidates", Json::array()}, {"evidence", Json::array()},
                        {"selection", nullptr}, {"selections", Json::array()}, {"run_id", nullptr},
                        {"updated_at", "2024-01-01T00:00:00+00:00"}};
    exec("INSERT INTO listing_source_results (listing_id, source_id, status, run_id, snapshot_json, updated_at, "
         "created_at, material_revision, projection_revision) VALUES ('l-1', 'discogs', 'success', NULL, " +
         kerbonix::testing::sql_text_literal(snapshot.dump()) + ", '2024-01-01T00:00:00+00:00', 'x', 3, 1)");
  }
  void exec(const std::string& sql) { kerbonix::testing::exec_fixture_sql(*app.state().db, sql); }

  // Builds a proposal that stands in for the stored discogs result. The argument fills both the
  // base and the based-on material revision: 3 matches the stored row, while 2 plays a proposal
  // made before the material changed. The proposed snapshot keeps its default value.
  ProposedSourceResult discogs_proposal(std::int64_t expected_material_revision) {
    ProposedSourceResult proposal;
    proposal.source_id = "discogs";
    proposal.updated_at = "2030-01-01T00:00:00+00:00";
    proposal.base_material_revision = expected_material_revision;
    proposal.authority_revision = 1;
    proposal.based_on_material_revision = expected_material_revision;
    return proposal;
  }

  kerbonix::testing::TempApp app;
};

TEST_F(ProposedPlanOnProposals, SignsAndResolvesTheProposalsAndRefusesAPlanOnTheStoredResults) {
  // Auto Fill is off by default for a new listing: the plan is built anyway.
  auto ready = auto_fill::plan::prepare_proposed_auto_fill_readiness(app.state(), "l-1", {discogs_proposal(3)});
  ASSERT_TRUE(ready) << ready.error();
  auto conn = app.state().db->acquire();
  ASSERT_TRUE(conn);
  // An equal proposal is built again and signed directly through a connection, so the expected
  // signatures do not come from the planner under test.
  const std::vector proposals{discogs_proposal(3)};
  auto expected = resolution::inputs::compute_resolution_input_signatures(resolution::inputs::signature_hash_memo(app.state()), **conn, "l-1",
                                                                     proposals);
  ASSERT_TRUE(expected) << expected.error();
  EXPECT_EQ(ready->signatures, *expected);
  // The snapshot hash is the evidence part of the signatures computed with the proposals, so it
  // describes the proposed results and not the stored ones.
  EXPECT_EQ(ready->source_snapshot_hash, expected->evidence_signature);
  EXPECT_NE(ready->signatures, *resolution::inputs::load_resolution_input_signatures(
                                   resolution::inputs::signature_hash_memo(app.state()), *app.state().db, "l-1"))
      << "the proposal stands in for the stored result";

  // Without proposals the plan runs on the stored results and does not hand back its signatures,
  // so the readiness check refuses it with the message tested above.
  auto stored = auto_fill::plan::prepare_proposed_auto_fill_readiness(app.state(), "l-1", {});
  ASSERT_FALSE(stored);
  EXPECT_EQ(stored.error(), "Proposed Auto Fill preparation did not retain its input signature.");

  // Revision 2 against the stored 3 is refused. The message names the listing and the source, so
  // the caller can see which result moved.
  auto moved = auto_fill::plan::prepare_proposed_auto_fill_readiness(app.state(), "l-1", {discogs_proposal(2)});
  ASSERT_FALSE(moved);
  EXPECT_EQ(moved.error(),
            "Source-result material changed before proposed Auto Fill preparation for listing l-1, source discogs.");

  // For a listing without a row, just the failure is fixed here and not its text.
  auto gone = auto_fill::plan::prepare_proposed_auto_fill_readiness(app.state(), "l-404", {discogs_proposal(3)});
  ASSERT_FALSE(gone);
}

TEST_F(ProposedPlanOnProposals, ThePlanItAsksForIsMarkedProposedAndLeavesNothingBehindForApply) {
  // Auto Fill is off for the listing (the shipped default) and a snapshot is
  // asked for: the proposed path plans anyway and still stores nothing.
  auto options = auto_fill::plan::proposed_readiness_options("l-1");
  // The helper sets this to false. Turning it on shows that the proposals themselves keep the plan
  // from being stored, whatever the option says.
  options.persist_plan_snapshot = true;
  auto built =
      auto_fill::plan::build_auto_fill_plan(app.state(), ListingId::trusted("l-1"), std::vector{discogs_proposal(3)}, options, false);
  ASSERT_TRUE(built) << built.error();
  // The build answers with a variant, and get_if gives null when it holds another alternative than
  // a finished plan.
  auto* plan = std::get_if<auto_fill::plan::AutoFillPlanBuild>(&*built);
  ASSERT_TRUE(plan) << "planned although Auto Fill is off";
  EXPECT_EQ(plan->timings.snapshot_read, "proposed_selection");
  // The zero timings for the check here and the save below go with a plan that neither reads nor
  // writes a stored snapshot.
  EXPECT_EQ(plan->timings.snapshot_check, 0u);
  EXPECT_FALSE(plan->timings.snapshot_hit);
  EXPECT_EQ(plan->timings.resolve_snapshot_save, 0u);
  // The generation stays 0, in line with the empty snapshot table counted below. A plan read from
  // a stored snapshot reports 1 in the batch test.
  EXPECT_EQ(plan->resolution_generation, 0);
  ASSERT_TRUE(plan->timings.plan_trace_id);
  EXPECT_TRUE(plan->timings.plan_trace_id->starts_with("l-1:proposed-auto-use-readiness:"));
  EXPECT_TRUE(plan->signatures && plan->resolved_fields) << "the proposed path keeps what it was computed against";

  auto rows = db::pool_query(*app.state().db, "SELECT COUNT(*) FROM listing_auto_fill_plan_snapshots");
  ASSERT_TRUE(rows);
  EXPECT_EQ((*rows)[0].get_int(0), 0);
  ASSERT_TRUE(plan->prepared_projection_bundle) << "the bundle is prepared";
  // The lookup uses the bundle's own id, the plan's own hash and the right listing, so a miss
  // means the bundle was not put in the cache, and not that a key was wrong.
  EXPECT_FALSE(auto_fill::plan::find_cached_prepared_projection_bundle(
      auto_fill::plan::auto_fill_plan_state(app.state()).bundles, plan->prepared_projection_bundle->bundle_id,
      plan->source_snapshot_hash, "l-1"))
      << "apply must not find a bundle of results that may never be stored";
}

}  // namespace
}  // namespace kerbonix
