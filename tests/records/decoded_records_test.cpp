// The records the program decodes from command arguments, stored columns,
// settings and cloud answers, walked declaration by declaration: each row
// decodes a JSON text and the value it denotes and checks the record's
// encoding or the decoder's exact message (absence rules, defaults, array
// forms, aliases, number kinds, enum texts).

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/record_codecs.hpp"
#include "support/record_rows.hpp"

namespace kerbonix::decoded_records_test_detail {

using record_rows_detail::Codecs;
using record_rows_detail::Row;
using record_rows_detail::Via;

// The table is built on the first call and then shared by all tests in the program, so it must
// stay read-only. Being local to the function, it does not depend on the order in which globals in
// other sources are initialised.
const Codecs& decoded_codecs() {
  // A row refers to its record by one of these names as plain text, which the compiler cannot
  // check, so a misspelling shows up when the tests run. The names stand in ascending byte order.
  // Adding one also widens the first test below, which makes its rows from the whole table.
  static const Codecs table = kerbonix::testing::record_codecs_named({
      "AnalyzeData",
      "ApplyAutoFillValuesOptions",
      "ApplyFieldChange",
      "ApplyFieldOptions",
      "AutomationSettingWrite",
      "ClearAutoFillValuesOptions",
      "DiagnosticLogEntry",
      "DiagnosticLogEventQuery",
      "DiagnosticLogSessionStartInput",
      "DiscogsSearchResult",
      "EbayBrowseItemDetails",
      "EbayCategoryInference",
      "EbayCategoryNormalizationCandidate",
      "EbayItemSnapshot",
      "EbayPricingStrategy",
      "EbayResultItem",
      "EbayResultMatchInfo",
      "EbayResultQuery",
      "EbayResultStats",
      "EbayResultStatsBundle",
      "EbayResultsPayload",
      "EbayResultsSearchCategory",
      "FieldDecisionCandidateInput",
      "FieldDecisionChainStepInput",
      "FieldEvidenceAnchor",
      "ResolveFieldsOptions",
      "ResolvedEbayCategoryTree",
      "ResolverFieldPolicyOverride",
      "ResolverFieldPolicyOverrides",
      "ResolverPanelCandidateInput",
      "ResolverPanelComparisonCandidateInput",
      "ResolverPanelConfidenceResult",
      "ResolverPanelEvidenceCandidateInput",
      "ResolverPanelEvidenceEntryInput",
      "ResolverPanelLocalInput",
      "ResolverPanelScorePersistenceInput",
      "ResolverPanelScoringListingValues",
      "ResolverScoringComponentWeightOverrides",
      "ResolverScoringGuardLimitOverrides",
      "ResolverScoringPolicyOverrides",
      "ResolverTuningOverrides",
      "ScoreExplain",
      "ScoreExplainComponent",
      "ScoreExplainThreshold",
      "SetAutomationSettingsRequest",
      "SourceCandidate",
      "SourceEvidenceCandidate",
      "SourceRequestContext",
      "SourceResultSelectionEvidenceUpdate",
      "SourceResultSelectionUseOriginUpdate",
      "SourceResultSnapshot",
      "SourceSelection",
      "StoredEbayCategoryExplain",
      "TemplateImportPayload",
      "WikidataSearchResponse",
      "WikidataSearchResult",
      "WikipediaSearchResponse",
      "WikipediaSearchResult",
  });
  // The reference stays valid until the program ends, because the table has static storage.
  return table;
}

// The full encoding of a snapshot whose two times are unset. An encoder writes an unset optional
// field as null instead of leaving the key out, and keeps declaration order, so the literal must
// list all nine keys in that order. The adjacent literals join into one text without a break.
constexpr std::string_view kSnapshotNulls =
    R"({"item_id":"1","listing_type":"FixedPriceItem","listing_duration":"GTC","quantity":3,"quantity_sold":0,)"
    R"("bid_count":0,"listing_status":"Active","start_time":null,"end_time":null})";

// The encoding of ApplyFieldOptions with nothing set. The booleans are null and not false, so "not
// given" stays distinguishable from an explicit false.
const std::string kNoOptions =
    R"({"dry_run":null,"force":null,"if_updated_at":null,"operation_id":null,"only_empty":null})";

}  // namespace kerbonix::decoded_records_test_detail

