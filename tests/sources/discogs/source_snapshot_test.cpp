// The source result derived from a listing's Discogs summary: the whole
// snapshot for typical summaries, the field values a candidate offers, the
// snapshot of a published search answer, and the folding of lot items.

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "records/encode.hpp"
#include "sources/discogs/discogs_records.hpp"
#include "sources/discogs/source_snapshot.hpp"

namespace kerbonix::sources::discogs {
namespace source_snapshot_test_detail {

using pipeline::SourceResultSnapshot;
using pipeline::SourceSelectionUseOrigin;
using pipeline::SourceStatus;

// The builder hands this text through to updated_at as it stands; other tests pass "t1" or "item
// time" in its place. The golden texts spell the value out again, so a change here has to be made
// in each of them too.
constexpr const char* kUpdatedAt = "2026-03-04T05:06:07+00:00";

// The snapshot's JSON form, compared without regard to member order.
nlohmann::json snapshot_json(const SourceResultSnapshot& snapshot) {
  // Encoding first and parsing the text again means the comparison covers what is really written.
  // nlohmann::json sorts object members by name, which removes the member order; the order of
  // arrays still counts, and 87 and 87.0 compare equal.
  return nlohmann::json::parse(records::encode_text(snapshot));
}

// The summary is parsed in every call, so an absent summary cannot be expressed here; tests that
// need one call the builder directly. The default origin is relied on by the selection test, which
// expects manual on each listed entry.
SourceResultSnapshot snapshot_of(const char* summary, SourceSelectionUseOrigin origin = SourceSelectionUseOrigin::manual) {
  return build_discogs_source_result(Json::parse(summary), kUpdatedAt, origin);
}

// The field values of the snapshot's evidence for its only candidate.
std::map<std::string, std::string> candidate_fields(const Json& candidate) {
  // The smallest summary that holds a candidate: it has no fields, no suggested title and no
  // selection, so whatever values come back can only be the candidate's own.
  Json summary = Json::object();
  summary["match"] = Json::object();
  summary["match"]["candidates"] = Json::array({candidate});
  const SourceResultSnapshot snapshot = build_discogs_source_result(summary, kUpdatedAt, SourceSelectionUseOrigin::manual);
  // A candidate without a usable value gets no evidence entry at all. Returning an empty map lets
  // a case state that as {}, and keeps front() from being called on an empty vector.
  if (snapshot.evidence.empty()) return {};
  // EXPECT and not ASSERT, since a failing ASSERT returns without a value and so does not compile
  // in a function that returns a map.
  EXPECT_EQ(snapshot.evidence.size(), 1u);
  return snapshot.evidence.front().field_values;
}

// Each expected text is a whole snapshot, so a member added to, dropped from or renamed in the
// encoded form fails here even when no other test looks at it. A deliberate change of that form
// means editing each of the three texts.
TEST(DiscogsSourceSnapshot, GoldenSnapshots) {
  struct Case {
    const char* name;
    // Absent is passed on as an empty optional, not as JSON null or an empty object. The expected
    // snapshot then has a null summary and empty lists, yet its status is still success.
    std::optional<const char*> summary;
    // The matched case uses observed so that the origin can be seen to reach both the primary
    // selection and its copy in the selections list.
    SourceSelectionUseOrigin origin;
    const char* expected;
  };
  // In the matched case "UPC: 0 12345 67890 5" becomes upc 012345678905. The text "junk" is no
  // object and is passed over; the master without an id keeps its place with a null id, but its
  // blank title gives no evidence. The reason 3 and the note 1 are left out of the typed lists for
  // not being text, while payload and summary keep them as written. The selection's key is
  // release:5 although its kind reads "Release", and its score 87.5 is its own, not the
  // candidate's 87.
  const Case cases[] = {
      {"no summary", std::nullopt, SourceSelectionUseOrigin::manual,
       R"({"status":"success","summary":null,"notes":[],"request_context":null,"candidates":[],"evidence":[],
           "selection":null,"selections":[],"run_id":null,"updated_at":"2026-03-04T05:06:07+00:00"})"},
      {"a matched summary",
       R"({"match":{"candidates":[{"barcode":["Text","UPC: 0 12345 67890 5"],"id":5,"kind":"release",
             "reasons":["barcode",3],"score":87,"title":"Artist* (2) - Album","year":1999},"junk",
             {"kind":"master","title":"  "}],
           "query":{"barcode":"012345678905","catalog_number":"  ","release_title":" "},
           "query_source":"discogs.barcode","selected":{"id":5,"kind":"Release","score":87.5}},
           "notes":["kept as written ",1,"b"],"status":"matched"})",
       SourceSelectionUseOrigin::observed,
       R"({"status":"success",
           "summary":{"match":{"candidates":[{"barcode":["Text","UPC: 0 12345 67890 5"],"id":5,"kind":"release",
             "reasons":["barcode",3],"score":87,"title":"Artist* (2) - Album","year":1999},"junk",
             {"kind":"master","title":"  "}],
             "query":{"barcode":"012345678905","catalog_number":"  ","release_title":" "},
             "query_source":"discogs.barcode","selected":{"id":5,"kind":"Release","score":87.5}},
             "notes":["kept as written ",1,"b"],"status":"matched"},
           "notes":["kept as written ","b"],
           "request_context":{"request_id":null,"query":"012345678905","query_source":"discogs.barcode",
             "idempotency_key":null,
             "metadata":{"candidates":[{"barcode":["Text","UPC: 0 12345 67890 5"],"id":5,"kind":"release",
               "reasons":["barcode",3],"score":87,"title":"Artist* (2) - Album","year":1999},"junk",
               {"kind":"master","title":"  "}],
               "query":{"barcode":"012345678905","catalog_number":"  ","release_title":" "},
               "query_source":"discogs.barcode","selected":{"id":5,"kind":"Release","score":87.5}}},
           "candidates":[
             {"id":"release:5","label":"Artist* (2) - Album","description":"release","score":87.0,
              "reasons":["barcode"],"payload":{"barcode":["Text","UPC: 0 12345 67890 5"],"id":5,"kind":"release",
              "reasons":["barcode",3],"score":87,"title":"Artist* (2) - Album","year":1999}},
             {"id":null,"label":"  ","description":"master","score":null,"reasons":[],
              "payload":{"kind":"master","title":"  "}}],
           "evidence":[{"source_id":"discogs","source_family":"discogs","display_label":"Discogs",
             "result_id":"release:5","result_status":null,"evidence_kind":"cached_result",
             "field_values":{"artist":"Artist","release_title":"Album","release_year":"1999",
               "title":"Artist* (2) - Album","upc":"012345678905"},
             "support_count":1,"score":87.0,"raw_ref":"discogs.candidates.release:5"}],
           "selection":{"candidate_id":"release:5","score":87.5,"reasons":[],
             "metadata":{"id":5,"kind":"Release","score":87.5},"use_origin":"observed"},
           "selections":[{"candidate_id":"release:5","score":87.5,"reasons":[],
             "metadata":{"id":5,"kind":"Release","score":87.5},"use_origin":"observed"}],
           "run_id":null,"updated_at":"2026-03-04T05:06:07+00:00"})"},
      {"the summary's own fields stand in when no candidate gives any",
       R"({"fields":{"brand":"  X  ","blank":" ","  ":"no key","count":3},"suggested_title":" T ",
           "match":{"candidates":[{"id":1,"kind":"release"}],"query":{"source":"discogs.search"}},
           "status":"no_match"})",
       SourceSelectionUseOrigin::manual,
       R"({"status":"no_match",
           "summary":{"fields":{"brand":"  X  ","blank":" ","  ":"no key","count":3},"suggested_title":" T ",
             "match":{"candidates":[{"id":1,"kind":"release"}],"query":{"source":"discogs.search"}},
             "status":"no_match"},
           "notes":[],
           "request_context":{"request_id":null,"query":null,"query_source":"discogs.search","idempotency_key":null,
             "metadata":{"candidates":[{"id":1,"kind":"release"}],"query":{"source":"discogs.search"}}},
           "candidates":[{"id":"release:1","label":null,"description":"release","score":null,"reasons":[],
             "payload":{"id":1,"kind":"release"}}],
           "evidence":[{"source_id":"discogs","source_family":"discogs","display_label":"Discogs",
             "result_id":"summary","result_status":null,"evidence_kind":"source_summary",
             "field_values":{"brand":"X","title":"T"},"support_count":1,"score":null,
             "raw_ref":"discogs.summary.fields"}],
           "selection":null,"selections":[],"run_id":null,"updated_at":"2026-03-04T05:06:07+00:00"})"},
  };
  // In the last case the candidate has only an id and a kind, so the evidence comes from the
  // summary: brand "  X  " is trimmed to X, the suggested title " T " becomes title T, and the
  // blank value, the blank key and the number 3 are dropped. That entry is marked source_summary
  // with the result id "summary", and the candidate itself stays listed without evidence.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<Json> summary;
    // Left empty for the first case, so the builder sees a missing summary and not a parsed one.
    if (c.summary) summary = Json::parse(*c.summary);
    const SourceResultSnapshot snapshot = build_discogs_source_result(summary, kUpdatedAt, c.origin);
    EXPECT_EQ(snapshot_json(snapshot), nlohmann::json::parse(c.expected));
  }
}

