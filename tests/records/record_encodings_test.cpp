// The JSON forms the shell's neighbours rely on, one table: the template file's
// payload (written indented, read back, unknown members ignored), the field
// change argument, the clear origin, the two field-confidence answers and the
// Discogs preview. Each row turns an input into text (or the failure's
// message) and compares it whole.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "decision_ledger/field_change.hpp"
#include "records/decode.hpp"
#include "records/encode.hpp"
#include "resolution/runs/confidence_switch_preview.hpp"
#include "resolution/runs/confidence_table.hpp"
#include "sources/discogs/discogs_records.hpp"
#include "sources/pipeline/source_records.hpp"
#include "templates/template_payload.hpp"

namespace kerbonix {
namespace record_encodings_test_detail {

// Compares the encoded text of records exchanged as JSON, whole and character by character.
// `encoding_rows` builds a table of EncodingRow values, each pairing a deferred `run` with its
// expected text; the one test calls each `run` and compares. Rows for records that are read go
// through `read_then_write`, which decodes and encodes again, so one string shows both directions.
// Failures become text with the prefix "error: ", so a refusal is compared like any other result.
// The shared tails `kTemplateNulls` and `kTimings` close objects that a row has opened.
struct EncodingRow {
  std::string name;
  std::function<std::string()> run;  // the written text, or "error: " and the message
  std::string expected;
};

// For encoders that themselves return a Result: the text passes through, and a failure takes the
// same prefix as in `read_then_write`. T must convert to std::string.
template <class T>
std::string text_or_error(const Result<T>& result) {
  if (!result) return "error: " + result.error().message;
  return *result;
}

// Decodes the text as T and writes the record back compact.
template <class T>
std::string read_then_write(std::string_view text) {
  auto decoded = records::decode_text<T>(text);
  if (!decoded) return "error: " + decoded.error().message;
  return records::encode_text(*decoded);
}

// Sets the twelve members that `kArchivedFavouriteFile` lists, so the two must be changed
// together. Members ending in `_json` hold JSON as plain strings.
templates::TemplateExportPayload archived_favourite() {
  templates::TemplateExportPayload p;
  p.name = "Vinyl";
  p.marketplace = "ebay";
  p.fields_json = R"([{"key":"title"}])";
  p.default_settings_json = "{}";
  p.description_template_html = "<p>{{title}}</p>";
  p.ai_schema_json = "{}";
  p.services_json = "{}";
  p.field_sources_json = "{}";
  p.tags_json = R"(["records"])";
  p.collection = "Music";
  p.is_archived = 1;
  p.is_favorite = 1;
  return p;
}

// Serves both as the expected export and as the import's input. The quotes inside `fields_json`
// and `tags_json` are escaped because these values are strings, not arrays.
constexpr std::string_view kArchivedFavouriteFile = R"({
  "name": "Vinyl",
  "marketplace": "ebay",
  "fields_json": "[{\"key\":\"title\"}]",
  "default_settings_json": "{}",
  "description_template_html": "<p>{{title}}</p>",
  "ai_schema_json": "{}",
  "services_json": "{}",
  "field_sources_json": "{}",
  "tags_json": "[\"records\"]",
  "collection": "Music",
  "is_archived": 1,
  "is_favorite": 1
})";

// Tail of a template object after `name`: eleven null members and the closing brace.
constexpr std::string_view kTemplateNulls =
    R"("marketplace":null,"fields_json":null,"default_settings_json":null,"description_template_html":null,)"
    R"("ai_schema_json":null,"services_json":null,"field_sources_json":null,"tags_json":null,"collection":null,)"
    R"("is_archived":null,"is_favorite":null})";

// Ends with two braces, one for the timings and one for the table around them; the switch preview
// row adds a third for its own object.
constexpr std::string_view kTimings =
    R"("buildTimingsMs":{"baseLoad":0,"evidenceLoad":0,"scoring":0,"total":0,"cutOffCount":0,"fieldCount":0,)"
    R"("candidateCount":0}})";

