// The JSON forms of the Auto Fill records the front end reads: key order, which
// keys are written as null and which are left out, non-finite scores, and the
// nesting of the prepared projection.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "records/encode.hpp"
#include "auto_fill/inputs/records.hpp"

namespace kerbonix::auto_fill::inputs {
namespace {

// Returns the keys in the order the object stores them, not sorted. The key order tests rely on
// this, because the expected lists are not alphabetical.
std::vector<std::string> keys_of(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& [key, value] : object.items()) keys.push_back(key);
  return keys;
}

// Sets the source and nothing else, so the encoded form shows what each unset member turns into.
AutoFillValueProvenance provenance(std::string source) {
  AutoFillValueProvenance p;
  p.source = std::move(source);
  return p;
}

TEST(AutoFillRecordJson, BareRecordsWriteNullsOrLeaveKeysOutAsTheirFormsSay) {
  struct Case {
    const char* name;
    std::string encoded;
    std::string expected;
  };
  // The preview value, the projection row and the hidden value all nest this same text. A change
  // to the provenance form therefore shows up in several cases at once.
  const std::string bare_provenance =
      R"({"source":"kerboai","score":null,"reasons":[],"evidence_ref":null,"evidence_anchors":null,)"
      R"("decision_kind":null,"review_needed":false,"candidates":[]})";
  // Ranked, current and related values and the cap mark are left unset. Their keys have to vanish
  // from the output rather than appear as null or as empty containers.
  AutoFillPreviewValue preview;
  preview.plan_id = "p";
  preview.source_snapshot_hash = "h";
  preview.field_id = "title";
  preview.field_path = "title";
  preview.final_value = "Lamp";
  preview.reason = "backend_auto_fill";
  preview.provenance = provenance("kerboai");
  AutoFillProjectionRow row;
  row.row_id = 1;
  row.field_id = "title";
  row.field_path = "title";
  row.final_value = "Lamp";
  row.reason = "backend_auto_fill";
  row.provenance = provenance("kerboai");
  // The final value is deliberately not set: a hidden value still writes that key, as an empty
  // string.
  AutoFillProjectionHiddenValue hidden;
  hidden.hidden_value_id = 2;
  hidden.field_id = "title";
  hidden.field_path = "title";
  hidden.reason = "auto_fill_preview_hidden_by_setting";
  hidden.provenance = provenance("kerboai");
  // Unlike the preview value, a plan field writes its unset members. The current value becomes an
  // empty string, the blocked reason null and the fillable flag false.
  AutoFillPlanField field;
  field.field_path = "title";
  field.value = "Lamp";
  field.source = "kerboai";
  field.action = "applied";
  field.actor = "system";

  // Two conventions meet in this table. Plan fields, evidence anchors and candidates write unset
  // members as null, whereas a row patch drops them and shrinks to its row id. The rule variant
  // writes null for a missing consensus figure and an empty list for its projection ids. Comparing
  // exact text catches a member that moves from one convention to the other.
  const std::vector<Case> cases = {
      {"provenance", records::encode_text(provenance("kerboai")), bare_provenance},
      {"plan field", records::encode_text(field),
       R"({"field_path":"title","value":"Lamp","source":"kerboai","score":null,"reasons":[],"action":"applied",)"
       R"("actor":"system","evidence_ref":null,"evidence_anchors":null,"decision_kind":null,"candidates":[],)"
       R"("current_value":"","fillable":false,"blocked_reason":null})"},
      {"preview value", records::encode_text(preview),
       R"({"plan_id":"p","source_snapshot_hash":"h","field_id":"title","field_path":"title","final_value":"Lamp",)"
       R"("reason":"backend_auto_fill","provenance":)" + bare_provenance + "}"},
      {"projection row", records::encode_text(row),
       R"({"row_id":1,"field_id":"title","field_path":"title","final_value":"Lamp","reason":"backend_auto_fill",)"
       R"("provenance":)" + bare_provenance + "}"},
      {"hidden value", records::encode_text(hidden),
       R"({"hidden_value_id":2,"field_id":"title","field_path":"title","final_value":"",)"
       R"("reason":"auto_fill_preview_hidden_by_setting","provenance":)" + bare_provenance + "}"},
      {"row patch", records::encode_text(AutoFillProjectionRowPatch{.row_id = 3}), R"({"row_id":3})"},
      {"rule variant",
       records::encode_text(AutoFillProjectionRuleVariant{
           .safety_step = "one_source", .value_support_mode = "one_source", .min_sources = 1}),
       R"({"safety_step":"one_source","value_support_mode":"one_source","min_sources":1,)"
       R"("consensus_min_support":null,"max_values_projection_ids":[]})"},
      {"evidence anchor", records::encode_text(FieldEvidenceAnchor{}),
       R"({"source":null,"pointer":null,"label":null,"snippet":null,"context":null})"},
      {"candidate", records::encode_text(FieldDecisionCandidateInput{.source = "s", .value = "v"}),
       R"({"source":"s","value":"v","score":null,"evidence_strength":null,"reasons":[],"evidence_ref":null,)"
       R"("evidence_anchors":null,"won":null,"support_count":null,"source_result_count":null,"result_id":null})"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.encoded, c.expected) << c.name;
}

TEST(AutoFillRecordJson, ScoresThatAreNotFiniteAreNull) {
  // JSON has no notation for NaN or the infinities, so each must come out as null. Provenance and
  // plan field each hold a score of their own, and both are checked with every such value.
  for (const double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                           -std::numeric_limits<double>::infinity()}) {
    AutoFillValueProvenance p = provenance("s");
    p.score = bad;
    EXPECT_TRUE(records::encode(p).at("score").is_null()) << bad;
    AutoFillPlanField field;
    field.score = bad;
    EXPECT_TRUE(records::encode(field).at("score").is_null()) << bad;
  }
  // A whole number score keeps its decimal part in the text, so 85.0 must not be shortened to 85.
  // The trailing comma in the searched text makes sure the match covers the entire number.
  AutoFillValueProvenance whole = provenance("s");
  whole.score = 85.0;
  EXPECT_NE(records::encode_text(whole).find(R"("score":85.0,)"), std::string::npos);
}

// A filled preview value and provenance: every optional key in its place, the
// formula as a JSON value rather than the text of one.
TEST(AutoFillRecordJson, FilledPreviewValueKeepsItsKeyOrder) {
  // Every optional member is filled, since a key left out would hide its position. Compared with
  // the bare form, ranked values slot in after the final value, and the current and related values
  // between the reason and the provenance.
  AutoFillPreviewValue preview;
  preview.plan_id = "p";
  preview.source_snapshot_hash = "h";
  preview.field_id = "condition";
  preview.field_path = "condition";
  preview.final_value = "Used";
  preview.ranked_values = {"Used"};
  preview.reason = "backend_auto_fill";
  preview.current_value = "New";
  preview.paint_non_empty_reason = "system_cap_adjustment";
  preview.related_values = {{"ebay_condition_id", "3000"}};
  preview.current_related_values = std::map<std::string, std::string>{{"ebay_condition_id", "1000"}};
  preview.provenance = provenance("kerboai");
  preview.provenance.score = 72.5;
  preview.provenance.reasons = {"r"};
  preview.provenance.evidence_ref = "ev";
  preview.provenance.evidence_anchors = std::vector<FieldEvidenceAnchor>{{.source = "kerboai"}};
  preview.provenance.decision_kind = "system_pick";
  preview.provenance.review_needed = true;
  // The formula is held as parsed JSON. It has to be nested as an object, because encoding it as a
  // string would make readers parse it a second time.
  preview.provenance.confidence_formula_json = Json::parse(R"({"b":1,"a":2})");
  preview.provenance.candidates = {{.source = "kerboai", .value = "Used", .won = true}};

  const Json encoded = records::encode(preview);
  EXPECT_EQ(keys_of(encoded),
            (std::vector<std::string>{"plan_id", "source_snapshot_hash", "field_id", "field_path", "final_value",
                                      "ranked_values", "reason", "current_value", "paint_non_empty_reason",
                                      "related_values", "current_related_values", "provenance"}));
  // The formula key sits between the review flag and the candidates. It is the one provenance key
  // that the bare form leaves out instead of writing as null.
  EXPECT_EQ(keys_of(encoded.at("provenance")),
            (std::vector<std::string>{"source", "score", "reasons", "evidence_ref", "evidence_anchors",
                                      "decision_kind", "review_needed", "confidence_formula_json", "candidates"}));
  EXPECT_TRUE(encoded.at("provenance").at("confidence_formula_json").is_object());
  EXPECT_EQ(encoded.at("provenance").at("candidates").at(0).at("won"), true);
}

// Builds the smallest bundle whose references all resolve: the projection "pj" points to row set
// 1, that set lists row 1, and the overlay patches and suppresses the same row. The bundle carries
// the core's id in both forms, so it still names its core when the core itself is left out.
AutoFillPreparedProjectionBundle small_bundle(bool with_core) {
  AutoFillPreparedProjectionBundle bundle;
  bundle.bundle_id = "b";
  bundle.core_id = "c";
  bundle.current_overlay_variant_id = "ov";
  bundle.current_auto_fill_rules_enabled = true;
  bundle.listing_id = "L1";
  bundle.listing_updated_at = "2026-01-01T00:00:00.000Z";
  bundle.source_snapshot_hash = "h";
  if (with_core) {
    AutoFillPreparedProjectionCore core;
    core.core_id = "c";
    AutoFillProjectionRow row;
    row.row_id = 1;
    row.field_id = "title";
    row.field_path = "title";
    row.final_value = "Lamp";
    row.reason = "r";
    row.related_values = std::map<std::string, std::string>{};  // present though empty
    row.provenance = provenance("s");
    core.rows = {row};
    // The repeated row id is intentional. The encoder must write the list as it stands, [1,1],
    // without removing duplicates.
    core.row_sets = {{.row_set_id = 1, .row_ids = {1, 1}}};
    // Here the consensus figure is set, so it is written as 2, where the bare rule variant writes
    // null.
    core.variants = {{.safety_step = "matching_results",
                      .value_support_mode = "matching_results",
                      .min_sources = 2,
                      .consensus_min_support = 2,
                      .max_values_projection_ids = {{.max_values_per_field = 1, .projection_id = "pj", .row_set_id = 1}}}};
    bundle.core = core;
  }
  // Only the current value is patched, so the encoded patch holds the row id and that one key.
  bundle.overlay.row_patches = {{.row_id = 1, .current_value = "Old"}};
  // The variant id equals the bundle's current overlay id, which is how a reader finds the overlay
  // in force. The empty list of hidden value ids must survive as [] inside its row set entry.
  bundle.overlay.variants = {{.overlay_variant_id = "ov",
                              .enable_policy = std::string(kOverlayEnablePolicyCurrent),
                              .allow_custom_item_specifics = false,
                              .suppressed_row_ids = {1},
                              .hidden_values_by_row_set = {{.row_set_id = 1, .hidden_value_ids = {}}}}};
  return bundle;
}

TEST(AutoFillRecordJson, PreparedBundleWithAndWithoutItsCore) {
  // The expected text is cut into pieces so that the core can be taken out of the middle. Head and
  // core each end with their own comma, and the overlay closes the bundle. Joining head and
  // overlay directly then gives valid JSON with no core key, which shows that a missing core is
  // left out and not written as null.
  const std::string head =
      R"({"bundle_id":"b","core_id":"c","current_overlay_variant_id":"ov","current_auto_fill_rules_enabled":true,)"
      R"("listing_id":"L1","listing_updated_at":"2026-01-01T00:00:00.000Z","source_snapshot_hash":"h",)";
  const std::string overlay =
      R"("overlay":{"row_patches":[{"row_id":1,"current_value":"Old"}],"hidden_values":[],)"
      R"("variants":[{"overlay_variant_id":"ov","enable_policy":"current","allow_custom_item_specifics":false,)"
      R"("suppressed_row_ids":[1],"hidden_values_by_row_set":[{"row_set_id":1,"hidden_value_ids":[]}]}]}})";
  const std::string core =
      R"("core":{"core_id":"c","rows":[{"row_id":1,"field_id":"title","field_path":"title","final_value":"Lamp",)"
      R"("reason":"r","related_values":{},"provenance":{"source":"s","score":null,"reasons":[],"evidence_ref":null,)"
      R"("evidence_anchors":null,"decision_kind":null,"review_needed":false,"candidates":[]}}],)"
      R"("row_sets":[{"row_set_id":1,"row_ids":[1,1]}],"variants":[{"safety_step":"matching_results",)"
      R"("value_support_mode":"matching_results","min_sources":2,"consensus_min_support":2,)"
      R"("max_values_projection_ids":[{"max_values_per_field":1,"projection_id":"pj","row_set_id":1}]}]},)";
  EXPECT_EQ(serialize_prepared_projection_bundle(small_bundle(true)), head + core + overlay);
  EXPECT_EQ(serialize_prepared_projection_bundle(small_bundle(false)), head + overlay);
}

TEST(AutoFillRecordJson, EvidenceDiagnosticsAndWriteOutcome) {
  // The totals fit together: of 5 input fields, 1 is collapsed and 1 dropped, which leaves 3 in
  // the output, one of them renamed.
  AutoFillSourceEvidenceDiagnostics diagnostics;
  diagnostics.source_evidence_count = 2;
  diagnostics.input_field_count = 5;
  diagnostics.output_field_count = 3;
  diagnostics.renamed_field_count = 1;
  diagnostics.collapsed_field_count = 1;
  diagnostics.dropped_field_count = 1;
  // The summary's field counts stay at zero although its samples are filled. The expected text
  // shows those zeros, so the encoder copies the counts as stored and does not work them out from
  // the samples or from the totals above.
  AutoFillSourceEvidenceSummary summary;
  summary.source = "discogs";
  summary.source_evidence_count = 2;
  summary.raw_key_sample = {"Label"};
  summary.output_key_sample = {"record_label"};
  summary.renamed_key_sample = {{.from = "Label", .to = "record_label"}};
  summary.dropped_key_sample = {{.key = "x", .reason = "empty_value"}};
  summary.drop_reason_counts = {{.reason = "empty_value", .count = 1}};
  diagnostics.source_summaries = {summary};
  EXPECT_EQ(records::encode_text(diagnostics),
            R"({"source_evidence_count":2,"input_field_count":5,"output_field_count":3,"renamed_field_count":1,)"
            R"("collapsed_field_count":1,"dropped_field_count":1,"source_summaries":[{"source":"discogs",)"
            R"("source_evidence_count":2,"input_field_count":0,"output_field_count":0,"renamed_field_count":0,)"
            R"("collapsed_field_count":0,"dropped_field_count":0,"raw_key_sample":["Label"],)"
            R"("output_key_sample":["record_label"],"renamed_key_sample":[{"from":"Label","to":"record_label"}],)"
            R"("dropped_key_sample":[{"key":"x","reason":"empty_value"}],)"
            R"("drop_reason_counts":[{"reason":"empty_value","count":1}]}]})");

  // The outcome counts are left at their defaults and must still be written as zeros, and the
  // empty list of blocked reasons as []. The reason is written as the name "filled", not as a
  // number.
  AutoFillWriteOutcome outcome;
  outcome.plan_id = "pj";
  outcome.overlay_variant_ids = {"ov"};
  outcome.outcome.reason = AutoFillOutcome::filled;
  EXPECT_EQ(records::encode_text(outcome),
            R"({"plan_id":"pj","overlay_variant_ids":["ov"],"outcome":{"reason":"filled","candidate_field_count":0,)"
            R"("fillable_field_count":0,"applied_field_count":0,"skipped_existing_field_count":0,)"
            R"("removed_unsupported_field_count":0,"blocked_reason_counts":[]}})");
}

TEST(AutoFillRecordJson, PlanResponseNeverWritesNull) {
  // No optional section is set, so the text has to end after the outcome. Plain members are
  // written even when empty: the hash as an empty string and the generation as 0.
  AutoFillPlanResponse bare;
  bare.listing_id = "L1";
  bare.listing_updated_at = "t";
  bare.operation_id = "op";
  bare.plan_id = "op";
  bare.auto_fill_outcome.reason = AutoFillOutcome::rules_disabled;
  EXPECT_EQ(serialize_auto_fill_plan_response(bare),
            R"({"listing_id":"L1","listing_updated_at":"t","operation_id":"op","plan_id":"op",)"
            R"("source_snapshot_hash":"","resolution_generation":0,"auto_fill_outcome":{"reason":"rules_disabled",)"
            R"("candidate_field_count":0,"fillable_field_count":0,"applied_field_count":0,)"
            R"("skipped_existing_field_count":0,"removed_unsupported_field_count":0,"blocked_reason_counts":[]}})");

  // Each optional section gets one default element or object, which is enough to make its key
  // appear. The bundle is used without its core because only the top level keys are compared.
  AutoFillPlanResponse full = bare;
  full.resolution_generation = -3;  // signed
  full.auto_fill_write_outcomes = {AutoFillWriteOutcome{}};
  full.auto_fill_preview_values = {AutoFillPreviewValue{}};
  full.auto_fill_eligibility = {AutoFillPlanField{}};
  full.auto_fill_prepared_projection_bundle = small_bundle(false);
  full.auto_fill_source_evidence_diagnostics = AutoFillSourceEvidenceDiagnostics{};
  full.auto_fill_timings_ms = auto_fill::model::AutoFillPlanTimings{};
  // The text is parsed back so that the keys can be listed. Parsing keeps their order, so the
  // comparison still checks the order in which they were written.
  const Json encoded = Json::parse(serialize_auto_fill_plan_response(full));
  EXPECT_EQ(keys_of(encoded),
            (std::vector<std::string>{"listing_id", "listing_updated_at", "operation_id", "plan_id",
                                      "source_snapshot_hash", "resolution_generation", "auto_fill_outcome",
                                      "auto_fill_write_outcomes", "auto_fill_preview_values", "auto_fill_eligibility",
                                      "auto_fill_prepared_projection_bundle", "auto_fill_source_evidence_diagnostics",
                                      "auto_fill_timings_ms"}));
  EXPECT_EQ(encoded.at("resolution_generation"), -3);
}

// Timings of a plan without a bundle still carry every projection key.
TEST(AutoFillRecordJson, TimingsWithoutABundleKeepTheProjectionKeys) {
  // A missing outcome is left out, but flags and counters are written as false and 0, so a reader
  // can look them up without first testing for a bundle.
  const Json timings = records::encode(auto_fill::model::AutoFillPlanTimings{});
  EXPECT_FALSE(timings.contains("projection_core_outcome"));
  EXPECT_EQ(timings.at("projection_core_delivered"), false);
  EXPECT_EQ(timings.at("projection_bundle_build"), 0);
  EXPECT_EQ(timings.at("projection_overlay_patch_count"), 0);
  EXPECT_EQ(timings.at("plan_multi_ranked_change_count"), 0);
  EXPECT_EQ(timings.at("gates_user_blocks_cache_lookup"), 0);
  // The generation belongs to the plan response itself and must not be repeated among the timings.
  EXPECT_FALSE(timings.contains("resolution_generation"));
}

}  // namespace
}  // namespace kerbonix::auto_fill::inputs