// The status word is read without regard to case or surrounding space, so " Empty " counts as
// empty. Anything that is not a known word falls back to success: lot_detected, the number 7, and
// even a summary that is an array. Success therefore does not mean that a match was found.
TEST(DiscogsSourceSnapshot, StatusWords) {
  const std::pair<const char*, SourceStatus> cases[] = {
      {R"({"status":"no_match"})", SourceStatus::no_match},
      {R"({"status":" Empty "})", SourceStatus::empty},
      {R"({"status":"not_connected"})", SourceStatus::unavailable},
      {R"({"status":"lot_detected"})", SourceStatus::success},
      {R"({"status":7})", SourceStatus::success},
      {R"(["not","an","object"])", SourceStatus::success},
  };
  for (const auto& [summary, status] : cases) {
    SCOPED_TRACE(summary);
    EXPECT_EQ(snapshot_of(summary).status, status);
  }
}

// A context exists as soon as the match has a query member, even a null one; candidates or a
// query_source alone do not bring one about. The query text is the first non-blank text among
// release_title, catalog_number and barcode, trimmed. With release_title 7 and catalog_number " CL
// 1355 " the result is "CL 1355", and the barcode "123" is not reached.
TEST(DiscogsSourceSnapshot, RequestContextNeedsAQueryAndTakesTheFirstUsableText) {
  struct Case {
    const char* summary;
    bool has_context;
    std::optional<std::string> query;
    // The match's own query_source wins whenever it is text, even the empty text, which is why one
    // case expects "" and not " inner ". Only when it is missing or not text, such as 5, does the
    // query's source stand in, and that is taken over untrimmed.
    std::optional<std::string> query_source;
  };
  const Case cases[] = {
      {R"({"match":{"candidates":[],"query_source":"discogs.text"}})", false, std::nullopt, std::nullopt},
      {R"({"match":{"query":null}})", true, std::nullopt, std::nullopt},
      {R"({"match":{"query":{"release_title":"  Kind of Blue ","catalog_number":"CL 1355"}}})", true, "Kind of Blue",
       std::nullopt},
      {R"({"match":{"query":{"release_title":7,"catalog_number":" CL 1355 ","barcode":"123"}}})", true, "CL 1355",
       std::nullopt},
      {R"({"match":{"query":{"barcode":" 123 ","source":" inner "},"query_source":""}})", true, "123", ""},
      {R"({"match":{"query":{"source":" inner "},"query_source":5}})", true, std::nullopt, " inner "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.summary);
    const SourceResultSnapshot snapshot = snapshot_of(c.summary);
    // An ASSERT, because the checks below dereference the context.
    ASSERT_EQ(snapshot.request_context.has_value(), c.has_context);
    if (!c.has_context) continue;
    EXPECT_EQ(snapshot.request_context->query, c.query);
    EXPECT_EQ(snapshot.request_context->query_source, c.query_source);
    // The metadata is the whole match object and not only its query, so nothing of the match is
    // lost when the query text comes out as nullopt.
    EXPECT_EQ(snapshot.request_context->metadata, Json::parse(c.summary)["match"]);
  }
}