// Fills one list, `auto_use_source_ids`, and leaves the others empty and the timings at zero,
// which is what `kTimings` expects.
resolution::runs::ListingFieldConfidenceTable empty_table(std::string listing_id, std::string signature) {
  resolution::runs::ListingFieldConfidenceTable table;
  table.listing_id = std::move(listing_id);
  table.signature = std::move(signature);
  table.auto_use_source_ids = {"discogs"};
  return table;
}

std::vector<EncodingRow> encoding_rows() {
  using records::encode_text;
  std::vector<EncodingRow> rows;

  // Template payload.
  rows.push_back({"an archived favourite is exported indented, its flags as numbers",
                  [] { return records::json_text_indented(records::encode(archived_favourite())); },
                  std::string(kArchivedFavouriteFile)});
  rows.push_back({"the exported payload imports back whole",
                  [] { return read_then_write<templates::TemplateImportPayload>(kArchivedFavouriteFile); },
                  R"({"name":"Vinyl","marketplace":"ebay","fields_json":"[{\"key\":\"title\"}]",)"
                  R"("default_settings_json":"{}","description_template_html":"<p>{{title}}</p>",)"
                  R"("ai_schema_json":"{}","services_json":"{}","field_sources_json":"{}",)"
                  R"("tags_json":"[\"records\"]","collection":"Music","is_archived":1,"is_favorite":1})"});
  rows.push_back({"an id in an imported payload is read as if absent",
                  [] { return read_then_write<templates::TemplateImportPayload>(R"({"id":"t-9","name":"Vinyl"})"); },
                  R"({"name":"Vinyl",)" + std::string(kTemplateNulls)});
  // Column 19 is the last letter of `true`: the brace and the quoted key fill 1 to 14, the colon
  // 15, the value 16 to 19.
  rows.push_back({"flags imported as booleans are refused",
                  [] { return read_then_write<templates::TemplateImportPayload>(R"({"is_archived":true})"); },
                  "error: invalid type: boolean `true`, expected i64 at line 1 column 19"});

  // Field change: exactly the 23 members, in order; other members dropped.
  rows.push_back(
      {"a field change keeps its 23 members and drops an unknown one",
       [] {
         // Eight known members are given, so fifteen of the 23 come out as null. `related_values`
         // goes in as b, a and comes out as a, b.
         return read_then_write<decision_ledger::ApplyFieldChange>(
             R"({"colour":"red","field_path":"title","value":"Abbey Road","source":"discogs","score":87.5,)"
             R"("reasons":["Used source result"],"related_values":{"b":"2","a":"1"},"action":"set","actor":"user"})");
       },
       R"({"field_path":"title","value":"Abbey Road","source":"discogs","score":87.5,"evidence_strength":null,)"
       R"("reasons":["Used source result"],"evidence_ref":null,"evidence_anchors":null,"explain_json":null,)"
       R"("decision_kind":null,"candidates":null,"decision_chain":null,"stale":null,"stale_reason":null,)"
       R"("stale_since":null,"trace_artifact_kind":null,"trace_completeness_score":null,"trace_gap_codes":null,)"
       R"("conflict_summary_json":null,"confidence_formula_json":null,"related_values":{"a":"1","b":"2"},)"
       R"("action":"set","actor":"user"})"});

  // Clear origin: two exact words.
  for (const char* word : {"user", "automation"}) {
    // `word` is captured by value because the row runs after this loop and function have ended.
    // The added quotes make it a JSON string, which is what the decoder reads.
    rows.push_back({std::string("clear origin ") + word,
                    [word] { return read_then_write<sources::pipeline::SourceMatchClearOrigin>("\"" + std::string(word) + "\""); },
                    "\"" + std::string(word) + "\""});
  }
  // The words are matched without case folding. Column 6 is the closing quote of `"USER"`.
  rows.push_back({"clear origin in capitals is refused",
                  [] { return read_then_write<sources::pipeline::SourceMatchClearOrigin>(R"("USER")"); },
                  "error: unknown variant `USER`, expected `user` or `automation` at line 1 column 6"});

  // Field-confidence answers: camelCase, listingId first and buildTimingsMs last.
  rows.push_back({"an empty field-confidence table",
                  [] { return text_or_error(resolution::runs::encode_field_confidence_table(empty_table("L1", "s1"))); },
                  R"({"listingId":"L1","signature":"s1","cutOffs":[],"autoUseSourceIds":["discogs"],)"
                  R"("countedSourceIds":[],)" + std::string(kTimings)});
  rows.push_back({"a switch preview wraps its table",
                  [] {
                    // Both signatures are set by hand, so this row checks the wrapping and not how
                    // a preview signature is made.
                    resolution::runs::FieldConfidenceSwitchPreview preview;
                    preview.base_signature = "s1";
                    preview.source_id = "discogs";
                    preview.enabled = false;
                    preview.table = empty_table("L1", "preview:s1:discogs:false");
                    return text_or_error(resolution::runs::encode_field_confidence_switch_preview(preview));
                  },
                  R"({"baseSignature":"s1","sourceId":"discogs","enabled":false,"table":{"listingId":"L1",)"
                  R"("signature":"preview:s1:discogs:false","cutOffs":[],"autoUseSourceIds":["discogs"],)"
                  R"("countedSourceIds":[],)" + std::string(kTimings) + "}"});

  // Discogs preview: the year as a number or null, the track list, the field map.
  rows.push_back({"a Discogs preview without a year",
                  [] {
                    // `year` is left unset and must appear as null instead of vanishing; the same
                    // goes for the second track's duration.
                    sources::discogs::DiscogsPreview preview;
                    preview.id = 42;
                    preview.kind = "release";
                    preview.title = "Abbey Road";
                    preview.tracklist = {{"A1", "Come Together", "4:20"}, {"A2", "Something", std::nullopt}};
                    preview.fields = {{"Label", "Apple"}};
                    return sources::discogs::encode_discogs_preview_json(preview);
                  },
                  R"({"id":42,"kind":"release","artist":null,"title":"Abbey Road","year":null,"country":null,)"
                  R"("formats":[],"labels":[],"genres":[],"styles":[],"tracklist":[{"position":"A1",)"
                  R"("title":"Come Together","duration":"4:20"},{"position":"A2","title":"Something",)"
                  R"("duration":null}],"uri":null,"resource_url":null,"thumb":null,"cover_image":null,)"
                  R"("notes":null,"fields":{"Label":"Apple"},"suggested_title":null})"});
  rows.push_back({"a Discogs preview with a year",
                  [] {
                    // Nothing but id, kind and year is set: empty lists are written as `[]`, an
                    // empty field map as `{}` and absent texts as null.
                    sources::discogs::DiscogsPreview preview;
                    preview.id = 7;
                    preview.kind = "master";
                    preview.year = 1969;
                    return sources::discogs::encode_discogs_preview_json(preview);
                  },
                  R"({"id":7,"kind":"master","artist":null,"title":null,"year":1969,"country":null,)"
                  R"("formats":[],"labels":[],"genres":[],"styles":[],"tracklist":[],"uri":null,)"
                  R"("resource_url":null,"thumb":null,"cover_image":null,"notes":null,"fields":{},)"
                  R"("suggested_title":null})"});
  return rows;
}

}  // namespace record_encodings_test_detail

namespace {

TEST(RecordEncodings, EachRecordIsWrittenAndReadAsItsPartSays) {
  for (const auto& row : record_encodings_test_detail::encoding_rows()) {
    // EXPECT lets the remaining rows run after a mismatch, and the row's name tells which one
    // failed.
    EXPECT_EQ(row.run(), row.expected) << row.name;
  }
}

}  // namespace
}  // namespace kerbonix
