// The JSON forms of the records the program both reads and writes, or reads
// from outside services and its own caches, walked declaration by declaration:
// each row decodes a JSON text and the value it denotes, then checks the
// record's compact encoding (every key in declaration order, none as null
// unless the record leaves it out) or the decoder's exact message.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/record_codecs.hpp"
#include "support/record_rows.hpp"

namespace kerbonix::record_forms_test_detail {

using record_rows_detail::Codecs;
using record_rows_detail::Row;
using record_rows_detail::Via;

// Decodes small JSON texts by record name and compares either the record's compact encoding or the
// decoder's message. `form_codecs` hands out the shared table of named codecs; the tests list rows
// and give both to `check_rows`, except the first, which derives its rows from the table. A row
// holds a name, a text, whether it must read, and the expected result; two further arguments
// choose the route and let the expected text be a fragment. Across the tests, absent keys,
// explicit nulls, wrong types and short arrays are kept apart, as each has its own rule.
const Codecs& form_codecs() { return kerbonix::testing::record_codecs(); }

}  // namespace kerbonix::record_forms_test_detail

namespace kerbonix {
namespace {

using namespace record_forms_test_detail;

// Every declaration answers a value that is neither an object nor an array
// with its own record name.
TEST(RecordForms, EveryDeclarationNamesItsRecordWhereARecordIsExpected) {
  // Each pair is a JSON text and the words a message uses for it. Given `"x"`, a record named
  // EbayIssue should answer `invalid type: string "x", expected struct EbayIssue`. A string and a
  // boolean are used because an object or an array would be read as a record in one of its two
  // forms, by key or by position.
  constexpr record_rows_detail::NonRecordValue kValues[] = {{"\"x\"", "string \"x\""}, {"true", "boolean `true`"}};
  // The shipping option readers stand in the table under names other than their record's.
  const auto rows = record_rows_detail::rows_naming_the_expected_record(
      form_codecs(), kValues, [](std::string_view name) { return name.starts_with("ShippingServiceOption"); });
  // As the rows are derived from the same codec table they are checked against, a record added
  // there is covered without an edit here. The readers left out have a message checked further
  // down, where the struct is named `ShippingServiceOptionPayload`.
  record_rows_detail::check_rows(form_codecs(), rows);
}

// The length in a message is the position, counted from zero, of the first element that may not be
// left off, which is not always the array's own size. Trailing elements with a default may be
// missing. In EbayCategoryRequirements `required_specifics` stands at index 7, so seven elements
// are refused with length 7. With eight the array reads, and `aspects` after it becomes an empty
// list.
TEST(RecordForms, CategoryTreeRecordsWriteEveryKeyAndTakeTheirArrayRanges) {
  // A default stands in for an absent key, not for null: `{}` reads as CloudCategoryMetaResponse
  // with `available` false, while `"available":null` is refused as no boolean. Optional members
  // such as `parent_id` and `warning` are written back as null when absent. A nested record's
  // failure comes out as it is, so a warning without its message gives "missing field `message`"
  // with no mention of the outer response.
  const Row rows[] = {
      {"EbayCategoryNode", R"({"category_id":"1","name":"Music","leaf":false,"path":"Music","level":1})", true,
       R"({"category_id":"1","name":"Music","parent_id":null,"leaf":false,"path":"Music","level":1})"},
      {"EbayCategoryNode", R"({"category_id":"1","name":"Music","path":"Music","level":1})", false,
       "missing field `leaf`"},
      {"EbayCategoryNode", R"(["1","Music",null,false,"Music"])", false,
       "invalid length 5, expected struct EbayCategoryNode with 6 elements"},
      {"EbayCategoryListResponse", R"({"categories":[]})", true, R"({"categories":[],"warning":null})"},
      {"EbayCategoryListResponse", R"({"categories":[],"warning":{"saved_at":"t"}})", false,
       "missing field `message`"},
      {"CloudCategoryMetaResponse", "{}", true,
       R"({"available":false,"node_count":0,"total":null,"category_tree_id":null,"category_tree_version":null,)"
       R"("checked_at":null,"refreshed_at":null,"updated_at":null,"warning":null})"},
      {"CloudCategoryMetaResponse", "[]", true,
       R"({"available":false,"node_count":0,"total":null,"category_tree_id":null,"category_tree_version":null,)"
       R"("checked_at":null,"refreshed_at":null,"updated_at":null,"warning":null})"},
      {"CloudCategoryMetaResponse", R"({"available":null})", false, "invalid type: null, expected a boolean"},
      {"CloudCategorySnapshotResponse", R"({"categories":[]})", false, "missing field `total`"},
      {"CloudCategorySnapshotResponse", R"([[],3])", true,
       R"({"categories":[],"total":3,"category_tree_id":null,"category_tree_version":null,"warning":null})"},
      {"CloudCategorySnapshotResponse", R"([[]])", false,
       "invalid length 1, expected struct CloudCategorySnapshotResponse with 5 elements"},
      {"EbayCategoryRefreshWarning", R"(["failed",null])", false,
       "invalid length 2, expected struct EbayCategoryRefreshWarning with 3 elements"},
      {"EbayCategoryRequirements", R"({"category_id":"1","site_id":0,"required_specifics":["Brand"]})", true,
       R"({"category_id":"1","site_id":0,"marketplace_id":"","category_tree_id":"","resolved_category_tree":null,)"
       R"("notes":[],"optional_specifics":[],"required_specifics":["Brand"],"aspects":[]})"},
      {"EbayCategoryRequirements", R"({"category_id":"1","site_id":0})", false, "missing field `required_specifics`"},
      {"EbayCategoryRequirements", R"({"category_id":"1","site_id":0,"required_specifics":[],"marketplace_id":null})",
       false, "invalid type: null, expected a string"},
      {"EbayCategoryRequirements", R"(["1",0,"","",null,[],[]])", false,
       "invalid length 7, expected struct EbayCategoryRequirements with 9 elements"},
      {"EbayCategoryRequirements", R"(["1",0,"EBAY_US","t",null,[],[],["Brand"]])", true,
       R"({"category_id":"1","site_id":0,"marketplace_id":"EBAY_US","category_tree_id":"t",)"
       R"("resolved_category_tree":null,"notes":[],"optional_specifics":[],"required_specifics":["Brand"],)"
       R"("aspects":[]})"},
      {"EbayCategoryAspect", R"({"name":"Brand","required":true})", true,
       R"({"name":"Brand","required":true,"values":[],"value_constraints":[],"allows_multiple":false,)"
       R"("allows_custom_value":false})"},
      {"EbayCategoryAspect", R"(["Brand"])", false, "invalid length 1, expected struct EbayCategoryAspect with 6 elements"},
      {"EbayCategoryAspectValueConstraint", R"(["Vinyl","Format"])", true,
       R"({"value":"Vinyl","depends_on":"Format","values":[]})"},
  };
  // The last rows put a short array next to a legal one: an aspect with just its name lacks
  // `required` at index 1, while a value constraint may drop its `values` list.
  record_rows_detail::check_rows(form_codecs(), rows);
}

// `help_text` is one optional text and `additional_help_text` a list of texts, so a bare string
// for the latter is refused as no sequence instead of being wrapped in a list. Absent lists are
// read as empty and written as `[]`; absent optional texts and numbers are written as null. Code
// that reads the output can therefore rely on these keys being there.
TEST(RecordForms, ConditionRecordsDefaultTheirListsAndKeepDescriptorTextsApart) {
  // An empty object and an empty array are not equal here. EbayConditionDescriptorConstraint reads
  // from `{}`, since its members may all be absent by key. From `[]` it fails with length 1: the
  // list at index 0 has a default, but `cardinality` at index 1 must be present, if only as null.
  // Numbers and texts are not converted into each other: `condition_id` is an integer and refuses
  // "1000", whereas `descriptor_id` is text.
  const Row rows[] = {
      {"EbayCategoryCondition", R"({"condition_id":1000,"name":"New"})", true,
       R"({"condition_id":1000,"name":"New","descriptors":[]})"},
      {"EbayCategoryCondition", R"({"condition_id":"1000","name":"New"})", false,
       "invalid type: string \"1000\", expected i64"},
      {"EbayCategoryConditionDescriptor", R"({"descriptor_id":"27501","name":"Grade"})", true,
       R"({"descriptor_id":"27501","name":"Grade","help_text":null,"required":false,"mode":null,)"
       R"("cardinality":null,"max_length":null,"default_value_id":null,"constraints":[],"values":[]})"},
      {"EbayCategoryConditionDescriptor", R"(["27501"])", false,
       "invalid length 1, expected struct EbayCategoryConditionDescriptor with 10 elements"},
      {"EbayCategoryConditionDescriptorValue", R"({"value_id":"1","name":"Mint","additional_help_text":"x"})", false,
       "invalid type: string \"x\", expected a sequence"},
      {"EbayCategoryConditionDescriptorValue", R"(["1","Mint"])", true,
       R"({"value_id":"1","name":"Mint","help_text":null,"additional_help_text":[],"constraints":[]})"},
      {"EbayConditionDescriptorConstraint", "{}", true,
       R"({"applicable_to_descriptor_ids":[],"cardinality":null,"default_value_id":null,"max_length":null,)"
       R"("mode":null,"usage":null})"},
      {"EbayConditionDescriptorConstraint", "[]", false,
       "invalid length 1, expected struct EbayConditionDescriptorConstraint with 6 elements"},
      {"EbayConditionDescriptorValueConstraint", R"(["27501"])", true,
       R"({"descriptor_id":"27501","value_ids":[]})"},
      {"EbayConditionDescriptorValueConstraint", "[]", false,
       "invalid length 0, expected struct EbayConditionDescriptorValueConstraint with 2 elements"},
  };
  // The value constraint pair shows the lower bound: `["27501"]` is enough, as `value_ids`
  // defaults to empty, but `[]` lacks the id at index 0.
  record_rows_detail::check_rows(form_codecs(), rows);
}

// Two readers of shipping options share the keys `service`, `cost` and `free` but differ in
// length. The array `["U",1,null]` has three elements: the full option needs five and refuses it,
// while the publish form is complete with three. In the full option the third place belongs to
// `additional_cost`, in the publish form to `free`, so an array meant for one must not be handed
// to the other.
TEST(RecordForms, ShippingAndIssueRecordsReadTheirOwnKeysOnly) {
  // Whole numbers are accepted for floating-point members and come back with a decimal point, so a
  // cost of 1 is written as 1.0. The reverse is not allowed: `shipping_time_max` refuses 3.5 as no
  // i64, without rounding. Quoted values are not parsed either, so "true" is no boolean for
  // `dimensions_supported` and "1" is no cost.
  const Row rows[] = {
      {"EbayShippingService", R"({"code":"USPS","description":"d","international":false,"valid_for_selling_flow":true})",
       true,
       R"({"code":"USPS","description":"d","service_type":null,"international":false,"service_id":null,)"
       R"("shipping_time_min":null,"shipping_time_max":null,"valid_for_selling_flow":true,"supported_packages":[]})"},
      {"EbayShippingService", R"({"code":"USPS","description":"d","valid_for_selling_flow":true})", false,
       "missing field `international`"},
      {"EbayShippingService", R"({"code":"U","description":"d","international":false,"shipping_time_max":3.5})", false,
       "invalid type: floating point `3.5`, expected i64"},
      {"EbayShippingPackage", R"({"code":"Box","description":"d"})", true,
       R"({"code":"Box","description":"d","dimensions_supported":null})"},
      {"EbayShippingPackage", R"({"code":"Box","description":"d","dimensions_supported":"true"})", false,
       "invalid type: string \"true\", expected a boolean"},
      {"ShippingServiceOption", R"({"service":"U","cost":1,"additional_cost":0.5,"priority":1,"free":false})", true,
       R"({"service":"U","cost":1.0,"additional_cost":0.5,"priority":1,"free":false})"},
      {"ShippingServiceOption", R"(["U",1,null])", false,
       "invalid length 3, expected struct ShippingServiceOptionPayload with 5 elements"},
      {"ShippingServiceOptionForPublish", R"(["U",1,null])", true, R"({"service":"U","cost":1.0,"free":null})"},
      {"ShippingServiceOptionForPublish", R"({"service":"U","cost":"1"})", false,
       "invalid type: string \"1\", expected f64"},
      {"EbayIssue", R"({"code":"1","message":"m"})", false, "missing field `severity`"},
      {"EbayIssue", R"({"code":1,"message":"m","severity":"Error"})", false,
       "invalid type: integer `1`, expected a string"},
  };
  // EbayIssue needs its `severity` and wants its code as text: the integer 1 is refused although
  // it would look the same once printed.
  record_rows_detail::check_rows(form_codecs(), rows);
}

// The fifth place means different things in the two option records: `only_empty` in the apply
// options, `trigger_source` in the clear options. The apply row has fifteen elements with `true`
// in fifth place, and its expected fragment finds that value between `operation_id` and
// `trigger_source`. Inserting a member ahead of these would shift the meaning of arrays already in
// use, and these rows would then fail.
TEST(RecordForms, AutoFillOptionsAndPlanSnapshotsKeepTheirPositionsAndDefaults) {
  // The candidate rows show how a message can count past the end of the array. Three elements stop
  // before index 3, but `reasons` there has a default, so the message speaks of length 4, where
  // `evidence_ref` is needed. Five elements read, and the four after them are filled in. The
  // record has nine elements yet eight keys in its output: an absent ninth is left out instead of
  // being written as null. The decision record behaves alike, with six elements and five keys.
  const Row rows[] = {
      {"ApplyAutoFillValuesOptions", R"({"prepared_projection_overlay_variant_id":""})", true,
       R"("prepared_projection_overlay_variant_id":""})", Via::both, true},
      {"ApplyAutoFillValuesOptions", R"({"force":"true"})", false, "invalid type: string \"true\", expected a boolean"},
      {"ApplyAutoFillValuesOptions", R"([null,null,null,null,true,null,null,null,null,null,null,null,null,null,null])",
       true, R"("operation_id":null,"only_empty":true,"trigger_source":null)", Via::both, true},
      {"ClearAutoFillValuesOptions", R"([null,null,null,null,"panel",null,null])", true,
       R"({"dry_run":null,"force":null,"if_updated_at":null,"operation_id":null,"trigger_source":"panel",)"
       R"("prepared_projection_bundle_id":null,"source_snapshot_hash":null})"},
      {"AutoFillPlanSnapshotField", R"({"field_path":"title"})", true,
       R"({"field_path":"title","current_value":"","candidates":[],"decision":null,"review_needed":false})"},
      {"AutoFillPlanSnapshotField", R"({"field_path":"title","current_value":null})", false,
       "invalid type: null, expected a string"},
      {"AutoFillPlanSnapshotField", R"(["title","",[]])", false,
       "invalid length 3, expected struct AutoFillPlanSnapshotField with 5 elements"},
      {"AutoFillPlanSnapshotField", R"(["title","",[],null])", true,
       R"({"field_path":"title","current_value":"","candidates":[],"decision":null,"review_needed":false})"},
      {"AutoFillPlanSnapshotCandidate", R"({"value":"v","source":"s"})", true,
       R"({"value":"v","source":"s","score":null,"reasons":[],"evidence_ref":null,)"
       R"("support_count":null,"source_result_count":null,"result_id":null})"},
      {"AutoFillPlanSnapshotCandidate", R"({"value":"v","source":"s","reasons":null})", false,
       "invalid type: null, expected a sequence"},
      {"AutoFillPlanSnapshotCandidate", R"({"value":"v","source":"s","support_count":-1})", false,
       "invalid value: integer `-1`, expected usize"},
      {"AutoFillPlanSnapshotCandidate", R"({"source":"s"})", false, "missing field `value`"},
      {"AutoFillPlanSnapshotCandidate", R"(["v","s",null])", false,
       "invalid length 4, expected struct AutoFillPlanSnapshotCandidate with 9 elements"},
      {"AutoFillPlanSnapshotCandidate", R"(["v","s",80,[],null])", true,
       R"({"value":"v","source":"s","score":80.0,"reasons":[],"evidence_ref":null,)"
       R"("support_count":null,"source_result_count":null,"result_id":null})"},
      {"AutoFillPlanSnapshotDecision", R"(["v","s",null,["r"],null])", true,
       R"({"value":"v","source":"s","score":null,"reasons":["r"],"evidence_ref":null})"},
      {"AutoFillPlanSnapshotDecision", R"(["v","s",null,["r"]])", false,
       "invalid length 4, expected struct AutoFillPlanSnapshotDecision with 6 elements"},
  };
  // Counts are unsigned: -1 for `support_count` is an integer, so it is refused as a value and not
  // as a type. An explicit null for `reasons` or `current_value` is refused as well, since their
  // defaults cover absence alone.
  record_rows_detail::check_rows(form_codecs(), rows);
}

// `output_json` holds free JSON, and the keys inside it come out sorted: `{"b":[1],"a":0}` is
// written as `{"a":0,"b":[1]}`. The record's own keys are not sorted but stay in declaration
// order, with `step_type` ahead of `input_refs`. Null is read there and written as null, just like
// the absent optional members around it.
TEST(RecordForms, DecisionRecordsWriteEveryKeyAndTakeTheirArrayRanges) {
  // In FieldDecisionCandidateInput `won` at index 7 is the last element that has to be there.
  // Eight elements read, leaving `support_count`, `source_result_count` and `result_id` null;
  // seven are refused with length 7 of 11. The score 1 comes back as 1.0, but `support_count`
  // refuses 1.5, being a count. The row with `[{}]` expects a fragment: an anchor made from an
  // empty object still appears with its five keys as null.
  const Row rows[] = {
      {"FieldEvidenceAnchor", R"({"label":"Back cover"})", true,
       R"({"source":null,"pointer":null,"label":"Back cover","snippet":null,"context":null})"},
      {"FieldEvidenceAnchor", R"([null,null,null,null])", false,
       "invalid length 4, expected struct FieldEvidenceAnchor with 5 elements"},
      {"FieldDecisionCandidateInput", R"(["ebay","v",1,null,[],null,null,false])", true,
       R"({"source":"ebay","value":"v","score":1.0,"evidence_strength":null,"reasons":[],"evidence_ref":null,)"
       R"("evidence_anchors":null,"won":false,"support_count":null,"source_result_count":null,"result_id":null})"},
      {"FieldDecisionCandidateInput", R"(["ebay","v",1,null,[],null,null])", false,
       "invalid length 7, expected struct FieldDecisionCandidateInput with 11 elements"},
      {"FieldDecisionCandidateInput", R"({"source":"s","value":"v","reasons":[],"support_count":1.5})", false,
       "invalid type: floating point `1.5`, expected usize"},
      {"FieldDecisionCandidateInput", R"({"source":"s","value":"v","reasons":[],"evidence_anchors":[{}]})", true,
       R"("evidence_anchors":[{"source":null,"pointer":null,"label":null,"snippet":null,"context":null}])",
       Via::both, true},
      {"FieldDecisionChainStepInput", R"({"step_type":"t","step_label":"l","output_json":{"b":[1],"a":0}})", true,
       R"({"step_type":"t","step_label":"l","input_refs":null,"output_json":{"a":0,"b":[1]},"rationale":null})"},
      {"FieldDecisionChainStepInput", R"({"step_type":"t","step_label":"l","output_json":null})", true,
       R"({"step_type":"t","step_label":"l","input_refs":null,"output_json":null,"rationale":null})"},
      {"FieldDecisionChainStepInput", R"({"step_label":"l"})", false, "missing field `step_type`"},
      {"FieldDecisionChainStepInput", R"(["t","l",null,null])", false,
       "invalid length 4, expected struct FieldDecisionChainStepInput with 5 elements"},
  };
  // An anchor reads from one key of its five, but as an array it needs all five places: four nulls
  // are refused with length 4.
  record_rows_detail::check_rows(form_codecs(), rows);
}

// A rules document without `backend` is refused instead of being read with empty lists, and the
// same holds for a list missing inside `backend`. The message names the first missing member in
// declaration order, by its camelCase key: a `backend` with just `resolverIdentifierKeys` lacks
// two lists, and `provenanceIdentifierKeys` is the one reported.
TEST(RecordForms, TheItemSpecificRulesDocumentNeedsAllEightListsAndItsBackendLists) {
  // Seven of the eight members, without the outer braces, so that a row can close the object as it
  // stands or append its own `backend`. The text serves as input and as expected output, and
  // therefore has to keep declaration order and compact spacing.
  const std::string seven =
      R"("barcodeItemSpecificKeys":["upc"],"catalogNumberItemSpecificKeys":[],"lookupIdentifierItemSpecificKeys":[],)"
      R"("displayIdentifierItemSpecificKeys":[],"sourcePanelSpecificDedupeAliases":{"ean":"upc"},)"
      R"("itemSpecificKeyAliasGroups":[["upc","ean"]],)"
      R"("sellerListingFillExclusions":{"sourceFamilies":["ebay"],"fieldPaths":[],"itemSpecificKeys":[]})";
  // The row that reads gives `backend` as an array of three lists, which come back under their
  // keys in the order provenance, resolver, resolver barcode. `{"ean":1}` is refused for its value
  // although the other seven members are missing too, as a value is checked when its key is read
  // and missing keys are looked for at the end. The array row holds seven elements and so lacks
  // `backend` at index 7.
  const Row rows[] = {
      {"ItemSpecificNormalizationRules", "{" + seven + "}", false, "missing field `backend`"},
      {"ItemSpecificNormalizationRules", "{" + seven + R"(,"backend":{"resolverIdentifierKeys":[]}})", false,
       "missing field `provenanceIdentifierKeys`"},
      {"ItemSpecificNormalizationRules", "{" + seven + R"(,"backend":[["upc"],["sku"],["upc"]]})", true,
       "{" + seven + R"(,"backend":{"provenanceIdentifierKeys":["upc"],"resolverIdentifierKeys":["sku"],)"
                     R"("resolverBarcodeFieldKeys":["upc"]}})"},
      {"ItemSpecificNormalizationRules", R"({"sourcePanelSpecificDedupeAliases":{"ean":1}})", false,
       "invalid type: integer `1`, expected a string"},
      {"ItemSpecificNormalizationRules", "[[],[],[],[],{},[],[[],[],[]]]", false,
       "invalid length 7, expected struct ItemSpecificNormalizationRules with 8 elements"},
  };
  // The dedupe aliases are a map from text to text, whereas the alias groups are lists of lists,
  // which is why the last array has `{}` in fifth place and `[]` in sixth.
  record_rows_detail::check_rows(form_codecs(), rows);
}

// `last_snapshot_json` takes text and objects alike: text stays a JSON string and is not parsed,
// an object stays an object with its keys sorted. Absent members are treated differently in two of
// the records: the campaign summary leaves out `ad_rate_strategy` and `status`, where the listing
// writes its absent members as null. Comparing whole texts is what keeps the two styles apart.
TEST(RecordForms, RegistryAndPromotionRecordsTakeWhatTheCloudAndEbaySend) {
  // A null element and an omitted one are different things. Five campaign elements with a null
  // `status` read, and the null is then not written; four elements are refused with length 4
  // because the place itself must be there. The eligibility list is more lenient: `{}` and `[]`
  // both read as an empty list, since its one member has a default, but null for that member is
  // refused.
  const Row rows[] = {
      {"MarketplaceListingPayload", R"({"provider_listing_id":"123"})", true,
       R"({"provider_listing_id":"123","local_listing_id":null,"app_status":null,"last_snapshot_json":null,)"
       R"("last_reconciled_at":null,"updated_at":null})"},
      {"MarketplaceListingPayload", R"({"last_snapshot_json":"text"})", true, R"("last_snapshot_json":"text")",
       Via::both, true},
      {"MarketplaceListingPayload", R"({"last_snapshot_json":{"b":1,"a":2}})", true,
       R"("last_snapshot_json":{"a":2,"b":1})", Via::both, true},
      {"MarketplaceListingPayload", R"([null,null,null,null,null])", false,
       "invalid length 5, expected struct MarketplaceListingPayload with 6 elements"},
      {"MarketplaceListingPayload", "5", false, "invalid type: integer `5`, expected struct MarketplaceListingPayload"},
      {"MarketplaceListingEnvelope", R"({"listing":null})", true, R"({"listing":null})"},
      {"MarketplaceListingEnvelope", "[]", false,
       "invalid length 0, expected struct MarketplaceListingEnvelope with 1 element"},
      {"MarketplaceChangesEnvelope", R"({"synced_at":"t"})", false, "missing field `items`"},
      {"MarketplaceChangesEnvelope", R"(["t"])", false,
       "invalid length 1, expected struct MarketplaceChangesEnvelope with 2 elements"},
      {"EbayCampaignSummary", R"({"campaign_id":"1","campaign_name":"n","funding_model":"COST_PER_SALE"})", true,
       R"({"campaign_id":"1","campaign_name":"n","funding_model":"COST_PER_SALE"})"},
      {"EbayCampaignSummary", R"({"campaign_id":"1","campaign_name":"n","funding_model":"f","status":"RUNNING"})", true,
       R"({"campaign_id":"1","campaign_name":"n","funding_model":"f","status":"RUNNING"})"},
      {"EbayCampaignSummary", R"({"campaign_id":"1","campaign_name":"n"})", false, "missing field `funding_model`"},
      {"EbayCampaignSummary", R"(["1","n","COST_PER_SALE","DYNAMIC",null])", true,
       R"({"campaign_id":"1","campaign_name":"n","funding_model":"COST_PER_SALE","ad_rate_strategy":"DYNAMIC"})"},
      {"EbayCampaignSummary", R"({"campaign_name":"n"})", false, "missing field `campaign_id`"},
      {"EbayCampaignSummary", R"(["1","n","f",null])", false,
       "invalid length 4, expected struct EbayCampaignSummary with 5 elements"},
      {"SellerEligibilityMultiProgramResponse", "{}", true, R"({"advertisingEligibility":[]})"},
      {"SellerEligibilityMultiProgramResponse", "[]", true, R"({"advertisingEligibility":[]})"},
      {"SellerEligibilityMultiProgramResponse", R"({"advertisingEligibility":null})", false,
       "invalid type: null, expected a sequence"},
      {"SellerEligibilityResponse", R"({"programType":"PROMOTED_LISTINGS_STANDARD"})", true,
       R"({"programType":"PROMOTED_LISTINGS_STANDARD","status":null,"reason":null})"},
      {"SellerEligibilityResponse", R"([null,null])", false,
       "invalid length 2, expected struct SellerEligibilityResponse with 3 elements"},
  };
  // MarketplaceListingEnvelope reads when `listing` is null, yet `[]` lacks that element at index
  // 0. The message then says "1 element", in the singular.
  record_rows_detail::check_rows(form_codecs(), rows);
}

// Two records hold a tree id under different spellings. TaxonomyDefaultCategoryTreeIdResponse
// reads `categoryTreeId` and treats `category_tree_id` as unknown; TaxonomyCategoryTreeIdentity
// does the opposite. In both cases the wrong spelling is skipped, and the failure shows up as a
// missing field, named in the spelling expected. They differ in array form as well: `["0"]` is
// enough for the identity, whose version may be left off, and too short for the response.
TEST(RecordForms, TaxonomyAnswersReadEbaysCamelCaseMembersAndSkipTheRest) {
  // Nested failures name the inner record. In the aspects row the first aspect reads, the second
  // has 1 where a constraint belongs, and the message asks for TaxonomyAspectConstraint without
  // saying which aspect failed. With several keys missing the first declared is named, so `{}` for
  // TaxonomyCategoryRef gives `categoryId`. Absent lists differ too: `categorySuggestions` and
  // `aspectValues` become null, `valueConstraints` and `expiredCategories` an empty list, and
  // `aspects` is required.
  const Row rows[] = {
      {"TaxonomyDefaultCategoryTreeIdResponse", R"({"categoryTreeId":"0","categoryTreeVersion":"130","x":1})", true,
       R"({"categoryTreeId":"0","categoryTreeVersion":"130"})"},
      {"TaxonomyDefaultCategoryTreeIdResponse", R"({"category_tree_id":"0"})", false,
       "missing field `categoryTreeId`"},
      {"TaxonomyDefaultCategoryTreeIdResponse", R"(["0"])", false,
       "invalid length 1, expected struct TaxonomyDefaultCategoryTreeIdResponse with 2 elements"},
      {"TaxonomyCategoryTreeIdentity", R"({"category_tree_id":"0"})", true,
       R"({"category_tree_id":"0","category_tree_version":null})"},
      {"TaxonomyCategoryTreeIdentity", R"({"categoryTreeId":"0","categoryTreeVersion":"1"})", false,
       "missing field `category_tree_id`"},
      {"TaxonomyCategoryTreeIdentity", R"(["0"])", true, R"({"category_tree_id":"0","category_tree_version":null})"},
      {"TaxonomyCategoryTreeIdentity", "[]", false,
       "invalid length 0, expected struct TaxonomyCategoryTreeIdentity with 2 elements"},
      {"TaxonomyCategorySuggestionResponse", "{}", true, R"({"categorySuggestions":null})"},
      {"TaxonomyCategorySuggestionResponse", "[]", false,
       "invalid length 0, expected struct TaxonomyCategorySuggestionResponse with 1 element"},
      {"TaxonomyCategorySuggestion", R"({"categoryTreeNodeAncestors":[]})", false, "missing field `category`"},
      {"TaxonomyCategorySuggestion", R"({"category":{"categoryId":"176985","categoryName":"Records"}})", true,
       R"({"category":{"categoryId":"176985","categoryName":"Records"},"categoryTreeNodeAncestors":null})"},
      {"TaxonomyCategorySuggestion", R"([{"categoryId":"1","categoryName":"n"}])", false,
       "invalid length 1, expected struct TaxonomyCategorySuggestion with 2 elements"},
      {"TaxonomyCategoryRef", R"({"categoryId":"1"})", false, "missing field `categoryName`"},
      {"TaxonomyCategoryRef", "{}", false, "missing field `categoryId`"},
      {"TaxonomyCategoryAncestor", R"({"categoryId":"11233"})", true, R"({"categoryId":"11233","categoryName":null})"},
      {"TaxonomyCategoryAncestor", R"([null])", false,
       "invalid length 1, expected struct TaxonomyCategoryAncestor with 2 elements"},
      {"TaxonomyAspectsResponse", "{}", false, "missing field `aspects`"},
      {"TaxonomyAspectsResponse", R"({"aspects":[]})", true, R"({"aspects":[]})"},
      {"TaxonomyAspectsResponse", R"({"aspects":[{"aspectValues":[{"localizedValue":"LP"}]},{"aspectConstraint":1}]})",
       false, "invalid type: integer `1`, expected struct TaxonomyAspectConstraint"},
      {"TaxonomyAspect", R"({"localizedAspectName":"Format"})", true,
       R"({"localizedAspectName":"Format","aspectConstraint":null,"aspectValues":null})"},
      {"TaxonomyAspect", R"(["Format",null])", false,
       "invalid length 2, expected struct TaxonomyAspect with 3 elements"},
      {"TaxonomyAspectConstraint", R"({"aspectRequired":"true"})", false,
       "invalid type: string \"true\", expected a boolean"},
      {"TaxonomyAspectConstraint", R"([true,"FREE_TEXT","SINGLE"])", false,
       "invalid length 3, expected struct TaxonomyAspectConstraint with 4 elements"},
      {"TaxonomyAspectConstraint", R"([true,"FREE_TEXT","SINGLE","RECOMMENDED"])", true,
       R"({"aspectRequired":true,"aspectMode":"FREE_TEXT","itemToAspectCardinality":"SINGLE",)"
       R"("aspectUsage":"RECOMMENDED"})"},
      {"TaxonomyAspectValue", R"({"localizedValue":"LP"})", true, R"({"localizedValue":"LP","valueConstraints":[]})"},
      {"TaxonomyAspectValue", R"(["LP"])", true, R"({"localizedValue":"LP","valueConstraints":[]})"},
      {"TaxonomyAspectValue", R"({"valueConstraints":null})", false, "invalid type: null, expected a sequence"},
      {"TaxonomyAspectValue", "[]", false, "invalid length 0, expected struct TaxonomyAspectValue with 2 elements"},
      {"TaxonomyAspectValueConstraint", R"(["Format"])", true,
       R"({"applicableForLocalizedAspectName":"Format","applicableForLocalizedAspectValues":[]})"},
      {"TaxonomyAspectValueConstraint", R"({"applicableForLocalizedAspectValues":["LP",7]})", false,
       "invalid type: integer `7`, expected a string"},
      {"TaxonomyExpiredCategoriesResponse", "[]", true, R"({"expiredCategories":[]})"},
      {"TaxonomyExpiredCategoriesResponse", R"({"expiredCategories":[{"fromCategoryId":"1","toCategoryId":"2",)"
                                            R"("x":true}]})",
       true, R"({"expiredCategories":[{"fromCategoryId":"1","toCategoryId":"2"}]})"},
      {"TaxonomyExpiredCategoriesResponse", R"({"expiredCategories":[{"fromCategoryId":"1"}]})", false,
       "missing field `toCategoryId`"},
      {"TaxonomyExpiredCategory", R"(["1","2"])", true, R"({"fromCategoryId":"1","toCategoryId":"2"})"},
      {"TaxonomyExpiredCategory", R"(["1"])", false,
       "invalid length 1, expected struct TaxonomyExpiredCategory with 2 elements"},
  };
  // An ancestor made from `[null]` fails for its length and not for the null: by position the name
  // at index 1 has to be there, although by key it may be absent.
  record_rows_detail::check_rows(form_codecs(), rows);
}

// Keys are matched exactly, capitals included. `UPCEnabled` and `upcSupport` stand side by side in
// one record in different styles, so a single naming rule could not produce both. `upcenabled` is
// unknown and is skipped, leaving `UPCEnabled` null. The policy values are text: a boolean `true`
// is refused and not turned into a word.
TEST(RecordForms, MetadataAnswersHaveNoRequiredKeyAndKeepPolicyTextsAsText) {
  // 9223372036854775808 is 2 to the power of 63, one more than an i64 can hold. It is still an
  // integer, so the message is "invalid value", while 30.5 gets "invalid type". The descriptor
  // constraint fails on `[]` with length 1, as the list at index 0 has a default and `cardinality`
  // behind it has none. Rows that expect `decoded` have that word in place of an encoding, so they
  // show that the text reads and not what it holds.
  const Row rows[] = {
      {"MetadataCategoryPolicyResponse", "{}", true, R"({"categoryPolicies":[]})"},
      {"MetadataCategoryPolicyResponse", "[]", true, R"({"categoryPolicies":[]})"},
      {"MetadataCategoryPolicy", "{}", true,
       R"({"categoryId":null,"UPCEnabled":null,"upcSupport":null,"EANEnabled":null,"eanSupport":null,)"
       R"("ISBNEnabled":null,"isbnSupport":null})"},
      {"MetadataCategoryPolicy", R"({"UPCEnabled":true})", false, "invalid type: boolean `true`, expected a string"},
      {"MetadataCategoryPolicy", R"({"upcenabled":"REQUIRED","upcSupport":"REQUIRED"})", true,
       R"({"categoryId":null,"UPCEnabled":null,"upcSupport":"REQUIRED","EANEnabled":null,"eanSupport":null,)"
       R"("ISBNEnabled":null,"isbnSupport":null})"},
      {"MetadataCategoryPolicy", R"(["1",null,null,null,null,null])", false,
       "invalid length 6, expected struct MetadataCategoryPolicy with 7 elements"},
      {"MetadataItemConditionPoliciesResponse", "{}", true, "decoded"},
      {"MetadataItemConditionPoliciesResponse", R"({"itemConditionPolicies":null})", false,
       "invalid type: null, expected a sequence"},
      {"MetadataItemConditionPolicy", R"(["176985",true])", true, "decoded"},
      {"MetadataItemConditionPolicy", R"(["176985"])", false,
       "invalid length 1, expected struct MetadataItemConditionPolicy with 3 elements"},
      {"MetadataItemConditionPolicy", R"({"itemConditionRequired":"yes"})", false,
       "invalid type: string \"yes\", expected a boolean"},
      {"MetadataItemCondition", R"({"conditionId":1000})", false, "invalid type: integer `1000`, expected a string"},
      {"MetadataItemCondition", R"(["1000","New",null])", true,
       R"({"conditionId":"1000","conditionDescription":"New","conditionHelpText":null,"conditionDescriptors":[]})"},
      {"MetadataItemCondition", R"(["1000","New"])", false,
       "invalid length 2, expected struct MetadataItemCondition with 4 elements"},
      {"MetadataItemConditionDescriptor", R"(["27501","Grade",null,null])", true,
       R"({"conditionDescriptorId":"27501","conditionDescriptorName":"Grade","conditionDescriptorHelpText":null,)"
       R"("conditionDescriptorConstraint":null,"conditionDescriptorValues":[]})"},
      {"MetadataItemConditionDescriptor", R"(["27501","Grade",null])", false,
       "invalid length 3, expected struct MetadataItemConditionDescriptor with 5 elements"},
      {"MetadataItemConditionDescriptorConstraint", "[]", false,
       "invalid length 1, expected struct MetadataItemConditionDescriptorConstraint with 6 elements"},
      {"MetadataItemConditionDescriptorConstraint", "{}", true,
       R"({"applicableToConditionDescriptorIds":[],"cardinality":null,"defaultConditionDescriptorValueId":null,)"
       R"("maxLength":null,"mode":null,"usage":null})"},
      {"MetadataItemConditionDescriptorConstraint", R"({"maxLength":30.5})", false,
       "invalid type: floating point `30.5`, expected i64"},
      {"MetadataItemConditionDescriptorConstraint", R"({"maxLength":9223372036854775808})", false,
       "invalid value: integer `9223372036854775808`, expected i64"},
      {"MetadataItemConditionDescriptorValue", R"(["1","Mint",null])", true,
       R"({"conditionDescriptorValueId":"1","conditionDescriptorValueName":"Mint",)"
       R"("conditionDescriptorValueHelpText":null,"conditionDescriptorValueAdditionalHelpText":[],)"
       R"("conditionDescriptorValueConstraints":[]})"},
      {"MetadataItemConditionDescriptorValue", R"(["1","Mint"])", false,
       "invalid length 2, expected struct MetadataItemConditionDescriptorValue with 5 elements"},
      {"MetadataItemConditionDescriptorValueConstraint", "[]", false,
       "invalid length 0, expected struct MetadataItemConditionDescriptorValueConstraint with 2 elements"},
      {"MetadataItemConditionDescriptorValueConstraint", R"(["27501"])", true,
       R"({"applicableToConditionDescriptorId":"27501","applicableToConditionDescriptorValueIds":[]})"},
  };
  // Trailing lists may be left off: a descriptor value needs three of its five elements, a
  // descriptor four of five, a condition three of four. The paired rows fix each limit from both
  // sides, since one element fewer is refused.
  record_rows_detail::check_rows(form_codecs(), rows);
}

// The refinement may be absent by key, but an array form with a single place cannot be empty: `[]`
// is refused with length 0 for the response and for the refinement. `productSummaries` is skipped
// as unknown, so a search answer that carries nothing else reads as one without a refinement.
TEST(RecordForms, CatalogRefinementsAreAllOptional) {
  // The nested row passes through four records, from the response down to a value distribution,
  // and comes back unchanged, which covers lists of records inside lists of records. `matchCount`
  // is an i64: 12 is kept, while 12.5 is refused and not rounded.
  const Row rows[] = {
      {"CatalogSearchResponse", R"({"productSummaries":[]})", true, R"({"refinement":null})"},
      {"CatalogSearchResponse", "[]", false, "invalid length 0, expected struct CatalogSearchResponse with 1 element"},
      {"CatalogSearchResponse", R"({"refinement":{"aspectDistributions":[{"localizedAspectName":"Format",)"
                                R"("aspectValueDistributions":[{"localizedAspectValue":"LP","matchCount":12}]}]}})",
       true,
       R"({"refinement":{"aspectDistributions":[{"localizedAspectName":"Format","aspectValueDistributions":)"
       R"([{"localizedAspectValue":"LP","matchCount":12}]}]}})"},
      {"CatalogRefinement", "[]", false, "invalid length 0, expected struct CatalogRefinement with 1 element"},
      {"CatalogAspectDistribution", R"(["Format"])", false,
       "invalid length 1, expected struct CatalogAspectDistribution with 2 elements"},
      {"CatalogAspectValueDistribution", R"({"matchCount":12.5})", false,
       "invalid type: floating point `12.5`, expected i64"},
      {"CatalogAspectValueDistribution", R"(["LP",null])", true, R"({"localizedAspectValue":"LP","matchCount":null})"},
  };
  // A null count is accepted as long as its place is filled: `["LP",null]` has both elements,
  // whereas `["Format"]` leaves index 1 open.
  record_rows_detail::check_rows(form_codecs(), rows);
}

// `ebay_category_suggestion_json` is the one member of the answer left out when absent; the other
// optional ones are written as null. So `{"success":true}` comes back with five keys, and a sixth
// appears once the suggestion is given. In array form its place still counts: five elements are
// refused with length 5, while an explicit null in sixth place reads and is then left out of the
// output.
TEST(RecordForms, AnalysisRecordsKeepTheirValuesAndWriteEveryKeyButTheSuggestion) {
  // `confidence` keeps the kind of JSON value it was given: 0.82 stays a number and "high" stays
  // text. `quantity` is signed and takes -1, but `source_indices` holds unsigned numbers and
  // refuses it. The order of two neighbours needs care: AnalyzeData declares `product_details`
  // before `item_specifics`, AnalyzeLotItem the other way round. In array form `{"Size":"L"}`
  // therefore belongs in fourth place for a lot item and in fifth for the data.
  const Row rows[] = {
      {"AnalyzeResponse", R"({"success":true})", true,
       R"({"success":true,"data":null,"notes":null,"missing":null,"cached":null})"},
      {"AnalyzeResponse", R"({"success":true,"ebay_category_suggestion_json":"{}","unknown":[1]})", true,
       R"({"success":true,"data":null,"notes":null,"missing":null,"cached":null,"ebay_category_suggestion_json":"{}"})"},
      {"AnalyzeResponse", R"({"data":{}})", false, "missing field `success`"},
      {"AnalyzeResponse", R"({"success":null})", false, "invalid type: null, expected a boolean"},
      {"AnalyzeResponse", R"([true,null,null,null,null])", false,
       "invalid length 5, expected struct AnalyzeResponse with 6 elements"},
      {"AnalyzeResponse", R"([false,{},["n"],[],true,null])", true,
       R"({"success":false,"data":{"title":null,"description":null,"tracklist":null,"product_details":null,)"
       R"("item_specifics":null,"lot_items":null,"lot_items_found":null,"lot_items_recommended":null,)"
       R"("lot_mode_effective":null,"confidence":null},"notes":["n"],"missing":[],"cached":true})"},
      {"AnalyzeData", R"({"confidence":0.82})", true, R"("confidence":0.82})", Via::both, true},
      {"AnalyzeData", R"({"confidence":null,"lot_items":null})", true,
       R"("lot_items":null,"lot_items_found":null,"lot_items_recommended":null,"lot_mode_effective":null,)"
       R"("confidence":null})",
       Via::both, true},
      {"AnalyzeLotItem", R"({"quantity":-1,"source_indices":[0,2]})", true,
       R"({"title":null,"description":null,"tracklist":null,"item_specifics":null,"product_details":null,)"
       R"("quantity":-1,"source_indices":[0,2],"confidence":null})"},
      {"AnalyzeLotItem", R"({"quantity":1.5})", false, "invalid type: floating point `1.5`, expected i64"},
      {"AnalyzeLotItem", R"({"source_indices":[1,-1]})", false, "invalid value: integer `-1`, expected usize"},
      {"AnalyzeLotItem", R"([null,null,null,{"Size":"L"},{"a":1},2,null])", false,
       "invalid length 7, expected struct AnalyzeLotItem with 8 elements"},
      {"AnalyzeLotItem", R"([null,null,null,{"Size":"L"},{"a":1},2,null,"high"])", true,
       R"({"title":null,"description":null,"tracklist":null,"item_specifics":{"Size":"L"},"product_details":{"a":1},)"
       R"("quantity":2,"source_indices":null,"confidence":"high"})"},
  };
  // Empty and absent lists stay distinct: `missing` given as `[]` is written as `[]` and not as
  // null. An empty `data` object counts as present and is written with its ten keys as null.
  record_rows_detail::check_rows(form_codecs(), rows);
}

// The answers mix three degrees of need. Flags such as `cached` and `exists` become false when
// absent, texts such as `gcsUri` are required, and `requestKey` and `response` are null when
// absent. A null flag is still refused, so a sender cannot use null to ask for the default.
// `uploads` is required while `results` defaults to an empty list, so `{}` fails for the one
// answer and reads for the other.
TEST(RecordForms, CloudUploadAnswersDefaultTheirFlagsAndNeedTheirTexts) {
  // In CloudKerboAiCacheCheckResponse `requestKey` at index 3 needs its place, while `response`
  // behind it may be left off: three elements fail with length 3, four read. Spelling differs
  // between the records: CloudSignedUpload and VerifyUploadResult use `gcsUri`, UploadCacheEntry
  // uses `gcs_uri`, and the wrong one is skipped as unknown, which then shows as a missing field.
  // `entries` is a map, so an empty array is not taken for an empty object.
  const Row rows[] = {
      {"CloudKerboAiCacheCheckResponse", R"({"cached":true,"response":{"success":true}})", true,
       R"({"cached":true,"running":false,"failed":false,"requestKey":null,"response":{"success":true,"data":null,)"
       R"("notes":null,"missing":null,"cached":null}})"},
      {"CloudKerboAiCacheCheckResponse", "{}", true,
       R"({"cached":false,"running":false,"failed":false,"requestKey":null,"response":null})"},
      {"CloudKerboAiCacheCheckResponse", R"([true,false,false])", false,
       "invalid length 3, expected struct CloudKerboAiCacheCheckResponse with 5 elements"},
      {"CloudKerboAiCacheCheckResponse", R"([false,true,false,"k"])", true,
       R"({"cached":false,"running":true,"failed":false,"requestKey":"k","response":null})"},
      {"CloudKerboAiCacheCheckResponse", R"({"running":null})", false, "invalid type: null, expected a boolean"},
      {"CloudSignResponse", "{}", false, "missing field `uploads`"},
      {"CloudSignResponse", "[]", false, "invalid length 0, expected struct CloudSignResponse with 1 element"},
      {"CloudSignResponse", R"({"uploads":[{"uploadUrl":"https://u","gcsUri":"gs://b/o"}]})", false,
       "missing field `contentType`"},
      {"CloudSignedUpload", R"(["https://u","gs://b/o","image/jpeg"])", true,
       R"({"uploadUrl":"https://u","gcsUri":"gs://b/o","contentType":"image/jpeg"})"},
      {"CloudSignedUpload", R"({"upload_url":"https://u","gcsUri":"g","contentType":"c"})", false,
       "missing field `uploadUrl`"},
      {"CloudSignedUpload", R"(["https://u","g"])", false,
       "invalid length 2, expected struct CloudSignedUpload with 3 elements"},
      {"VerifyUploadsResponse", "{}", true, R"({"results":[]})"},
      {"VerifyUploadsResponse", "[]", true, R"({"results":[]})"},
      {"VerifyUploadsResponse", R"({"results":[{"gcsUri":"gs://b/o"}]})", true,
       R"({"results":[{"gcsUri":"gs://b/o","exists":false}]})"},
      {"VerifyUploadResult", R"({"exists":true})", false, "missing field `gcsUri`"},
      {"VerifyUploadResult", "[]", false, "invalid length 0, expected struct VerifyUploadResult with 2 elements"},
      {"VerifyUploadResult", R"(["g",true])", true, R"({"gcsUri":"g","exists":true})"},
      {"UploadCacheFile", R"({"version":1,"entries":{"k":{"gcs_uri":"gs://b/o","saved_at_ms":5}}})", true,
       R"({"version":1,"entries":{"k":{"gcs_uri":"gs://b/o","saved_at_ms":5}}})"},
      {"UploadCacheFile", R"({"version":1})", false, "missing field `entries`"},
      {"UploadCacheFile", R"({"version":1,"entries":[]})", false, "invalid type: sequence, expected a map"},
      {"UploadCacheFile", R"([1])", false, "invalid length 1, expected struct UploadCacheFile with 2 elements"},
      {"UploadCacheEntry", R"({"gcs_uri":"g"})", false, "missing field `saved_at_ms`"},
      {"UploadCacheEntry", R"({"gcsUri":"g","saved_at_ms":1})", false, "missing field `gcs_uri`"},
      {"UploadCacheEntry", R"(["g",1.5])", false, "invalid type: floating point `1.5`, expected i64"},
      {"UploadCacheEntry", R"(["g"])", false, "invalid length 1, expected struct UploadCacheEntry with 2 elements"},
  };
  // The refused cache entries check `saved_at_ms` separately for presence by key, presence by
  // position and type: 1.5 is no i64, even though 5 passes through unchanged.
  record_rows_detail::check_rows(form_codecs(), rows);
}

// Absent members fall into two groups here. `currency` and `marketplace_id` are written as null
// and `has_more` as false; `fields`, `details`, `current_page` and `search_category` are left out.
// The payload rows compare whole texts, so moving a member from one group to the other fails the
// test. `updated_at` is declared last and is required, which governs the array form: elements
// before it cannot be dropped without dropping it as well.
TEST(RecordForms, EbayResultsLeaveOutWhatIsAbsentAndWriteTheRest) {
  // What `{"item_price":{"count":0}}` becomes when written: six null figures beside the count, and
  // a null `total_price`. The string has no comma at either end, so the rows supply those when
  // they splice it between the neighbouring members.
  const std::string stats = R"("stats":{"item_price":{"count":0,"min":null,"max":null,"mean":null,"median":null,)"
                            R"("trimmed_mean_20":null,"p60":null},"total_price":null})";
  // Nine payload elements stop at `marketplace_id`, index 9, which must be present. Ten get past
  // it, and the next needed element is `updated_at`, so an array of ten is reported as length 16.
  // EbayResultMatchInfo repeats this on a small scale: two elements give length 2, three give
  // length 4, because `selected_results` at index 3 has a default and is passed over. When that
  // record is written, its empty list and its absent members disappear.
  const Row rows[] = {
      {"EbayResultsPayload",
       R"({"status":"ok","notes":[],"queries":[],"items":[],"stats":{"item_price":{"count":0}},"strategies":[],)"
       R"("updated_at":"t"})",
       true,
       R"({"status":"ok","notes":[],"queries":[],"items":[],)" + stats +
           R"(,"strategies":[],"currency":null,"marketplace_id":null,"has_more":false,"updated_at":"t"})"},
      {"EbayResultsPayload",
       R"({"status":"ok","notes":[],"queries":[],"items":[],"details":[],"stats":{"item_price":{"count":0}},)"
       R"("strategies":[],"currency":"USD","current_page":2,"has_more":true,"search_category":)"
       R"({"fallback_to_all_ebay":true},"updated_at":"t","extra":1})",
       true,
       R"({"status":"ok","notes":[],"queries":[],"items":[],"details":[],)" + stats +
           R"(,"strategies":[],"currency":"USD","marketplace_id":null,"current_page":2,"has_more":true,)"
           R"("search_category":{"category_id":null,"fallback_to_all_ebay":true},"updated_at":"t"})"},
      {"EbayResultsPayload", R"({"status":"ok","notes":[],"queries":[],"items":[],"strategies":[]})", false,
       "missing field `stats`"},
      {"EbayResultsPayload", R"({"notes":[]})", false, "missing field `status`"},
      {"EbayResultsPayload", R"(["ok",[],[],[],null,null,{"item_price":{"count":0}},[],null])", false,
       "invalid length 9, expected struct EbayResultsPayload with 17 elements"},
      // Elements 10 to 15 may be left off, but `updated_at` after them may not.
      {"EbayResultsPayload", R"(["ok",[],[],[],null,null,{"item_price":{"count":0}},[],null,null])", false,
       "invalid length 16, expected struct EbayResultsPayload with 17 elements"},
      {"EbayResultsPayload",
       R"(["ok",[],[],[],{"Brand":"Sony"},null,{"item_price":{"count":0}},[],null,"EBAY_US",null,null,null,null,)"
       R"(false,null,"t"])",
       true,
       R"({"status":"ok","notes":[],"queries":[],"items":[],"fields":{"Brand":"Sony"},)" + stats +
           R"(,"strategies":[],"currency":null,"marketplace_id":"EBAY_US","has_more":false,"updated_at":"t"})"},
      {"EbayResultsPayload",
       R"({"status":"ok","notes":[],"queries":[],"items":[],"fields":{"Brand":1},"stats":{"item_price":)"
       R"({"count":0}},"strategies":[],"updated_at":"t"})",
       false, "invalid type: integer `1`, expected a string"},
      {"EbayResultQuery", R"({"source":"title"})", true,
       R"({"source":"title","query":null,"gtin":null,"category_id":null})"},
      {"EbayResultQuery", R"(["title","q",null])", false,
       "invalid length 3, expected struct EbayResultQuery with 4 elements"},
      {"EbayResultItem", R"({"item_id":"1","title":"t","price":12,"currency":"USD"})", true,
       R"({"item_id":"1","title":"t","price":12.0,"currency":"USD","shipping_cost":null,"total_price":null,)"
       R"("condition":null,"category_id":null,"category_path":null,"buying_options":null,"item_url":null,)"
       R"("image_url":null})"},
      {"EbayResultItem", R"({"item_id":"1","title":"t","price":"12","currency":"USD"})", false,
       "invalid type: string \"12\", expected f64"},
      {"EbayResultItem", R"({"item_id":"1","title":"t"})", false, "missing field `price`"},
      {"EbayResultItem", R"(["1","t",1,"USD",null,null,null,null,null,null,null])", false,
       "invalid length 11, expected struct EbayResultItem with 12 elements"},
      {"EbayResultStats", R"([3,1,2,1.5,1.5,1.5])", false,
       "invalid length 6, expected struct EbayResultStats with 7 elements"},
      {"EbayResultStats", R"({"count":3,"p60":2})", true,
       R"({"count":3,"min":null,"max":null,"mean":null,"median":null,"trimmed_mean_20":null,"p60":2.0})"},
      {"EbayPricingStrategy", R"({"key":"median","label":"Median"})", true,
       R"({"key":"median","label":"Median","price":null})"},
      {"EbayPricingStrategy", R"(["median","Median"])", false,
       "invalid length 2, expected struct EbayPricingStrategy with 3 elements"},
      {"EbayResultMatchInfo", R"({"match_type":"exact"})", true, R"({"match_type":"exact"})"},
      {"EbayResultMatchInfo", R"({"match_type":"exact","selected_results":null})", false,
       "invalid type: null, expected a sequence"},
      {"EbayResultMatchInfo", R"(["exact",null])", false,
       "invalid length 2, expected struct EbayResultMatchInfo with 5 elements"},
      {"EbayResultMatchInfo", R"(["exact",null,null])", false,
       "invalid length 4, expected struct EbayResultMatchInfo with 5 elements"},
      {"EbayResultMatchInfo", R"(["exact","r",null,[],{"Brand":"Sony"}])", true,
       R"({"match_type":"exact","reason":"r","selected_fields":{"Brand":"Sony"}})"},
      {"EbayResultsSearchCategory", R"({"fallback_to_all_ebay":true})", true,
       R"({"category_id":null,"fallback_to_all_ebay":true})"},
      {"EbayResultsSearchCategory", R"(["176985"])", true, R"({"category_id":"176985","fallback_to_all_ebay":false})"},
      {"EbayResultsSearchCategory", "[]", false,
       "invalid length 0, expected struct EbayResultsSearchCategory with 3 elements"},
      {"EbayBrowseItemDetails", R"({"item_id":"1","title":"t","item_specifics":null})", false,
       "invalid type: null, expected a map"},
      {"EbayBrowseItemDetails", R"({"item_id":"1","title":"t"})", false, "missing field `item_specifics`"},
      {"EbayBrowseItemDetails", R"({"item_id":"1","title":"t","item_specifics":{}})", true,
       R"({"item_id":"1","title":"t","description":null,"price":null,"currency":null,"category_id":null,)"
       R"("category_path":null,"condition":null,"item_specifics":{},"item_url":null,"image_url":null})"},
      {"EbayBrowseItemDetails", R"(["1","t",null,null,null,null,null,null,{}])", false,
       "invalid length 9, expected struct EbayBrowseItemDetails with 11 elements"},
  };
  // `item_specifics` in the browse details must be there and must be a map: `{}` will do, null and
  // absence will not. Their other optional members may be absent by key, but an array needs
  // `item_url` at index 9, so nine elements are refused.
  record_rows_detail::check_rows(form_codecs(), rows);
}

// CropRect demands its four numbers, LearnedCropOffset none. The four parts of a profile each
// default to a zero offset, and a part given in pieces is completed: `{"samples":3,"x":0.1}` gets
// zeros for the rest. The coordinates are f32. 0.1 has no exact binary form, and printing it after
// widening to a double would give more digits, so the expected `0.1` also fixes that the short
// 32-bit form is written.
TEST(RecordForms, CropRectanglesAndLearnedOffsetsHoldThirtyTwoBitValues) {
  // `samples` is a u32. 4294967295 is its largest value and reads; 4294967296 and -1 are integers
  // out of range and give "invalid value", while 2.0 gives "invalid type" although it is whole.
  // The rectangle's keys may come in another order and are written as x, y, width, height, with
  // the unknown `angle` dropped. A profile array may hold fewer than four parts but not more: five
  // are refused, a case checked by the value route alone.
  const Row rows[] = {
      {"CropRect", R"([10,20,300.5,0.1])", true, R"({"x":10.0,"y":20.0,"width":300.5,"height":0.1})"},
      {"CropRect", R"({"height":4,"width":3,"y":2,"x":1,"angle":90})", true,
       R"({"x":1.0,"y":2.0,"width":3.0,"height":4.0})"},
      {"CropRect", R"([1,2,3])", false, "invalid length 3, expected struct CropRect with 4 elements"},
      {"CropRect", R"({"x":1,"y":2,"height":4})", false, "missing field `width`"},
      {"CropRect", R"({"x":"1","y":2,"width":3,"height":4})", false, "invalid type: string \"1\", expected f32"},
      {"CropRect", R"({"x":null,"y":2,"width":3,"height":4})", false, "invalid type: null, expected f32"},
      {"LearnedAutoCropProfile", "{}", true,
       R"({"global":{"samples":0,"x":0.0,"y":0.0,"width":0.0,"height":0.0},)"
       R"("square":{"samples":0,"x":0.0,"y":0.0,"width":0.0,"height":0.0},)"
       R"("landscape":{"samples":0,"x":0.0,"y":0.0,"width":0.0,"height":0.0},)"
       R"("portrait":{"samples":0,"x":0.0,"y":0.0,"width":0.0,"height":0.0}})"},
      {"LearnedAutoCropProfile", R"({"square":{"samples":3,"x":0.1}})", true,
       R"({"global":{"samples":0,"x":0.0,"y":0.0,"width":0.0,"height":0.0},)"
       R"("square":{"samples":3,"x":0.1,"y":0.0,"width":0.0,"height":0.0},)"
       R"("landscape":{"samples":0,"x":0.0,"y":0.0,"width":0.0,"height":0.0},)"
       R"("portrait":{"samples":0,"x":0.0,"y":0.0,"width":0.0,"height":0.0}})"},
      {"LearnedAutoCropProfile", R"([{"samples":1}])", true, R"("global":{"samples":1,)", Via::both, true},
      {"LearnedAutoCropProfile", R"({"global":null})", false, "invalid type: null, expected struct LearnedCropOffset"},
      {"LearnedAutoCropProfile", "[{},{},{},{},{}]", false, "invalid length 5, expected fewer elements in array",
       Via::value_only},
      {"LearnedCropOffset", "[]", true, R"({"samples":0,"x":0.0,"y":0.0,"width":0.0,"height":0.0})"},
      {"LearnedCropOffset", R"([4294967295,-0.25])", true,
       R"({"samples":4294967295,"x":-0.25,"y":0.0,"width":0.0,"height":0.0})"},
      {"LearnedCropOffset", R"({"samples":-1})", false, "invalid value: integer `-1`, expected u32"},
      {"LearnedCropOffset", R"({"samples":4294967296})", false, "invalid value: integer `4294967296`, expected u32"},
      {"LearnedCropOffset", R"({"samples":2.0})", false, "invalid type: floating point `2.0`, expected u32"},
      {"LearnedCropOffset", R"({"width":null})", false, "invalid type: null, expected f32"},
  };
  // Null is not zero: `width` in an offset may be absent, but null for it is refused, as is a null
  // part in the profile.
  record_rows_detail::check_rows(form_codecs(), rows);
}

// Paging is all or nothing: `pagination` may be absent or null, but once given as an object it
// needs its four numbers. The third row lacks both `items` inside the block and `results` outside
// it; the inner failure is reported, because the block is decoded before missing outer keys are
// looked for. The fourth row completes the block, and then `results` is named.
TEST(RecordForms, DiscogsAnswersNeedTheirResultsAndWholePagingBlocks) {
  // A search result accepts its kind under `type` and writes it as `kind`, as the row with the id
  // 249504 shows. DiscogsMatchInput has no such second spelling and reports `kind` as missing when
  // given `type`. The same row uses arrays for the response and the paging block with an object
  // inside the result list, so the two forms may be mixed. For the response, `[]` and a lone
  // paging element both give length 1: index 0 may be left off, `results` at index 1 may not.
  const Row rows[] = {
      {"DiscogsSearchResponse", R"({"results":[]})", true, R"({"pagination":null,"results":[]})"},
      {"DiscogsSearchResponse", R"({"pagination":null,"results":[]})", true, R"({"pagination":null,"results":[]})"},
      {"DiscogsSearchResponse", R"({"pagination":{"page":1,"pages":2,"per_page":50}})", false,
       "missing field `items`"},
      {"DiscogsSearchResponse", R"({"pagination":{"page":1,"pages":2,"per_page":50,"items":75}})", false,
       "missing field `results`"},
      {"DiscogsSearchResponse", "[]", false, "invalid length 1, expected struct DiscogsSearchResponse with 2 elements"},
      {"DiscogsSearchResponse", R"([{"page":1,"pages":1,"per_page":50,"items":0}])", false,
       "invalid length 1, expected struct DiscogsSearchResponse with 2 elements"},
      {"DiscogsSearchResponse", R"([[1,1,50,1],[{"id":249504,"type":"release","extra":true}]])", true,
       R"({"pagination":{"page":1,"pages":1,"per_page":50,"items":1},"results":[{"id":249504,"kind":"release",)"
       R"("title":null,"year":null,"country":null,"format":null,"label":null,"genre":null,"style":null,"uri":null,)"
       R"("resource_url":null,"master_url":null,"thumb":null,"cover_image":null,"catno":null,"barcode":null,)"
       R"("score":null,"reasons":null}]})"},
      {"DiscogsSearchResponse", R"({"results":[{"id":"12","kind":"release"}]})", false,
       "invalid type: string \"12\", expected i64"},
      {"DiscogsPagination", R"([1,2,50])", false, "invalid length 3, expected struct DiscogsPagination with 4 elements"},
      {"DiscogsPagination", R"({"page":1.0,"pages":2,"per_page":50,"items":75})", false,
       "invalid type: floating point `1.0`, expected i64"},
      {"DiscogsMatchInput", R"({"id":1,"kind":"master"})", true, R"({"id":1,"kind":"master","lotIndex":null})"},
      {"DiscogsMatchInput", R"({"id":1,"kind":"master","lotIndex":-1})", true,
       R"({"id":1,"kind":"master","lotIndex":-1})"},
      {"DiscogsMatchInput", R"({"id":1,"type":"release"})", false, "missing field `kind`"},
      {"DiscogsMatchInput", R"({"id":1,"kind":"release","lot_index":2})", true,
       R"({"id":1,"kind":"release","lotIndex":null})"},
      {"DiscogsMatchInput", R"([1,"release"])", true, R"({"id":1,"kind":"release","lotIndex":null})"},
      {"DiscogsMatchInput", R"([1])", false, "invalid length 1, expected struct DiscogsMatchInput with 3 elements"},
  };
  // `lotIndex` is signed and passes -1 through. `lot_index` is unknown, so its 2 is dropped and
  // null is written. In array form the index may be left off, but the kind before it may not.
  record_rows_detail::check_rows(form_codecs(), rows);
}

// A product's `category_path` tells an empty list from none: `[]` is written as `[]`, an absent
// one as null. The lists of a match have no such third state: `selected_results` becomes `[]` when
// absent and refuses null, and `candidates` has to be given. Code that reads the output can thus
// take both lists of a match to be arrays but must expect null for the path.
TEST(RecordForms, BestBuySummariesWriteEveryKeyAndKeepEmptyListsApartFromNone) {
  // The written form of an empty query, with its three members as null. The match row joins it
  // after `candidates` and adds the closing brace of the match.
  const std::string query = R"("query":{"upc":null,"model_number":null,"query":null})";
  // Three elements and four give the same message for BestBuyMatch. With three, `selected_results`
  // at index 3 is passed over thanks to its default; with four it is present; in both cases the
  // first gap that counts is `candidates` at index 4. The full row nests a three-element array for
  // the query, so "X1" in second place is read as `model_number`. Product codes keep their own
  // types: `sku` is an integer and refuses "123", `upc` is text and refuses 12345.
  const Row rows[] = {
      {"BestBuySummary", R"({"status":"none"})", true,
       R"({"status":"none","match_info":null,"fields":null,"notes":null})"},
      {"BestBuySummary", R"({"status":"ok","fields":{"Brand":"Sony","Model":1}})", false,
       "invalid type: integer `1`, expected a string"},
      {"BestBuySummary", R"({"match_info":null})", false, "missing field `status`"},
      {"BestBuySummary", R"(["ok",null,null])", false, "invalid length 3, expected struct BestBuySummary with 4 elements"},
      {"BestBuySummary", R"(["ok",null,{"Brand":"Sony"},["n"]])", true,
       R"({"status":"ok","match_info":null,"fields":{"Brand":"Sony"},"notes":["n"]})"},
      {"BestBuyMatch", R"({"match_type":"upc","candidates":[],"query":{}})", true,
       R"({"match_type":"upc","reason":null,"selected":null,"selected_results":[],"candidates":[],)" + query + "}"},
      {"BestBuyMatch", R"({"match_type":"upc","selected_results":null,"candidates":[],"query":{}})", false,
       "invalid type: null, expected a sequence"},
      {"BestBuyMatch", R"({"match_type":"upc","query":{}})", false, "missing field `candidates`"},
      {"BestBuyMatch", R"({"candidates":[]})", false, "missing field `match_type`"},
      {"BestBuyMatch", R"(["upc",null,null])", false, "invalid length 4, expected struct BestBuyMatch with 6 elements"},
      {"BestBuyMatch", R"(["upc",null,null,[]])", false, "invalid length 4, expected struct BestBuyMatch with 6 elements"},
      {"BestBuyMatch", R"(["upc",null,null,[],[],[null,"X1",null]])", true,
       R"({"match_type":"upc","reason":null,"selected":null,"selected_results":[],"candidates":[],)"
       R"("query":{"upc":null,"model_number":"X1","query":null}})"},
      {"BestBuyQuery", R"([null,null])", false, "invalid length 2, expected struct BestBuyQuery with 3 elements"},
      {"BestBuyProduct", R"({"sku":123,"name":"TV","customer_review_average":4,"category_path":[]})", true,
       R"({"sku":123,"name":"TV","url":null,"upc":null,"model_number":null,"manufacturer":null,)"
       R"("short_description":null,"long_description":null,"category_path":[],"image":null,"thumbnail":null,)"
       R"("customer_review_average":4.0,"customer_review_count":null})"},
      {"BestBuyProduct", R"({"sku":123,"name":"TV"})", true, R"("category_path":null)", Via::both, true},
      {"BestBuyProduct", R"({"sku":"123","name":"TV"})", false, "invalid type: string \"123\", expected i64"},
      {"BestBuyProduct", R"({"sku":123,"name":"TV","upc":12345})", false,
       "invalid type: integer `12345`, expected a string"},
      {"BestBuyProduct", R"({"name":"TV"})", false, "missing field `sku`"},
      {"BestBuyProduct", R"([123,"TV",null,null,null,null,null,null,null,null,null,null])", false,
       "invalid length 12, expected struct BestBuyProduct with 13 elements"},
      {"BestBuyCategoryPath", "{}", true, R"({"id":null,"name":null})"},
      {"BestBuyCategoryPath", R"(["abcat0100000"])", false,
       "invalid length 1, expected struct BestBuyCategoryPath with 2 elements"},
  };
  // The product array with twelve elements lacks `customer_review_count` at index 12. By position
  // it must be there, if only as null; by key it may be absent, as the product rows that read
  // show.
  record_rows_detail::check_rows(form_codecs(), rows);
}

// The raw answers are lenient about absence but strict about null where a member has a default:
// with `search` left out the list is empty, while `"search":null` is refused. `missing` on an
// entity keeps an empty text apart from null, so an entity marked with `"missing":""` can be told
// from one without the mark. The key `search-continue` has a hyphen; the spelling with an
// underscore is unknown, and its value is dropped.
TEST(RecordForms, WikidataAnswersDefaultWhatTheyLackAndSummariesNest) {
  // The default snak as written: an empty `snaktype`, then two nulls. A claim read from `{}` or
  // `[]` contains it, because `mainsnak` has a default.
  const std::string empty_snak = R"({"snaktype":"","datatype":null,"datavalue":null})";
  // A data value needs the key `value` even though the value may be null: `{"type":"string"}` is
  // refused, while adding `"value":null` makes it read. Summaries hold summaries in
  // `used_results`, so the nested ones follow the same rules, and one without a status fails the
  // whole. An empty or absent `used_results` is not written, unlike `notes`, where both null and
  // `[]` appear. Seven elements give length 8: `used_results` at index 7 is passed over, and
  // `notes` at index 8 is needed.
  const Row rows[] = {
      {"WikidataSearchResponseRaw", "{}", true, R"({"search":[],"search-continue":null})"},
      {"WikidataSearchResponseRaw", "[]", true, R"({"search":[],"search-continue":null})"},
      {"WikidataSearchResponseRaw", R"([[]])", true, R"({"search":[],"search-continue":null})"},
      {"WikidataSearchResponseRaw", R"({"search":[{"id":"Q1"}],"search-continue":7,"success":1})", true,
       R"({"search":[{"id":"Q1","label":null,"description":null}],"search-continue":7})"},
      {"WikidataSearchResponseRaw", R"({"search_continue":7})", true, R"({"search":[],"search-continue":null})"},
      {"WikidataSearchResponseRaw", R"({"search":null})", false, "invalid type: null, expected a sequence"},
      {"WikidataSearchResultRaw", R"(["Q1"])", true, R"({"id":"Q1","label":null,"description":null})"},
      {"WikidataSearchResultRaw", "[]", false, "invalid length 0, expected struct WikidataSearchResultRaw with 3 elements"},
      {"WikidataSearchResultRaw", R"({"label":"Universe"})", false, "missing field `id`"},
      {"WikidataEntityResponse", "{}", true, R"({"entities":{}})"},
      {"WikidataEntityResponse", R"({"entities":{"Q1":{"missing":""}}})", true,
       R"({"entities":{"Q1":{"missing":"","labels":null,"descriptions":null,"claims":null}}})"},
      {"WikidataEntityResponse", R"({"entities":[]})", false, "invalid type: sequence, expected a map"},
      {"WikidataEntity", "{}", true, R"({"missing":null,"labels":null,"descriptions":null,"claims":null})"},
      {"WikidataEntity", R"([null,{"en":{"value":"Universe"}}])", true,
       R"({"missing":null,"labels":{"en":{"value":"Universe"}},"descriptions":null,"claims":null})"},
      {"WikidataEntity", "[]", true, R"({"missing":null,"labels":null,"descriptions":null,"claims":null})"},
      {"WikidataEntity", R"({"claims":null,"missing":null})", true,
       R"({"missing":null,"labels":null,"descriptions":null,"claims":null})"},
      {"WikidataEntity", R"({"labels":{"en":{"language":"en","value":"Universe"}},"claims":{"P31":[{}]}})", true,
       R"({"missing":null,"labels":{"en":{"value":"Universe"}},"descriptions":null,"claims":{"P31":[{"mainsnak":)" +
           empty_snak + R"(,"rank":null}]}})"},
      {"WikidataEntity", R"({"labels":{"en":{"language":"en"}}})", false, "missing field `value`"},
      {"WikidataLabel", R"(["Universe"])", true, R"({"value":"Universe"})"},
      {"WikidataLabel", "[]", false, "invalid length 0, expected struct WikidataLabel with 1 element"},
      {"WikidataClaim", "{}", true, R"({"mainsnak":)" + empty_snak + R"(,"rank":null})"},
      {"WikidataClaim", "[]", true, R"({"mainsnak":)" + empty_snak + R"(,"rank":null})"},
      {"WikidataClaim", R"([{},"preferred"])", true, R"({"mainsnak":)" + empty_snak + R"(,"rank":"preferred"})"},
      {"WikidataClaim", R"({"mainsnak":null})", false, "invalid type: null, expected struct WikidataSnak"},
      {"WikidataSnak", R"({"snaktype":null})", false, "invalid type: null, expected a string"},
      {"WikidataSnak", "[]", true, empty_snak},
      {"WikidataSnak", R"(["somevalue"])", true, R"({"snaktype":"somevalue","datatype":null,"datavalue":null})"},
      {"WikidataSnak", R"({"snaktype":"value","datavalue":null})", true,
       R"({"snaktype":"value","datatype":null,"datavalue":null})"},
      {"WikidataSnak", R"(["value","wikibase-item",{"type":"string","value":"x"}])", true,
       R"({"snaktype":"value","datatype":"wikibase-item","datavalue":{"type":"string","value":"x"}})"},
      {"WikidataDataValue", R"({"type":"string"})", false, "missing field `value`"},
      {"WikidataDataValue", R"({"type":"string","value":null})", true, R"({"type":"string","value":null})"},
      {"WikidataDataValue", R"({"value":{"time":"+1999"},"type":"time"})", true,
       R"({"type":"time","value":{"time":"+1999"}})"},
      {"WikidataDataValue", R"(["string"])", false, "invalid length 1, expected struct WikidataDataValue with 2 elements"},
      {"WikidataSearchResponse", R"([[],null])", true, R"({"results":[],"next_offset":null})"},
      {"WikidataSearchResponse", R"([[]])", false, "invalid length 1, expected struct WikidataSearchResponse with 2 elements"},
      {"WikidataSummary", R"({"status":"matched","used_results":[]})", true,
       R"({"status":"matched","id":null,"label":null,"description":null,"url":null,"language":null,)"
       R"("fields":null,"notes":null})"},
      {"WikidataSummary", R"({"status":"matched","used_results":[{"status":"a"},{"status":"b","notes":[]}]})", true,
       R"({"status":"matched","id":null,"label":null,"description":null,"url":null,"language":null,"fields":null,)"
       R"("used_results":[{"status":"a","id":null,"label":null,"description":null,"url":null,"language":null,)"
       R"("fields":null,"notes":null},{"status":"b","id":null,"label":null,"description":null,"url":null,)"
       R"("language":null,"fields":null,"notes":[]}],"notes":null})"},
      {"WikidataSummary", R"({"id":"Q1"})", false, "missing field `status`"},
      {"WikidataSummary", R"({"status":"matched","fields":{"Year":1999}})", false,
       "invalid type: integer `1999`, expected a string"},
      {"WikidataSummary", R"({"status":"matched","used_results":null})", false,
       "invalid type: null, expected a sequence"},
      {"WikidataSummary", R"({"status":"matched","used_results":[{"id":"Q2"}]})", false, "missing field `status`"},
      {"WikidataSummary", R"(["matched",null,null,null,null,null,null])", false,
       "invalid length 8, expected struct WikidataSummary with 9 elements"},
      {"WikidataSummary", R"(["matched","Q1",null,null,null,"en",{"Brand":"Sony"},[],["n"]])", true,
       R"({"status":"matched","id":"Q1","label":null,"description":null,"url":null,"language":"en",)"
       R"("fields":{"Brand":"Sony"},"notes":["n"]})"},
  };
  // `[[]]` reads as the raw search answer but is refused for WikidataSearchResponse, whose
  // `next_offset` at index 1 has to be there. A label's `language` is skipped, so `value` is all
  // that comes back.
  record_rows_detail::check_rows(form_codecs(), rows);
}

// Section items take levels as text or as an integer: the row that reads has `level` as 2 and
// `toclevel` as "1". A value that fits neither gets one message naming StringOrNumber, whatever
// was found: 1.5 is no integer, 9223372036854775808 is past the i64 range, and `true` is neither
// kind. WikipediaSection is stricter: its `level` is an i64 and refuses "2", its `number` is text
// and refuses 2.
TEST(RecordForms, WikipediaAnswersDefaultWhatTheyLackAndSectionsTakeTextOrNumber) {
  // Skipped members can leave an object empty without an error: `content_urls` with just `mobile`
  // reads with a null `desktop`, and a thumbnail with just `width` has a null `source`.
  // `totalhits` becomes 0 when absent, but null for it is refused. Page text must be a plain
  // string; the form that wraps it in an object under `*` is refused as a map. A summary of eight
  // elements gives length 9: `used_results` at index 8 is passed over, and `notes` after it is
  // needed.
  const Row rows[] = {
      {"WikipediaSearchResponseRaw", "{}", true, R"({"query":null,"continue":null})"},
      {"WikipediaSearchResponseRaw", "[]", true, R"({"query":null,"continue":null})"},
      {"WikipediaSearchResponseRaw", R"({"query":{"searchinfo":{"totalhits":12}},"continue":{"sroffset":20}})", true,
       R"({"query":{"search":[],"searchinfo":{"totalhits":12}},"continue":{"sroffset":20}})"},
      {"WikipediaSearchQuery", "[]", true, R"({"search":[],"searchinfo":null})"},
      {"WikipediaSearchQuery", R"({"search":null})", false, "invalid type: null, expected a sequence"},
      {"WikipediaSearchQuery", R"({"search":[{"title":"Abbey Road"}]})", false, "missing field `pageid`"},
      {"WikipediaSearchInfo", "{}", true, R"({"totalhits":0})"},
      {"WikipediaSearchInfo", "[]", true, R"({"totalhits":0})"},
      {"WikipediaSearchInfo", R"({"totalhits":null})", false, "invalid type: null, expected i64"},
      {"WikipediaSearchContinue", "[]", true, R"({"sroffset":null})"},
      {"WikipediaSearchContinue", R"({"sroffset":10,"continue":"-||"})", true, R"({"sroffset":10})"},
      {"WikipediaSearchResultRaw", R"({"title":"Abbey Road","pageid":1})", true,
       R"({"title":"Abbey Road","pageid":1,"snippet":null,"wordcount":null,"timestamp":null})"},
      {"WikipediaSearchResultRaw", R"({"title":"Abbey Road","page_id":1})", false, "missing field `pageid`"},
      {"WikipediaSearchResultRaw", R"(["Abbey Road",1,null,null])", false,
       "invalid length 4, expected struct WikipediaSearchResultRaw with 5 elements"},
      {"WikipediaSummaryResponse", "{}", true,
       R"({"title":null,"description":null,"extract":null,"thumbnail":null,"content_urls":null})"},
      {"WikipediaSummaryResponse", R"({"content_urls":{"mobile":{"page":"m"}},"thumbnail":{"width":320}})", true,
       R"({"title":null,"description":null,"extract":null,"thumbnail":{"source":null},"content_urls":{"desktop":null}})"},
      {"WikipediaSummaryResponse", R"([null,null,null,null])", false,
       "invalid length 4, expected struct WikipediaSummaryResponse with 5 elements"},
      {"WikipediaContentUrls", R"({"desktop":{}})", true, R"({"desktop":{"page":null}})"},
      {"WikipediaContentUrls", "[]", false, "invalid length 0, expected struct WikipediaContentUrls with 1 element"},
      {"WikipediaContentUrl", "[]", false, "invalid length 0, expected struct WikipediaContentUrl with 1 element"},
      {"WikipediaThumbnail", "[]", false, "invalid length 0, expected struct WikipediaThumbnail with 1 element"},
      {"WikipediaParseTextResponse", R"({"parse":{"text":"<p>x</p>"}})", true, R"({"parse":{"text":"<p>x</p>"}})"},
      {"WikipediaParseTextResponse", "[]", false,
       "invalid length 0, expected struct WikipediaParseTextResponse with 1 element"},
      {"WikipediaParseTextData", R"({"text":{"*":"<p>x</p>"}})", false, "invalid type: map, expected a string"},
      {"WikipediaParseTextData", "[]", false, "invalid length 0, expected struct WikipediaParseTextData with 1 element"},
      {"WikipediaParseSectionsResponse", "{}", true, "decoded"},
      {"WikipediaParseSectionsResponse", "[]", false,
       "invalid length 0, expected struct WikipediaParseSectionsResponse with 1 element"},
      {"WikipediaParseSectionsData", "[]", true, "decoded"},
      {"WikipediaParseSectionsData", R"({"sections":null})", false, "invalid type: null, expected a sequence"},
      {"WikipediaParseSectionItem", R"({"index":"1","number":"1.2","level":2,"toclevel":"1"})", true, "decoded"},
      {"WikipediaParseSectionItem", R"({"index":1})", false, "invalid type: integer `1`, expected a string"},
      {"WikipediaParseSectionItem", R"({"toclevel":1.5})", false,
       "data did not match any variant of untagged enum StringOrNumber"},
      {"WikipediaParseSectionItem", R"({"level":9223372036854775808})", false,
       "data did not match any variant of untagged enum StringOrNumber"},
      {"WikipediaParseSectionItem", R"({"number":true})", false,
       "data did not match any variant of untagged enum StringOrNumber"},
      {"WikipediaParseSectionItem", R"(["1","Track listing","Track_listing","2",2])", false,
       "invalid length 5, expected struct WikipediaParseSectionItem with 6 elements"},
      {"WikipediaSection", R"({"id":1,"line":"Track listing"})", true,
       R"({"id":1,"line":"Track listing","anchor":null,"number":null,"level":null,"text":null})"},
      {"WikipediaSection", R"({"id":1})", false, "missing field `line`"},
      {"WikipediaSection", R"({"id":1,"line":"l","level":"2"})", false, "invalid type: string \"2\", expected i64"},
      {"WikipediaSection", R"({"id":1,"line":"l","number":2})", false, "invalid type: integer `2`, expected a string"},
      {"WikipediaSection", R"([1,"l",null,null,null])", false,
       "invalid length 5, expected struct WikipediaSection with 6 elements"},
      {"WikipediaSummary", R"({"status":"matched"})", true,
       R"({"status":"matched","title":null,"description":null,"extract":null,"url":null,"thumbnail_url":null,)"
       R"("language":null,"fields":null,"notes":null})"},
      {"WikipediaSummary", R"({"status":"matched","fields":{"Year":1969}})", false,
       "invalid type: integer `1969`, expected a string"},
      {"WikipediaSummary", R"({"title":"Abbey Road"})", false, "missing field `status`"},
      {"WikipediaSummary", R"(["matched",null,null,null,null,null,null,null])", false,
       "invalid length 9, expected struct WikipediaSummary with 10 elements"},
      {"WikipediaSummary", R"(["matched",null,null,null,null,null,"en",null,[{"status":"used"}],null])", true,
       R"({"status":"matched","title":null,"description":null,"extract":null,"url":null,"thumbnail_url":null,)"
       R"("language":"en","fields":null,"used_results":[{"status":"used","title":null,"description":null,)"
       R"("extract":null,"url":null,"thumbnail_url":null,"language":null,"fields":null,"notes":null}],"notes":null})"},
  };
  // In the last row the inner summary is written without `used_results`, since it has none, and
  // with its other absent members as null.
  record_rows_detail::check_rows(form_codecs(), rows);
}

// Flags are integers not limited to 0 and 1: -1 reads and is written back, but 1.0, a quoted "1"
// and 9223372036854775808, one past the i64 range, are refused. `fields_json` wants a string that
// contains JSON, so a bare `[]` is refused while `"[]"` reads. Texts are kept as given: the spaces
// around `  Vinyl  ` survive, so trimming is not the decoder's work.
TEST(RecordForms, TemplateImportsTakeTextsAsStringsAndFlagsAsAnyInteger) {
  // The twelve members as null, the result for an import that brings nothing known: an empty
  // object, explicit nulls, unknown keys such as `id`, and an array of twelve nulls lead here.
  const std::string none =
      R"({"name":null,"marketplace":null,"fields_json":null,"default_settings_json":null,)"
      R"("description_template_html":null,"ai_schema_json":null,"services_json":null,"field_sources_json":null,)"
      R"("tags_json":null,"collection":null,"is_archived":null,"is_favorite":null})";
  // Although `{}` reads, an array must reach its last place: eleven nulls are refused with length
  // 11. Thirteen are refused too, with a different message and by the value route alone. Rows that
  // end in `true` expect a fragment, so they can check one key and its value without repeating the
  // nulls around it. The comma kept at the end of `"is_archived":-1,` makes sure that the number
  // ends there.
  const Row rows[] = {
      {"TemplateImportPayload", "{}", true, none},
      {"TemplateImportPayload", R"({"name":null,"is_favorite":null,"id":"t1","ai_prompt":{"x":1}})", true, none},
      {"TemplateImportPayload", "[null,null,null,null,null,null,null,null,null,null,null,null]", true, none},
      {"TemplateImportPayload", "[null,null,null,null,null,null,null,null,null,null,null]", false,
       "invalid length 11, expected struct TemplateImportPayload with 12 elements"},
      {"TemplateImportPayload", "[null,null,null,null,null,null,null,null,null,null,null,null,null]", false,
       "invalid length 13, expected fewer elements in array", Via::value_only},
      {"TemplateImportPayload", R"({"is_archived":1,"fields_json":"[]","name":"  Vinyl  "})", true,
       R"({"name":"  Vinyl  ","marketplace":null,"fields_json":"[]",)", Via::both, true},
      {"TemplateImportPayload", R"({"is_archived":-1})", true, R"("is_archived":-1,)", Via::both, true},
      {"TemplateImportPayload", R"({"is_archived":1.0})", false, "invalid type: floating point `1.0`, expected i64"},
      {"TemplateImportPayload", R"({"is_archived":9223372036854775808})", false,
       "invalid value: integer `9223372036854775808`, expected i64"},
      {"TemplateImportPayload", R"({"is_archived":"1"})", false, "invalid type: string \"1\", expected i64"},
      {"TemplateImportPayload", R"({"fields_json":[]})", false, "invalid type: sequence, expected a string"},
      {"TemplateImportPayload", R"({"collection":7})", false, "invalid type: integer `7`, expected a string"},
  };
  // `collection` refuses the integer 7, as a number is not turned into text: a collection of that
  // name has to arrive in quotes.
  record_rows_detail::check_rows(form_codecs(), rows);
}

// `payload` must be there but may be null, and the null is written back, so an entry with no
// payload can be told from one whose sender left the key out. `schemaVersion` is an i64 and -3
// passes: the decoder checks the form and not the meaning. Keys are camelCase, so `session_id` is
// unknown: its value 5 is skipped without a type check, and `sessionId` stays null.
TEST(RecordForms, DiagnosticRecordsUseCamelCaseAndKeepANullPayload) {
  // An entry as an array has 17 places with `payload` at index 16, so sixteen elements are refused
  // with length 16. In the full array the payload `{"b":1,"a":2}` comes back with its keys sorted,
  // while the record's own keep declaration order. One query text appears in two rows because a
  // fragment covers a single stretch: the first checks the beginning, where an empty `sessionId`
  // stays an empty text, the second the end, where `limit` stays -5.
  const Row rows[] = {
      {"DiagnosticLogEntry",
       R"({"schemaVersion":-3,"ts":"t","seq":1,"sessionId":"s","traceId":"tr","workflow":"w","appVersion":"1",)"
       R"("scope":"ui","event":"e","category":"c","payload":null,"extra":[1]})",
       true,
       R"({"schemaVersion":-3,"ts":"t","seq":1,"sessionId":"s","traceId":"tr","parentTraceId":null,"workflow":"w",)"
       R"("listingId":null,"runId":null,"sourceKind":null,"fieldPath":null,"route":null,"appVersion":"1",)"
       R"("scope":"ui","event":"e","category":"c","payload":null})"},
      {"DiagnosticLogEntry",
       R"({"schemaVersion":1,"ts":"t","seq":1,"sessionId":"s","traceId":"tr","workflow":"w","appVersion":"1",)"
       R"("scope":"ui","event":"e","category":"c"})",
       false, "missing field `payload`"},
      {"DiagnosticLogEntry", R"({"schemaVersion":1,"seq":1})", false, "missing field `ts`"},
      {"DiagnosticLogEntry", R"({"schemaVersion":"1"})", false, "invalid type: string \"1\", expected i64"},
      {"DiagnosticLogEntry", R"({"schemaVersion":1,"ts":"t","seq":9223372036854775808})", false,
       "invalid value: integer `9223372036854775808`, expected i64"},
      {"DiagnosticLogEntry", R"({"schemaVersion":1,"ts":null})", false, "invalid type: null, expected a string"},
      {"DiagnosticLogEntry", R"([1,"t",1,"s","tr",null,"w",null,null,null,null,null,"1","ui","e","c"])", false,
       "invalid length 16, expected struct DiagnosticLogEntry with 17 elements"},
      {"DiagnosticLogEntry", R"([1,"t",1,"s","tr",null,"w",null,null,null,null,"/x","1","ui","e","c",{"b":1,"a":2}])",
       true, R"("route":"/x","appVersion":"1","scope":"ui","event":"e","category":"c","payload":{"a":2,"b":1}})",
       Via::both, true},
      {"DiagnosticLogEventQuery", "{}", true,
       R"({"sessionId":null,"listingId":null,"sourceKind":null,"event":null,"category":null,"traceId":null,)"
       R"("runId":null,"fieldPath":null,"fromTs":null,"toTs":null,"limit":null,"offset":null})"},
      {"DiagnosticLogEventQuery", R"({"session_id":5})", true,
       R"({"sessionId":null,"listingId":null,"sourceKind":null,"event":null,"category":null,"traceId":null,)"
       R"("runId":null,"fieldPath":null,"fromTs":null,"toTs":null,"limit":null,"offset":null})"},
      {"DiagnosticLogEventQuery", R"({"sessionId":"","limit":-5,"offset":0})", true,
       R"({"sessionId":"","listingId":null,)", Via::both, true},
      {"DiagnosticLogEventQuery", R"({"sessionId":"","limit":-5,"offset":0})", true, R"("limit":-5,"offset":0})",
       Via::both, true},
      {"DiagnosticLogEventQuery", R"({"toTs":1})", false, "invalid type: integer `1`, expected a string"},
      {"DiagnosticLogEventQuery", "[null,null,null,null,null,null,null,null,null,null,null]", false,
       "invalid length 11, expected struct DiagnosticLogEventQuery with 12 elements"},
      {"DiagnosticLogSessionStartInput",
       R"({"sessionId":"s","startedAt":"t","appVersion":"1","categories":[],"options":null})", true,
       R"({"sessionId":"s","startedAt":"t","appVersion":"1","route":null,"categories":[],"options":null})"},
      {"DiagnosticLogSessionStartInput",
       R"({"sessionId":"s","startedAt":"t","appVersion":"1","categories":null,"options":{}})", false,
       "invalid type: null, expected a sequence"},
      {"DiagnosticLogSessionStartInput",
       R"({"sessionId":"s","startedAt":"t","appVersion":"1","categories":["ui",1],"options":{}})", false,
       "invalid type: integer `1`, expected a string"},
      {"DiagnosticLogSessionStartInput", R"({"sessionId":"s","startedAt":"t","appVersion":"1","categories":[]})",
       false, "missing field `options`"},
  };
  // At a session start `categories` refuses null while `options` accepts it, yet leaving `options`
  // out is an error, the same rule as for an entry's `payload`.
  record_rows_detail::check_rows(form_codecs(), rows);
}

}  // namespace
}  // namespace kerbonix