// The primary selection comes from match.selected and the list from match.selected_results.
// Without a selected_results member the list holds just the primary. Once the member is there it
// decides the list alone, so an empty array or null gives an empty list while the primary stays.
TEST(DiscogsSourceSnapshot, SelectionListFollowsSelectedResults) {
  struct Case {
    const char* summary;
    std::optional<std::string> primary;
    // The inner optional is needed because an entry without id and kind is still listed, only
    // without a candidate id. Of {"id":2,"kind":"master"}, "x" and {"title":"no key"}, the text is
    // dropped and the list reads master:2, nullopt.
    std::vector<std::optional<std::string>> listed;
  };
  const Case cases[] = {
      {R"({"match":{"selected":{"id":1,"kind":"release"}}})", "release:1", {"release:1"}},
      {R"({"match":{"selected":{"id":1,"kind":"release"},"selected_results":[]}})", "release:1", {}},
      {R"({"match":{"selected":{"id":1,"kind":"release"},"selected_results":null}})", "release:1", {}},
      {R"({"match":{"selected":{"id":1,"kind":"release"},
           "selected_results":[{"id":2,"kind":"master"},"x",{"title":"no key"}]}})",
       "release:1",
       {"master:2", std::nullopt}},
      {R"({"match":{"selected":"release:1"}})", std::nullopt, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.summary);
    const SourceResultSnapshot snapshot = snapshot_of(c.summary);
    // No selection and a selection without a key both read as nullopt here. The last case gets
    // there because its selected is plain text and not an object.
    EXPECT_EQ(snapshot.selection ? snapshot.selection->candidate_id : std::nullopt, c.primary);
    std::vector<std::optional<std::string>> listed;
    for (const auto& s : snapshot.selections) {
      listed.push_back(s.candidate_id);
      // Each listed selection carries the origin given to the builder, not only the primary one.
      EXPECT_EQ(s.use_origin, SourceSelectionUseOrigin::manual);
    }
    EXPECT_EQ(listed, c.listed);
  }
}