namespace kerbonix {
namespace {

using namespace decoded_records_test_detail;

// Every declaration answers a value that is neither an object nor an array
// with its own record name.
TEST(DecodedRecords, EveryDeclarationNamesItsRecordWhereARecordIsExpected) {
  // Each entry pairs a JSON text with the way messages describe it. The text "x" in quotes is
  // described as string "x", which forms the middle of a message such as: invalid type: string
  // "x", expected struct EbayItemSnapshot.
  constexpr record_rows_detail::NonRecordValue kValues[] = {{"\"x\"", "string \"x\""}, {"7", "integer `7`"}};
  // The rows are generated from the table, so a record added there is covered here without a row
  // written by hand.
  const auto rows = record_rows_detail::rows_naming_the_expected_record(decoded_codecs(), kValues);
  record_rows_detail::check_rows(decoded_codecs(), rows);
}

// Seven of the fields are required and the two times are optional. By key the times may be left
// out and come back as null. By position they may not: eight elements fail with "invalid length
// 8", because an optional field without a default still needs its element.
TEST(DecodedRecords, TheCloudListingSnapshotTakesItsNineFieldsByKeyOrPosition) {
  // The seven required members without the surrounding braces, so that a row can close the object
  // at once or add further members before closing it.
  const std::string seven =
      R"("item_id":"1","listing_type":"FixedPriceItem","listing_duration":"GTC","quantity":3,"quantity_sold":0,)"
      R"("bid_count":0,"listing_status":"Active")";
  // A row gives the record's name, the JSON text, whether decoding succeeds, and then the expected
  // encoding or message. A Via entry limits the row to a parsed value or to reading the text
  // directly. Messages in rows for both ways leave out the position; text_only rows state it.
  // kSnapshotNulls is wrapped in std::string because a string_view does not convert to one by
  // itself.
  const Row rows[] = {
      {"EbayItemSnapshot", "{" + seven + "}", true, std::string(kSnapshotNulls)},
      {"EbayItemSnapshot", "{" + seven + R"(,"start_time":null,"end_time":null})", true, std::string(kSnapshotNulls)},
      {"EbayItemSnapshot", R"({"item_id":"1","listing_type":"x","listing_duration":"GTC","quantity":3,)"
                           R"("quantity_sold":0,"bid_count":0})",
       false, "missing field `listing_status`"},
      {"EbayItemSnapshot", R"({"listing_type":"x","listing_duration":"GTC","quantity":3,"quantity_sold":0,)"
                           R"("listing_status":"Active"})",
       false, "missing field `item_id`"},
      {"EbayItemSnapshot", "{" + seven + R"(,"quantity":3.0})", false,
       "invalid type: floating point `3.0`, expected i64", Via::value_only},
      {"EbayItemSnapshot", R"({"item_id":"1","listing_type":"x","listing_duration":"GTC","quantity":null})", false,
       "invalid type: null, expected i64"},
      {"EbayItemSnapshot", R"({"bid_count":"0"})", false, "invalid type: string \"0\", expected i64"},
      {"EbayItemSnapshot", R"(["1","FixedPriceItem","GTC",3,0,0,"Active",null,"2026-01-02T00:00:00Z"])", true,
       R"({"item_id":"1","listing_type":"FixedPriceItem","listing_duration":"GTC","quantity":3,"quantity_sold":0,)"
       R"("bid_count":0,"listing_status":"Active","start_time":null,"end_time":"2026-01-02T00:00:00Z"})"},
      {"EbayItemSnapshot", R"(["1","x","GTC",null,0,0,"Active",null,null])", false,
       "invalid type: null, expected i64"},
      {"EbayItemSnapshot", R"(["1","x","GTC",3,0,0,"Active",null])", false,
       "invalid length 8, expected struct EbayItemSnapshot with 9 elements"},
      {"EbayItemSnapshot", R"(["1","x","GTC",3,0,0,"Active",null,null,1])", false,
       "invalid length 10, expected fewer elements in array", Via::value_only},
      // Read from text, the element after the last field is where the value should have ended.
      {"EbayItemSnapshot", R"(["1","x","GTC",3,0,0,"Active",null,null,1])", false,
       "trailing characters at line 1 column 41", Via::text_only},
      {"EbayItemSnapshot", "[]", false, "invalid length 0, expected struct EbayItemSnapshot with 9 elements"},
      {"EbayItemSnapshot", "null", false, "invalid type: null, expected struct EbayItemSnapshot"},
      {"EbayItemSnapshot", "\"x\"", false, "invalid type: string \"x\", expected struct EbayItemSnapshot"},
  };
  // The row that adds "quantity":3.0 to the seven members repeats a key. In a parsed value the
  // later one wins and its type is refused, but read from text the repetition itself would be the
  // fault, so the row is value_only. The object lacking both item_id and bid_count reports
  // item_id, the earlier declaration. The text row's column 41 is the tenth element, right after
  // the comma at 40.
  record_rows_detail::check_rows(decoded_codecs(), rows);
}

// Option records consist of optional fields, so an empty object is valid and yields nulls
// throughout. Whoever uses the decoded options has to choose what null means, since the decoder
// fills in nothing. By position the same records are strict, and an array one element short is
// refused.
TEST(DecodedRecords, CommandOptionsHaveNoDefaultsAndTakeOnlyTheirOwnKinds) {
  // What is checked is the kind, not the meaning: if_updated_at accepts "not a time" and
  // trigger_source accepts "anything", because both are plain texts at this stage. Validation of
  // their content has to happen after decoding. The unknown member x is skipped.
  const Row rows[] = {
      {"ApplyFieldOptions", "{}", true, kNoOptions},
      {"ApplyFieldOptions", R"({"dry_run":null,"force":false,"if_updated_at":"not a time","x":1})", true,
       R"({"dry_run":null,"force":false,"if_updated_at":"not a time","operation_id":null,"only_empty":null})"},
      {"ApplyFieldOptions", R"({"dry_run":"true"})", false, "invalid type: string \"true\", expected a boolean"},
      {"ApplyFieldOptions", R"({"only_empty":1})", false, "invalid type: integer `1`, expected a boolean"},
      {"ApplyFieldOptions", R"([true,null,null,"op",false])", true,
       R"({"dry_run":true,"force":null,"if_updated_at":null,"operation_id":"op","only_empty":false})"},
      {"ApplyFieldOptions", R"([true,null,null,"op"])", false,
       "invalid length 4, expected struct ApplyFieldOptions with 5 elements"},
      {"ResolveFieldsOptions", R"({"review_threshold":70,"min_sources":2,"target_item_specific_keys":[]})", true,
       R"({"review_threshold":70.0,"min_sources":2,"require_identifier":null,"target_item_specific_keys":[],)"
       R"("include_explanation_payloads":null})"},
      {"ResolveFieldsOptions", R"({"review_threshold":0.7,"target_item_specific_keys":["b","a","b"]})", true,
       R"({"review_threshold":0.7,"min_sources":null,"require_identifier":null,)"
       R"("target_item_specific_keys":["b","a","b"],"include_explanation_payloads":null})"},
      {"ResolveFieldsOptions", R"({"min_sources":-1})", false, "invalid value: integer `-1`, expected usize"},
      {"ResolveFieldsOptions", R"({"min_sources":2.0})", false, "invalid type: floating point `2.0`, expected usize"},
      {"ResolveFieldsOptions", R"({"min_sources":2.5})", false, "invalid type: floating point `2.5`, expected usize"},
      {"ResolveFieldsOptions", R"({"target_item_specific_keys":["a",1]})", false,
       "invalid type: integer `1`, expected a string"},
      {"ResolveFieldsOptions", "[null,null,null,null]", false,
       "invalid length 4, expected struct ResolveFieldsOptions with 5 elements"},
      {"ResolveFieldsOptions", "[null,null,null,null,null,null]", false,
       "invalid length 6, expected fewer elements in array", Via::value_only},
      {"ClearAutoFillValuesOptions", R"({"only_empty":true,"trigger_source":"anything"})", true,
       R"({"dry_run":null,"force":null,"if_updated_at":null,"operation_id":null,"trigger_source":"anything",)"
       R"("prepared_projection_bundle_id":null,"source_snapshot_hash":null})"},
      {"ClearAutoFillValuesOptions", "[null,null,null,null,null,null]", false,
       "invalid length 6, expected struct ClearAutoFillValuesOptions with 7 elements"},
      {"ApplyAutoFillValuesOptions", R"({"plan_when_disabled":true,"prepared_projection_overlay_variant_id":"v"})",
       true, R"("plan_when_disabled":true,"persist_plan_snapshot":null)", Via::both, true},
      {"ApplyAutoFillValuesOptions", "[null,null,null,null,null,null,null,null,null,null,null,null,null,null]",
       false, "invalid length 14, expected struct ApplyAutoFillValuesOptions with 15 elements"},
      {"ApplyAutoFillValuesOptions", R"({"persist_plan_snapshot":"yes"})", false,
       "invalid type: string \"yes\", expected a boolean"},
  };
  // review_threshold is floating point, so 70 comes back as 70.0. min_sources is an unsigned whole
  // number: -1 is the right kind but out of range, while 2.0 is the wrong kind although its value
  // is whole. The list of keys keeps its order and its repeated "b". An empty list stays empty and
  // does not turn into null.
  record_rows_detail::check_rows(decoded_codecs(), rows);
}

// kind can also arrive under the key type, but the encoding writes kind. Giving both is a
// duplicate and not a choice, and the message names kind whichever of the two is met second.
TEST(DecodedRecords, SearchHitsOfTheOutsideSourcesKeepTheirKindsAndTheKindAlias) {
  // Where the last entry of a row is true, the expected text is just a fragment of the encoding,
  // which keeps records with many fields readable. Via::both is written out in those rows only
  // because the flag comes after it.
  const Row rows[] = {
      {"DiscogsSearchResult", R"({"id":-5,"type":"release","year":"1999","score":3})", true,
       R"("id":-5,"kind":"release","title":null,"year":"1999")", Via::both, true},
      {"DiscogsSearchResult", R"({"id":1,"type":"release","score":3})", true, R"("score":3.0)", Via::both, true},
      {"DiscogsSearchResult", R"({"id":1,"kind":"master","type":"release"})", false, "duplicate field `kind`",
       Via::value_only},
      {"DiscogsSearchResult", R"({"id":1,"kind":"master","type":"release"})", false, "duplicate field `kind`"},
      // Older answers send the year as a number; it reads as its decimal text.
      {"DiscogsSearchResult", R"({"id":1,"kind":"release","year":1999})", true, R"("year":"1999")", Via::both,
       true},
      {"DiscogsSearchResult", R"({"id":"12","kind":"release"})", false, "invalid type: string \"12\", expected i64"},
      {"DiscogsSearchResult", R"({"id":9223372036854775808,"kind":"release"})", false,
       "invalid value: integer `9223372036854775808`, expected i64"},
      {"DiscogsSearchResult", R"({"id":1,"kind":"release","barcode":null,"score":null})", true,
       R"("barcode":null,"score":null)", Via::both, true},
      {"DiscogsSearchResult", R"({"id":1,"kind":"release","barcode":["1",null]})", false,
       "invalid type: null, expected a string"},
      {"DiscogsSearchResult", R"({"title":"x"})", false, "missing field `id`"},
      {"DiscogsSearchResult", R"({"id":1})", false, "missing field `kind`"},
      {"DiscogsSearchResult", R"({"id":1,"kind":null})", false, "invalid type: null, expected a string"},
      // The array form may stop before the four trailing fields, never earlier.
      {"DiscogsSearchResult", R"([1,"release",null,null,null,null,null,null,null,null,null,null,null,null])", true,
       R"("catno":null,"barcode":null,"score":null,"reasons":null})", Via::both, true},
      {"DiscogsSearchResult", R"([1,"release",null,null,null,null,null,null,null,null,null,null,null])", false,
       "invalid length 13, expected struct DiscogsSearchResult with 18 elements"},
      {"WikipediaSearchResponse", R"({"results":[{"title":"A","page_id":7}],"total_hits":1,"next_offset":null})",
       true,
       R"({"results":[{"title":"A","page_id":7,"snippet":null,"wordcount":null,"timestamp":null}],"total_hits":1,)"
       R"("next_offset":null})"},
      {"WikipediaSearchResponse", R"({"results":[]})", false, "missing field `total_hits`"},
      {"WikipediaSearchResponse", R"({"results":null,"total_hits":1})", false,
       "invalid type: null, expected a sequence"},
      {"WikipediaSearchResponse", R"([[],3])", false,
       "invalid length 2, expected struct WikipediaSearchResponse with 3 elements"},
      {"WikipediaSearchResponse", R"([[],3,null,1])", false, "invalid length 4, expected fewer elements in array",
       Via::value_only},
      {"WikipediaSearchResult", R"({"title":"A","page_id":7,"wordcount":12.5})", false,
       "invalid type: floating point `12.5`, expected i64"},
      {"WikipediaSearchResult", R"({"title":"A","page_id":"7"})", false, "invalid type: string \"7\", expected i64"},
      {"WikipediaSearchResult", R"({"title":null,"page_id":7})", false, "invalid type: null, expected a string"},
      {"WikidataSearchResponse", R"({"results":[]})", true, R"({"results":[],"next_offset":null})"},
      {"WikidataSearchResponse", R"({"results":null})", false, "invalid type: null, expected a sequence"},
      {"WikidataSearchResult", R"({"id":"Q1"})", false, "missing field `label`"},
      {"WikidataSearchResult", R"({"id":1,"label":"x"})", false, "invalid type: integer `1`, expected a string"},
      {"WikidataSearchResult", R"(["Q1","Universe"])", false,
       "invalid length 2, expected struct WikidataSearchResult with 3 elements"},
      {"WikidataSearchResult", "7", false, "invalid type: integer `7`, expected struct WikidataSearchResult"},
  };
  // DiscogsSearchResult has 18 fields, the last four with defaults. An array of 14 elements is
  // therefore complete and one of 13 fails. The year accepts a number and stores its text, a
  // leniency the id does not share: "12" is refused there. next_offset in WikipediaSearchResponse
  // may be missing by key, yet an array of two elements fails because it has no default.
  record_rows_detail::check_rows(decoded_codecs(), rows);
}

// Reading stored data depends on these rules staying as they are, since a changed key, enum text
// or default would change how existing rows are read. Missing fields of a snapshot are named in
// declaration order: status, then notes, then candidates. evidence may be absent but not null,
// which marks it as a defaulted list and not an optional one.
TEST(DecodedRecords, StoredRecordsReadTheirDefaultsEnumsAndNestedRecords) {
  // Two rows share one input with two faults, status 1 and candidates 2. As a value it is walked
  // in key order and candidates fails first; as text it is read as written and status fails first,
  // at column 11. Code that compares messages must know which way the record was read.
  const Row rows[] = {
      // Source result snapshots.
      {"SourceResultSnapshot", "{}", false, "missing field `status`"},
      {"SourceResultSnapshot", R"({"status":"success"})", false, "missing field `notes`"},
      {"SourceResultSnapshot", R"({"status":"success","notes":[]})", false, "missing field `candidates`"},
      {"SourceResultSnapshot", R"({"status":"Success","notes":[],"candidates":[]})", false,
       "unknown variant `Success`, expected one of `idle`, `running`, `success`, `empty`, `no_match`, `failed`, "
       "`unavailable`"},
      {"SourceResultSnapshot", R"({"status":{"failed":null},"notes":[],"candidates":[]})", true,
       R"("status":"failed")", Via::both, true},
      {"SourceResultSnapshot", R"({"status":{"failed":1},"notes":[],"candidates":[]})", false,
       "invalid type: integer `1`, expected unit"},
      {"SourceResultSnapshot", R"({"status":{},"notes":[],"candidates":[]})", false,
       "invalid value: map, expected map with a single key"},
      {"SourceResultSnapshot", R"({"status":7,"notes":[],"candidates":[]})", false,
       "invalid type: integer `7`, expected string or map"},
      {"SourceResultSnapshot", R"({"status":"success","notes":[],"candidates":[],"evidence":null})", false,
       "invalid type: null, expected a sequence"},
      // Mistyped under `candidates` and `status`: `candidates` comes first in key order.
      {"SourceResultSnapshot", R"({"status":1,"notes":[],"candidates":2})", false,
       "invalid type: integer `2`, expected a sequence", Via::value_only},
      // Text is read in written order.
      {"SourceResultSnapshot", R"({"status":1,"notes":[],"candidates":2})", false,
       "invalid type: integer `1`, expected string or map at line 1 column 11", Via::text_only},
      {"SourceResultSnapshot", R"({"status":"success","notes":[],"candidates":[{"score":"1"}]})", false,
       "invalid type: string \"1\", expected f64"},
      {"SourceResultSnapshot",
       R"({"status":"success","notes":[],"candidates":[],"evidence":[{"field_values":{},"support_count":2.0}]})",
       false, "invalid type: floating point `2.0`, expected i64"},
      {"SourceResultSnapshot",
       R"({"status":"success","notes":[],"candidates":[],"evidence":[{"field_values":{"a":1}}]})", false,
       "invalid type: integer `1`, expected a string"},
      {"SourceResultSnapshot", R"({"status":"success","notes":[],"candidates":[{"support_count":1}]})", false,
       "missing field `reasons`"},
      // Selection updates.
      {"SourceResultSelectionUseOriginUpdate", R"({"source_id":"ebay"})", false, "missing field `sourceId`"},
      {"SourceResultSelectionUseOriginUpdate", R"({"sourceId":"ebay","used":1})", false,
       "invalid type: integer `1`, expected a boolean"},
      {"SourceResultSelectionUseOriginUpdate", R"({"sourceId":"ebay","useOrigin":"Manual"})", false,
       "unknown variant `Manual`, expected `manual` or `observed`"},
      {"SourceResultSelectionUseOriginUpdate", R"({"sourceId":"ebay","clearScope":"All"})", false,
       "unknown variant `All`, expected `origin` or `all`"},
      {"SourceResultSelectionUseOriginUpdate", R"({"sourceId":"ebay","expectedAuthorityRevision":3.5})", false,
       "invalid type: floating point `3.5`, expected i64"},
      {"SourceResultSelectionUseOriginUpdate", R"({"sourceId":"ebay","evidence":{"evidenceRef":"r"}})", false,
       "missing field `fieldValues`"},
      // The category inference with its resolved tree.
      {"EbayCategoryInference", R"({"notes":[]})", false, "missing field `status`"},
      {"ResolvedEbayCategoryTree", R"(["1","t",null,"EBAY_US",0,"cache",72])", true,
       R"({"category_id":"1","category_tree_id":"t","category_tree_version":null,"marketplace_id":"EBAY_US",)"
       R"("site_id":0,"source":"cache","confidence":72.0,"mapped_from_category_id":null})"},
      {"ResolvedEbayCategoryTree", R"(["1","t"])", false,
       "invalid length 3, expected struct ResolvedEbayCategoryTree with 8 elements"},
      {"ResolvedEbayCategoryTree",
       R"({"category_id":"1","category_tree_id":"t","marketplace_id":"EBAY_US","site_id":"0","source":"c",)"
       R"("confidence":1})",
       false, "invalid type: string \"0\", expected i64"},
      {"ResolvedEbayCategoryTree",
       R"({"category_id":"1","category_tree_id":"t","marketplace_id":"EBAY_US","site_id":0,"confidence":1})", false,
       "missing field `source`"},
      {"ScoreExplain", "{}", false, "missing field `score_total`"},
      {"ScoreExplain", R"({"score_total":null})", false, "invalid type: null, expected f64"},
      // eBay results.
      {"EbayResultStatsBundle", R"([{"count":0},null])", true, R"("total_price":null)", Via::both, true},
      {"EbayResultStatsBundle", R"([{"count":0}])", false,
       "invalid length 1, expected struct EbayResultStatsBundle with 2 elements"},
      {"EbayResultStatsBundle", R"([{"count":0},null,1])", false, "invalid length 3, expected fewer elements in array",
       Via::value_only},
      {"EbayResultStatsBundle", R"({"item_price":null})", false, "invalid type: null, expected struct EbayResultStats"},
      {"EbayResultStatsBundle", R"({"item_price":{"count":12.0}})", false,
       "invalid type: floating point `12.0`, expected i64"},
      {"EbayResultStatsBundle", R"({"total_price":{"count":1}})", false, "missing field `item_price`"},
  };
  // An array for ResolvedEbayCategoryTree that stops after two elements reports length 3, not 2.
  // The third field, category_tree_version, has a default and is passed over, so the count stops
  // at marketplace_id, the first field that cannot be filled. Seven elements suffice because the
  // eighth is defaulted too. In EbayResultStatsBundle a null is refused for item_price but
  // accepted for total_price. A candidate holding the score "1" fails on that before its missing
  // reasons are noticed.
  record_rows_detail::check_rows(decoded_codecs(), rows);
}

// Key spelling differs from record to record and is not converted. The panel and log session
// inputs use sourceId-style keys, so session_id is unknown and sessionId counts as missing.
// ApplyFieldChange is the reverse: fieldPath is skipped and field_path is missing. The snake_case
// keys of the evidence candidate work because they are declared as aliases.
TEST(DecodedRecords, ArgumentRecordsOfThePanelTheLedgerAndTheLogNameTheirOwnKeys) {
  // requestAuthority has a default, so an empty object gives automatic, while an explicit null is
  // refused like any other non-enum value. The object form {"explicit": null} is accepted and
  // encoded back as the plain text explicit, so re-encoding may change the form but not the
  // meaning.
  const Row rows[] = {
      {"ResolverPanelScoringListingValues", R"({"title":"T"})", false, "missing field `description`"},
      {"ResolverPanelScoringListingValues", R"({"title":"T","description":"D","itemSpecifics":null})", false,
       "invalid type: null, expected a map"},
      {"ResolverPanelScoringListingValues", R"({"title":"T","description":"D","itemSpecifics":{"a":1}})", false,
       "invalid type: integer `1`, expected a string"},
      {"ResolverPanelScorePersistenceInput", "{}", true, R"("requestAuthority":"automatic")", Via::both, true},
      {"ResolverPanelScorePersistenceInput", R"({"requestAuthority":{"explicit":null}})", true,
       R"("requestAuthority":"explicit")", Via::both, true},
      {"ResolverPanelScorePersistenceInput", R"({"requestAuthority":"Explicit"})", false,
       "unknown variant `Explicit`, expected `automatic` or `explicit`"},
      {"ResolverPanelScorePersistenceInput", R"({"requestAuthority":null})", false,
       "invalid type: null, expected string or map"},
      {"ResolverPanelScorePersistenceInput", R"({"requestAuthority":{"automatic":null,"explicit":null}})", false,
       "invalid value: map, expected map with a single key"},
      {"ResolverPanelScorePersistenceInput", R"({"requestSequence":1.5})", false,
       "invalid type: floating point `1.5`, expected i64"},
      // The snake_case second keys of a stored evidence candidate.
      {"ResolverPanelEvidenceCandidateInput", R"({"source":"ebay","created_at":"t","support_count":2})", true,
       R"("createdAt":"t")", Via::both, true},
      {"ResolverPanelEvidenceCandidateInput", R"({"source":"ebay","evidenceRef":"a","evidence_ref":"b"})", false,
       "duplicate field `evidenceRef`", Via::value_only},
      {"ResolverPanelEvidenceCandidateInput", R"({"value":"x"})", false, "missing field `source`"},
      {"ResolverPanelEvidenceCandidateInput", R"({"source":"ebay","value":5})", false,
       "invalid type: integer `5`, expected a string"},
      {"ResolverPanelConfidenceResult", R"({"percent":87.5})", false,
       "invalid type: floating point `87.5`, expected i64"},
      {"ResolverPanelConfidenceResult", R"({"fields":null})", false, "invalid type: null, expected a sequence"},
      {"ResolverScoringPolicyOverrides", R"({"guardLimits":[1,2]})", false,
       "invalid length 2, expected struct ResolverScoringGuardLimitOverrides with 5 elements"},
      {"ResolverFieldPolicyOverrides", R"({"roles":null})", false, "invalid type: null, expected a map"},
      {"ResolverFieldPolicyOverrides", R"({"fields":{"title":{"include":1}}})", false,
       "invalid type: integer `1`, expected a boolean"},
      // Field changes and their decision records.
      {"ApplyFieldChange", "{}", false, "missing field `field_path`"},
      {"ApplyFieldChange", R"({"fieldPath":"title","value":"x","source":"s","action":"a","actor":"u","reasons":[]})",
       false, "missing field `field_path`"},
      {"ApplyFieldChange", R"({"field_path":"title","value":5})", false,
       "invalid type: integer `5`, expected a string"},
      {"ApplyFieldChange", R"({"field_path":"title","value":"x","source":"s","action":"a","actor":"u","reasons":null})",
       false, "invalid type: null, expected a sequence"},
      {"ApplyFieldChange", R"({"field_path":"title","explain_json":{"a":1}})", false,
       "invalid type: map, expected a string"},
      {"FieldDecisionCandidateInput", R"({"source":"s","value":"v","reasons":[],"support_count":-1})", false,
       "invalid value: integer `-1`, expected usize"},
      {"FieldDecisionCandidateInput", R"({"source":"s","value":"v","reasons":[],"support_count":3e0})", false,
       "invalid type: floating point `3.0`, expected usize"},
      {"FieldDecisionCandidateInput", R"({"source":"s","value":"v"})", false, "missing field `reasons`"},
      {"FieldDecisionChainStepInput", R"({"step_order":1})", false, "missing field `step_type`"},
      // The diagnostic log's inputs.
      {"DiagnosticLogSessionStartInput", R"({"session_id":"s"})", false, "missing field `sessionId`"},
      {"DiagnosticLogSessionStartInput", R"(["s","t","1.0",null,[]])", false,
       "invalid length 5, expected struct DiagnosticLogSessionStartInput with 6 elements"},
      {"DiagnosticLogEntry", R"({"seq":3.0})", false, "invalid type: floating point `3.0`, expected i64"},
      {"DiagnosticLogEventQuery", R"({"limit":"10"})", false, "invalid type: string \"10\", expected i64"},
      {"TemplateImportPayload", R"({"fields_json":{"a":1}})", false, "invalid type: map, expected a string"},
  };
  // explain_json and fields_json hold JSON as text, so a real object in their place is refused and
  // callers must serialise it first. The array [1,2] under guardLimits is taken as the array form
  // of the nested record, and the message names that record with its 5 elements, not the outer
  // one. support_count in a decision candidate is unsigned, so -1 is a range fault.
  record_rows_detail::check_rows(decoded_codecs(), rows);
}

// AnalyzeData shows open and strict fields side by side. confidence takes the text "high" as well
// as the number 0.5, and item_specifics takes a list or an object. tracklist, by contrast, has to
// be a text and lot_items a list. None of its ten fields has a default, so an array of nine
// elements is too short.
TEST(DecodedRecords, AnalysisTemplatesAutomationAndTheStoredExplanationKeepTheirOwnForms) {
  // In the item_specifics row Size is written before Colour but comes out after it: the kept JSON
  // is sorted by key, while the list ["Red","Blue"] keeps its order. A comparison with the
  // encoding must expect that.
  const Row rows[] = {
      {"AnalyzeData", R"({"confidence":"high","item_specifics":[]})", true,
       R"("confidence":"high")", Via::both, true},
      {"AnalyzeData", R"({"confidence":0.5,"item_specifics":{"Size":"L","Colour":["Red","Blue"]}})", true,
       R"("item_specifics":{"Colour":["Red","Blue"],"Size":"L"})", Via::both, true},
      {"AnalyzeData", R"({"tracklist":["A1"]})", false, "invalid type: sequence, expected a string"},
      {"AnalyzeData", R"({"lot_items":{}})", false, "invalid type: map, expected a sequence"},
      {"AnalyzeData", "[null,null,null,null,null,null,null,null,null]", false,
       "invalid length 9, expected struct AnalyzeData with 10 elements"},
      {"AnalyzeData", "[null,null,null,null,null,null,null,null,null,null,null]", false,
       "invalid length 11, expected fewer elements in array", Via::value_only},
      {"TemplateImportPayload", R"({"is_favorite":true})", false, "invalid type: boolean `true`, expected i64"},
      {"TemplateImportPayload", R"({"is_favorite":2})", true, R"("is_favorite":2)", Via::both, true},
      {"SetAutomationSettingsRequest", R"({"listing_id":"L1","settings":[]})", false, "missing field `listingId`"},
      {"SetAutomationSettingsRequest", R"({"listingId":"L1","settings":[["auto_fill","75"]]})", true,
       R"("settings":[{"key":"auto_fill","value":"75"}])", Via::both, true},
      {"AutomationSettingWrite", R"({"key":"auto_fill","value":75})", false,
       "invalid type: integer `75`, expected a string"},
      {"StoredEbayCategoryExplain", "[]", true, R"({"reasons":[]})"},
      {"StoredEbayCategoryExplain", R"([["a","b"]])", true, R"({"reasons":["a","b"]})"},
      {"StoredEbayCategoryExplain", R"([[],[]])", false, "invalid length 2, expected fewer elements in array",
       Via::value_only},
      {"StoredEbayCategoryExplain", R"({"reasons":null})", false, "invalid type: null, expected a sequence"},
      {"StoredEbayCategoryExplain", R"({"reasons":[1],"score":3})", false,
       "invalid type: integer `1`, expected a string"},
  };
  // is_favorite is an integer and not a flag: true is refused and 2 passes unchanged, so code
  // using it cannot assume 0 or 1. The settings row nests the array form, and ["auto_fill","75"]
  // becomes a key and a value by position. reasons in StoredEbayCategoryExplain is defaulted, so
  // an empty array decodes to an empty list; a null is still refused.
  record_rows_detail::check_rows(decoded_codecs(), rows);
}

// The machine-wide choices: a key twice fails only in text, where the message
// says where; -0 reads as 0; 1e400 is out of range; raw values keep their
// keys in ascending byte order.
TEST(DecodedRecords, TextReadingRulesHoldForEveryRecord) {
  // The first two rows give the same repeated label to both ways of reading. From text it fails at
  // column 30, the closing quote of the second key; as a parsed value the later "b" wins without
  // an error. Rows about 1e400 and about characters after the end are text_only because such input
  // cannot become a JSON value in the first place.
  const Row rows[] = {
      {"WikidataSearchResult", R"({"id":"Q1","label":"a","label":"b"})", false,
       "duplicate field `label` at line 1 column 30", Via::text_only},
      {"WikidataSearchResult", R"({"id":"Q1","label":"a","label":"b"})", true,
       R"({"id":"Q1","label":"b","description":null})", Via::value_only},
      {"WikipediaSearchResponse", R"({"results":[],"total_hits":-0})", true,
       R"({"results":[],"total_hits":0,"next_offset":null})"},
      {"ResolveFieldsOptions", R"({"review_threshold":1e400})", false, "number out of range at line 1 column 25",
       Via::text_only},
      {"SourceResultSnapshot", R"({"status":"success","notes":[],"candidates":[],"summary":{"b":1,"a":{"d":2,"c":3}}})",
       true, R"("summary":{"a":{"c":3,"d":2},"b":1})", Via::both, true},
      {"WikidataSearchResult", R"({"id":"Q1","label":"a"} x)", false, "trailing characters at line 1 column 25",
       Via::text_only},
  };
  // The expected results do not depend on which record is named; these were picked because they
  // have a field of the needed kind. The summary row shows the key order at two depths: a comes
  // before b, and c before d inside it.
  record_rows_detail::check_rows(decoded_codecs(), rows);
}

}  // namespace
}  // namespace kerbonix