// A title is split at its first " - ". From "  A \t  B - C - D  " the title field is trimmed only
// at its ends, the artist also has its inner white space collapsed to "A B", and the release title
// keeps the later separator as "C - D". When there is no separator, or nothing before it, only the
// title field is given.
TEST(DiscogsCandidateEvidence, FieldValuesOfACandidate) {
  using Fields = std::map<std::string, std::string>;
  // Each map is the complete set of expected fields, so a field that turns up unasked fails the
  // case just as a missing one does.
  struct Case {
    const char* name;
    const char* candidate;
    Fields fields;
  };
  // An asterisk goes when it directly follows a name, as in "AC**DC", but stays at the start or
  // after a space; a trailing number such as "(2)" is cut while "(Sigur Rós)" stays. Lists are
  // trimmed, stripped of blanks and non-texts and joined with ", ", whereas genre as plain text
  // gives no field. A year counts as a whole number or as text, so 1999.0 gives none. Barcodes are
  // read from a list only: "Barcode (Text): 123" is passed over and "EAN 5012345678900" yields its
  // digits.
  const Case cases[] = {
      {"disambiguation cut, variation asterisk dropped", R"({"title":"Artist* (2) - Album"})",
       {{"title", "Artist* (2) - Album"}, {"artist", "Artist"}, {"release_title", "Album"}}},
      {"asterisks inside a name", R"({"title":"AC**DC - X"})",
       {{"title", "AC**DC - X"}, {"artist", "ACDC"}, {"release_title", "X"}}},
      {"a leading asterisk and one after a space stay", R"({"title":"* Band * - X"})",
       {{"title", "* Band * - X"}, {"artist", "* Band *"}, {"release_title", "X"}}},
      {"after a non-ASCII letter and after a parenthesis", R"({"title":"(Sigur Rós)* Rós* - Ágætis byrjun"})",
       {{"title", "(Sigur Rós)* Rós* - Ágætis byrjun"}, {"artist", "(Sigur Rós) Rós"},
        {"release_title", "Ágætis byrjun"}}},
      {"white space collapsed, first separator splits", R"({"title":"  A \t  B - C - D  "})",
       {{"title", "A \t  B - C - D"}, {"artist", "A B"}, {"release_title", "C - D"}}},
      {"no separator", R"({"title":"Just a title"})", {{"title", "Just a title"}}},
      {"nothing before the separator", R"({"title":" - Album"})", {{"title", "- Album"}}},
      {"catalogue number NONE", R"({"catno":"NONE"})", {}},
      {"catalogue number none", R"({"catno":" none "})", {}},
      {"catalogue number trimmed", R"({"catno":"  ABC-1 "})", {{"catalog_number", "ABC-1"}}},
      {"year as a number", R"({"year":1999})", {{"release_year", "1999"}}},
      {"year as a text", R"({"year":" 1999 "})", {{"release_year", "1999"}}},
      {"year as a fraction", R"({"year":1999.0})", {}},
      {"lists joined, blanks dropped",
       R"({"label":["A"," ","B "],"format":["Vinyl",3,"LP"],"genre":"Jazz","style":[" Bop "],"country":" US "})",
       {{"record_label", "A, B"}, {"format", "Vinyl, LP"}, {"style", "Bop"}, {"country", "US"}}},
      {"first usable barcode wins", R"({"barcode":["Barcode (Text): 123","EAN 5012345678900","036000291452"]})",
       {{"upc", "5012345678900"}}},
      {"no usable barcode", R"({"barcode":"012345678905"})", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json candidate = Json::parse(c.candidate);
    // Id and kind are added here so that each case spells out only the member it is about. Neither
    // shows up among the field values, which is why no expected map mentions them.
    candidate["id"] = 1;
    candidate["kind"] = "release";
    EXPECT_EQ(candidate_fields(candidate), c.fields);
  }
}

// An applied release's candidate entry holds little more than the release's
// bare title; the summary's fields and suggested title, read from the whole
// release, are that candidate's values. Other candidates keep their own.
TEST(DiscogsCandidateEvidence, TheSelectedCandidateTakesTheSummarysFieldsAndSuggestedTitle) {
  // Traced for release 79: artist, record label and year come from the summary's fields, with "
  // Svek " trimmed and the blank one dropped. The title is the suggested title in place of "City
  // Of Islands", and the country Sweden remains from the candidate because the fields name none.
  // The selection is tied to the candidate by id and kind.
  const SourceResultSnapshot snapshot = snapshot_of(R"({
      "fields":{"artist":"Persuader, The","record_label":" Svek ","release_year":"1999","blank":" "},
      "suggested_title":"Persuader, The - City Of Islands",
      "match":{"candidates":[{"id":79,"kind":"release","title":"City Of Islands","country":"Sweden"},
                             {"id":80,"kind":"release","title":"Stockholm","year":"2000"}],
               "query":null,"query_source":"manual",
               "selected":{"id":79,"kind":"release","title":"City Of Islands"}}})");
  ASSERT_EQ(snapshot.evidence.size(), 2u);
  EXPECT_EQ(snapshot.evidence[0].result_id, "release:79");
  // Still a candidate's evidence, even though most of its values come from the summary;
  // source_summary is kept for the entry that stands in when no candidate gives values.
  EXPECT_EQ(snapshot.evidence[0].evidence_kind, "cached_result");
  EXPECT_EQ(snapshot.evidence[0].field_values,
            (std::map<std::string, std::string>{{"artist", "Persuader, The"},
                                                {"country", "Sweden"},
                                                {"record_label", "Svek"},
                                                {"release_year", "1999"},
                                                {"title", "Persuader, The - City Of Islands"}}));
  // Release 80 keeps its own year 2000 against the summary's 1999 and gains no artist.
  EXPECT_EQ(snapshot.evidence[1].field_values,
            (std::map<std::string, std::string>{{"title", "Stockholm"}, {"release_year", "2000"}}));

  // Without a selection no candidate takes the summary's values.
  const SourceResultSnapshot unselected = snapshot_of(R"({"fields":{"artist":"Persuader, The"},
      "match":{"candidates":[{"id":79,"kind":"release","title":"City Of Islands"}]}})");
  ASSERT_EQ(unselected.evidence.size(), 1u);
  // The summary's artist appears nowhere: the candidate is not selected, and since it offers a
  // title of its own the summary does not get an entry either.
  EXPECT_EQ(unselected.evidence[0].field_values, (std::map<std::string, std::string>{{"title", "City Of Islands"}}));
}

TEST(DiscogsSearchSnapshot, PublishedAnswerBecomesAnObservedSnapshot) {
  // Starts from the published text and not from a hand-built response, so parsing and building are
  // tested as one path. In this form a result names its kind in "type", and the candidate ids
  // below are made from it.
  auto response = parse_discogs_search_response_text(
      R"({"pagination":{"page":1,"pages":3,"per_page":2,"items":5},
          "results":[{"id":11,"type":"release","title":"Miles Davis - Kind of Blue","year":"1959","score":90},
                     {"id":12,"type":"master","title":"Kind of Blue"}]})");
  ASSERT_TRUE(response) << response.error();
  // Query and mode are padded on purpose. The query is stored trimmed, and the mode is trimmed and
  // lower-cased before it becomes the end of "discogs.search.release".
  const SourceResultSnapshot snapshot = build_discogs_search_snapshot(*response, "  kind of blue ", " Release ", kUpdatedAt);

  EXPECT_EQ(snapshot.status, SourceStatus::success);
  ASSERT_TRUE(snapshot.summary);
  const Json& summary = *snapshot.summary;
  // Compared as text, so here the member order counts, unlike in the golden snapshots.
  EXPECT_EQ(records::json_text(summary["match"]["query"]),
            R"({"release_title":"kind of blue","source":"discogs.search"})");
  EXPECT_EQ(summary["match"]["query_source"], "discogs.search.release");
  EXPECT_EQ(summary["match"]["pagination"], discogs_pagination_to_json_value(*response->pagination));
  // A candidate is stored exactly as the result's own encoder writes it, so a change to that
  // encoder changes the stored summaries as well.
  EXPECT_EQ(summary["match"]["candidates"][0], discogs_search_result_to_json_value(response->results[0]));
  EXPECT_EQ(records::json_text(summary["notes"]), "[]");
  // Written as every run-time summary is: members in ascending name order.
  EXPECT_EQ(records::json_text(records::normalized_json(summary)), records::json_text(summary));

  ASSERT_TRUE(snapshot.request_context);
  EXPECT_EQ(snapshot.request_context->query, "kind of blue");
  EXPECT_EQ(snapshot.request_context->query_source, "discogs.search.release");
  ASSERT_EQ(snapshot.candidates.size(), 2u);
  EXPECT_EQ(snapshot.candidates[0].id, "release:11");
  EXPECT_EQ(snapshot.candidates[1].id, "master:12");
  ASSERT_EQ(snapshot.evidence.size(), 2u);
  // The artist comes from splitting the title, as for a listing's candidates. The second result
  // has no separator but still has evidence, because its bare title is a value.
  EXPECT_EQ(snapshot.evidence[0].field_values.at("artist"), "Miles Davis");
  // A search only offers candidates; none of them is chosen, not even the first or the one with a
  // score.
  EXPECT_FALSE(snapshot.selection);
  EXPECT_TRUE(snapshot.selections.empty());
  EXPECT_EQ(snapshot.updated_at, kUpdatedAt);
}

TEST(DiscogsSearchSnapshot, EmptyAnswerAndMissingMode) {
  // Left as constructed, so it has no results and no pagination; the summary writes the latter as
  // null and does not leave the member out.
  DiscogsSearchResponse response;
  // An absent mode and a blank one must give the same summary, with "all" at the end of the query
  // source.
  for (const std::optional<std::string>& mode : {std::optional<std::string>{}, std::optional<std::string>{"  "}}) {
    const SourceResultSnapshot snapshot = build_discogs_search_snapshot(response, "  ", mode, kUpdatedAt);
    EXPECT_EQ(snapshot.status, SourceStatus::no_match);
    EXPECT_TRUE(snapshot.candidates.empty());
    EXPECT_TRUE(snapshot.evidence.empty());
    ASSERT_TRUE(snapshot.summary);
    EXPECT_EQ(records::json_text(*snapshot.summary),
              R"({"match":{"candidates":[],"pagination":null,"query":{"release_title":"","source":"discogs.search"},)"
              R"("query_source":"discogs.search.all"},"notes":[],"status":"no_match"})");
    ASSERT_TRUE(snapshot.request_context);
    // The blank query is kept as an empty release_title in the summary, but an empty text is not
    // usable as a query, so the context has none.
    EXPECT_EQ(snapshot.request_context->query, std::nullopt);
  }
}

// An item summary whose candidate and selection carry the given release id.
SourceResultSnapshot item_snapshot(int release_id, const char* title) {
  Json candidate = Json::object();
  candidate["id"] = release_id;
  // Capitalized so that the merge tests also see the kind lower-cased in keys such as
  // lot:2:release:3.
  candidate["kind"] = "Release";
  candidate["title"] = title;
  Json summary = Json::object();
  summary["match"] = Json::object();
  summary["match"]["candidates"] = Json::array({candidate});
  // Selection and candidate are the same object, so the candidate, its evidence and the selection
  // share one key, and a merge has to treat all three alike.
  summary["match"]["selected"] = candidate;
  summary["status"] = "matched";
  summary["notes"] = Json::array({"item note"});
  // The note and the time are set to values the lot never uses, so either would be noticed if a
  // merge let it through.
  return build_discogs_source_result(summary, "item time", SourceSelectionUseOrigin::manual);
}

// An entry without an id is shown as "-", so it still takes up its place in the comparison. The
// two helpers below do the same for evidence and selections.
std::vector<std::string> candidate_ids(const SourceResultSnapshot& s) {
  std::vector<std::string> ids;
  for (const auto& c : s.candidates) ids.push_back(c.id.value_or("-"));
  return ids;
}
std::vector<std::string> evidence_ids(const SourceResultSnapshot& s) {
  std::vector<std::string> ids;
  for (const auto& e : s.evidence) ids.push_back(e.result_id.value_or("-"));
  return ids;
}
std::vector<std::string> selection_ids(const SourceResultSnapshot& s) {
  std::vector<std::string> ids;
  for (const auto& e : s.selections) ids.push_back(e.candidate_id.value_or("-"));
  return ids;
}

TEST(DiscogsLotMerge, MergingAnItemAgainReplacesOnlyItsOwnContribution) {
  // The lot starts with notes, a run id, a request context and a keyless selection of its own; the
  // checks at the end show that merging items leaves all four alone.
  SourceResultSnapshot lot;
  lot.notes = {"lot note"};
  lot.run_id = "run-1";
  lot.request_context = pipeline::SourceRequestContext{};
  lot.request_context->query = "lot query";
  // A selection without a key survives every merge.
  lot.selections.push_back(pipeline::SourceSelection{});

  // Items 2 and 22 are chosen because one number begins with the other: replacing item 2 must
  // remove keys under "lot:2:" and leave those under "lot:22:". The third merge drops release 1 of
  // item 2 and appends release 3.
  merge_discogs_lot_source_result(lot, item_snapshot(1, "A - First"), 2, "t1");
  merge_discogs_lot_source_result(lot, item_snapshot(9, "B - Other"), 22, "t2");
  merge_discogs_lot_source_result(lot, item_snapshot(3, "A - Again"), 2, "t3");

  // A replaced item moves to the end and does not keep its old place, so item 22 now comes first.
  EXPECT_EQ(candidate_ids(lot), (std::vector<std::string>{"lot:22:release:9", "lot:2:release:3"}));
  EXPECT_EQ(evidence_ids(lot), (std::vector<std::string>{"lot:22:release:9", "lot:2:release:3"}));
  EXPECT_EQ(selection_ids(lot), (std::vector<std::string>{"-", "lot:22:release:9", "lot:2:release:3"}));
  ASSERT_TRUE(lot.selection);
  // The primary is the selection listed last, which is the one of the item merged last.
  EXPECT_EQ(lot.selection->candidate_id, "lot:2:release:3");
  EXPECT_EQ(lot.evidence.back().field_values.at("release_title"), "Again");

  EXPECT_EQ(lot.status, SourceStatus::success);
  ASSERT_TRUE(lot.summary);
  // The item's own summary, with its status "matched", is not taken over; each merge leaves the
  // fixed lot summary in its place.
  EXPECT_EQ(records::json_text(*lot.summary),
            R"({"notes":["Multiple items detected. Use item tabs to review Discogs matches."],"status":"lot_detected"})");
  EXPECT_EQ(records::json_text(build_discogs_lot_summary()), records::json_text(*lot.summary));
  EXPECT_EQ(lot.updated_at, "t3");
  EXPECT_EQ(lot.notes, std::vector<std::string>{"lot note"});
  EXPECT_EQ(lot.run_id, "run-1");
  ASSERT_TRUE(lot.request_context);
  EXPECT_EQ(lot.request_context->query, "lot query");
}

TEST(DiscogsLotMerge, ItemWithoutSelectionsLeavesThePrimaryToTheLastListedOne) {
  SourceResultSnapshot lot;
  merge_discogs_lot_source_result(lot, item_snapshot(1, "A - First"), 0, "t1");
  SourceResultSnapshot bare = build_discogs_source_result(std::nullopt, "x", SourceSelectionUseOrigin::manual);
  // Merging the same item 0 with an empty snapshot removes what it gave before and adds nothing.
  // With no listed selection left, the primary is cleared and does not go on pointing at a removed
  // candidate.
  merge_discogs_lot_source_result(lot, std::move(bare), 0, "t2");
  EXPECT_TRUE(lot.candidates.empty());
  EXPECT_TRUE(lot.selections.empty());
  EXPECT_FALSE(lot.selection);
  EXPECT_EQ(lot.status, SourceStatus::success);
}

}  // namespace source_snapshot_test_detail
}  // namespace kerbonix::sources::discogs
