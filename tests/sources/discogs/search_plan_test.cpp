// The Discogs search plan against scripted search answers: which searches it
// makes in which order, when it falls back to another format, which family
// ends it, and what it hands back.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sources/discogs/discogs_records.hpp"
#include "sources/discogs/lookup_query.hpp"
#include "sources/discogs/match_defaults.hpp"
#include "sources/discogs/search_plan.hpp"

namespace kerbonix::sources::discogs {
namespace search_plan_test_detail {

// Fills in id, kind and title and leaves the rest at its defaults, so a test that needs a score
// sets it on the returned value afterwards.
DiscogsSearchResult hit(std::int64_t id, std::string kind, std::optional<std::string> title = {}) {
  DiscogsSearchResult result;
  result.id = id;
  result.kind = std::move(kind);
  result.title = std::move(title);
  return result;
}

// Answers by search key; a key without a script finds nothing. Every query
// asked for is kept, in order.
struct ScriptedSearch {
  // Looked up by the query's key alone, not by its parameters. A query with wrong parameters but
  // the right key would still get its answer here, which is why SearchesSendTheirPairsInOrder
  // checks the parameters separately.
  std::map<std::string, Result<DiscogsSearchResponse>> answers;
  std::vector<DiscogsSearchQuery> asked;

  // Scripting the same key twice replaces the earlier answer, and so does fail(), since both write
  // to the one map: a key either succeeds or fails.
  void answer(const std::string& key, std::vector<DiscogsSearchResult> results) {
    DiscogsSearchResponse response;
    response.results = std::move(results);
    answers.insert_or_assign(key, Result<DiscogsSearchResponse>(std::move(response)));
  }
  void fail(const std::string& key, Error error) {
    answers.insert_or_assign(key, Result<DiscogsSearchResponse>(std::unexpected(std::move(error))));
  }
  // The returned step captures this, so the ScriptedSearch must outlive it and must stay the
  // object the test reads afterwards; a copy would keep its own record.
  DiscogsSearchStep step() {
    return [this](const DiscogsSearchQuery& query) -> Result<DiscogsSearchResponse> {
      // Recorded before the lookup, so that unscripted and failing searches show up in asked as
      // well.
      asked.push_back(query);
      auto it = answers.find(query.key);
      // An unscripted key is a successful search with no results, not an error. Cases rely on this
      // to trigger a fallback simply by leaving the key out of their script.
      if (it == answers.end()) return DiscogsSearchResponse{};
      return it->second;
    };
  }
  std::vector<std::string> keys() const {
    std::vector<std::string> out;
    for (const auto& query : asked) out.push_back(query.key);
    return out;
  }
};

// Takes the place of the step that turns a chosen candidate into a match. It keeps what it was
// called with and answers "matched" without fetching anything, so a test can tell whether the plan
// resolved a candidate or left it for review.
struct ScriptedResolve {
  std::vector<std::pair<DiscogsCandidate, std::string>> calls;

  DiscogsResolveStep step() {
    return [this](const DiscogsCandidate& candidate, std::string_view source,
                  const DiscogsListingSearchRequest&) -> Result<DiscogsListingSearchResult> {
      // The source arrives as a view, so it is copied into a string that stays valid after the
      // call returns.
      calls.emplace_back(candidate, std::string(source));
      DiscogsListingSearchResult result;
      result.status = "matched";
      result.match = Json::object();
      result.match["query_source"] = std::string(source);
      return result;
    };
  }
};

// Reads the step name of each diagnostics entry in the order the plan recorded them. A missing
// "diagnostics" or "step" throws out of at() and fails the test instead of giving an empty list.
std::vector<std::string> step_names(const DiscogsListingSearchResult& result) {
  std::vector<std::string> out;
  for (const Json& attempt : result.match.at("diagnostics")) out.push_back(attempt.at("step").get<std::string>());
  return out;
}

std::vector<std::int64_t> candidate_ids(const DiscogsListingSearchResult& result) {
  std::vector<std::int64_t> out;
  for (const Json& candidate : result.match.at("candidates")) out.push_back(candidate.at("id").get<std::int64_t>());
  // Sorted so that the cases check which candidates are handed back and not their order; the order
  // is covered by ArtistOnlyAndMergeOrder.
  std::sort(out.begin(), out.end());
  return out;
}



TEST(DiscogsSearchPlan, DirectIdsAreResolvedWithoutSearching) {
  struct Case {
    const char* name;
    std::optional<std::int64_t> release_id;
    std::optional<std::int64_t> master_id;
    std::int64_t id;
    std::string kind;
    double score;
    std::string reason;
  };
  // The first row has both ids and expects the release with score 99. In the other two the release
  // id is 0 or -4, which does not count as an id, so master 5 or 9 is taken with score 98.
  const Case cases[] = {
      {"release id wins over everything", 123, 7, 123, "release", 99, "release_id_match"},
      {"release id 0 counts as absent", 0, 5, 5, "master", 98, "master_id_match"},
      {"a negative release id too", -4, 9, 9, "master", 98, "master_id_match"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DiscogsListingSearchRequest request;
    request.release_id = c.release_id;
    request.master_id = c.master_id;
    // A usable barcode is present in each case, so the empty search log below shows that a direct
    // id takes precedence over searching, not that there was nothing to search for.
    request.barcode = "12345678";
    ScriptedSearch search;
    ScriptedResolve resolve;
    auto result = plan_discogs_listing_search(request, search.step(), resolve.step());
    ASSERT_TRUE(result) << result.error().message;
    EXPECT_TRUE(search.asked.empty());
    ASSERT_EQ(resolve.calls.size(), 1u);
    const auto& [candidate, source] = resolve.calls[0];
    EXPECT_EQ(candidate.id, c.id);
    EXPECT_EQ(candidate.kind, c.kind);
    EXPECT_EQ(candidate.score, c.score);
    EXPECT_EQ(candidate.reasons, std::vector<std::string>{c.reason});
    EXPECT_FALSE(candidate.title);
    // The source passed to the resolver is the kind with "_id" added: a "master" candidate comes
    // with "master_id".
    EXPECT_EQ(source, c.kind + "_id");
    EXPECT_EQ(result->status, "matched");
  }
}

// Each case runs the whole plan and compares the searches made, the diagnostics, and the outcome.
// The keys and steps lists run in parallel: the search at a given position in keys is recorded
// under the step name at the same position in steps.
TEST(DiscogsSearchPlan, FamiliesRunInOrderWithTheirFallbacks) {
  using Script = std::map<std::string, std::vector<DiscogsSearchResult>>;
  using Keys = std::vector<std::string>;
  struct Case {
    const char* name;
    DiscogsListingSearchRequest request;
    Script script;
    Keys keys;
    Keys steps;
    std::string status;
    // Empty means that no family produced a usable hit; the result then holds JSON null under
    // query_source, not a missing key.
    std::optional<std::string> query_source;
    std::vector<std::int64_t> candidates;
    std::vector<std::string> notes;
  };
  DiscogsListingSearchRequest barcode_first;
  barcode_first.barcode = "5099902987613";
  barcode_first.catalog_number = "SHVL 804";
  DiscogsListingSearchRequest catno_lp;
  catno_lp.catalog_number = "SHVL 804";
  // The spaces are deliberate input: the expected keys end in "format:LP", so the format has to be
  // trimmed before it goes into a key.
  catno_lp.format = " LP ";
  DiscogsListingSearchRequest catno_plain;
  catno_plain.catalog_number = "SHVL 804";
  DiscogsListingSearchRequest records;
  records.artist = "Pink Floyd";
  records.release_title = "The Wall";
  // This format separates the two kinds of fallback: the artist and title family retries with
  // "Vinyl", while the title family retries with no format at all.
  records.format = "Records";
  DiscogsListingSearchRequest vinyl = records;
  vinyl.format = "Vinyl";
  DiscogsListingSearchRequest artist_no_title;
  artist_no_title.artist = "Pink Floyd";
  // A title of blanks counts as missing. With an artist but no usable title, neither the text
  // family nor the title family runs, and the case expects no searches.
  artist_no_title.release_title = "  ";
  DiscogsListingSearchRequest title_only;
  title_only.release_title = "The Wall";

  const std::string note(kDiscogsArtistOnlyNote);
  // A family runs both its release and its master step before the plan decides to stop. In the
  // first case release hits 1 and 2 are already found, yet the barcode-master search still runs;
  // only then is the catalogue family skipped. Artist 3 is dropped from the candidates, while
  // "Release" is accepted despite its capital. Fallbacks are decided per step: in the LP case the
  // release step has already dropped the format, but the master step starts with it again.
  const Case cases[] = {
      {"a barcode hit ends the plan before the catalogue number",
       barcode_first,
       {{"search:barcode:5099902987613", {hit(1, "release", "A"), hit(2, "Release", "B"), hit(3, "artist", "C")}}},
       {"search:barcode:5099902987613", "search:barcode-master:5099902987613"},
       {"barcode_release", "barcode_master"},
       "needs_review",
       "barcode",
       {1, 2},
       {}},
      {"artists only: on to the next family, then no match with the note",
       barcode_first,
       {{"search:barcode:5099902987613", {hit(9, "artist", "Pink Floyd")}}},
       {"search:barcode:5099902987613", "search:barcode-master:5099902987613", "search:catno:SHVL 804",
        "search:catno-master:SHVL 804"},
       {"barcode_release", "barcode_master", "catalog_release", "catalog_master"},
       "no_match",
       std::nullopt,
       {},
       {note}},
      {"an empty catalogue search with a format is retried without it",
       catno_lp,
       {{"search:catno-master:SHVL 804", {hit(4, "master", "The Wall")}}},
       {"search:catno:SHVL 804:format:LP", "search:catno:SHVL 804", "search:catno-master:SHVL 804:format:LP",
        "search:catno-master:SHVL 804"},
       {"catalog_release", "catalog_release_fallback_no_format", "catalog_master",
        "catalog_master_fallback_no_format"},
       "needs_review",
       "catalog_number",
       {4},
       {}},
      {"a step that finds only artists is not retried",
       catno_lp,
       {{"search:catno:SHVL 804:format:LP", {hit(9, "artist")}},
        {"search:catno-master:SHVL 804:format:LP", {hit(9, "artist")}}},
       {"search:catno:SHVL 804:format:LP", "search:catno-master:SHVL 804:format:LP"},
       {"catalog_release", "catalog_master"},
       "no_match",
       std::nullopt,
       {},
       {note}},
      {"no format, no fallback",
       catno_plain,
       {},
       {"search:catno:SHVL 804", "search:catno-master:SHVL 804"},
       {"catalog_release", "catalog_master"},
       "no_match",
       std::nullopt,
       {},
       {}},
      {"records: the text family falls back to Vinyl, the title family to no format",
       records,
       {},
       {"search:text:Pink Floyd:The Wall:Records", "search:text:Pink Floyd:The Wall:Vinyl",
        "search:text-master:Pink Floyd:The Wall:Records", "search:text-master:Pink Floyd:The Wall:Vinyl",
        "search:title:The Wall:Records", "search:title:The Wall", "search:title-master:The Wall:Records",
        "search:title-master:The Wall"},
       {"text_release", "text_release_format_fallback", "text_master", "text_master_format_fallback",
        "title_release", "title_release_fallback_no_format", "title_master", "title_master_fallback_no_format"},
       "no_match",
       std::nullopt,
       {},
       {}},
      {"vinyl already: the text steps have no fallback; the title hit ends it",
       vinyl,
       {{"search:title-master:The Wall:Vinyl", {hit(6, "master", "The Wall")}}},
       {"search:text:Pink Floyd:The Wall:Vinyl", "search:text-master:Pink Floyd:The Wall:Vinyl",
        "search:title:The Wall:Vinyl", "search:title:The Wall", "search:title-master:The Wall:Vinyl"},
       {"text_release", "text_master", "title_release", "title_release_fallback_no_format", "title_master"},
       "needs_review",
       "title",
       {6},
       {}},
      {"an artist without a title searches nothing", artist_no_title, {}, {}, {}, "no_match", std::nullopt, {}, {}},
      {"a title without an artist skips the text family",
       title_only,
       {},
       {"search:title:The Wall", "search:title-master:The Wall"},
       {"title_release", "title_master"},
       "no_match",
       std::nullopt,
       {},
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Fresh fakes for each case, since both accumulate their calls and would otherwise carry
    // searches over into the next comparison.
    ScriptedSearch search;
    for (const auto& [key, results] : c.script) search.answer(key, results);
    ScriptedResolve resolve;
    auto result = plan_discogs_listing_search(c.request, search.step(), resolve.step());
    ASSERT_TRUE(result) << result.error().message;
    // Without a direct id the plan does not resolve anything by itself, even when there is a
    // single hit such as master 4; the candidates go to review.
    EXPECT_TRUE(resolve.calls.empty());
    EXPECT_EQ(search.keys(), c.keys);
    EXPECT_EQ(step_names(*result), c.steps);
    EXPECT_EQ(result->status, c.status);
    // Both branches build a Json so that an absent source is compared with an explicit null. The
    // same value must also appear as "source" inside the query object, checked on the next line.
    EXPECT_EQ(result->match.at("query_source"), c.query_source ? Json(*c.query_source) : Json(nullptr));
    EXPECT_EQ(result->match.at("query").at("source"), c.query_source ? Json(*c.query_source) : Json(nullptr));
    EXPECT_EQ(candidate_ids(*result), c.candidates);
    EXPECT_EQ(result->notes, c.notes);
    EXPECT_FALSE(result->release);
    EXPECT_FALSE(result->master);
    EXPECT_TRUE(result->fields.empty());
  }
}

// With no format there are no fallbacks, and with no artist the text family is skipped. The two
// unscripted catalogue searches come back empty, the title release search fails, and the error
// must come out with its message and code unchanged.
TEST(DiscogsSearchPlan, AFailedSearchEndsThePlanWithItsMessage) {
  DiscogsListingSearchRequest request;
  request.catalog_number = "X1";
  request.release_title = "The Wall";
  ScriptedSearch search;
  search.fail("search:title:The Wall", Error(ErrorKind::remote, "Discogs request failed (404 Not Found): gone", 404));
  ScriptedResolve resolve;
  auto result = plan_discogs_listing_search(request, search.step(), resolve.step());
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().message, "Discogs request failed (404 Not Found): gone");
  EXPECT_EQ(result.error().code, 404);
  // The title-master search would have been the fourth, so a count of three also shows that
  // nothing is tried after the failure.
  EXPECT_EQ(search.asked.size(), 3u);  // both catalogue searches ran first
}

// Calls the query builders directly and checks both what is sent and the key, which is what the
// other tests use to script their answers.
TEST(DiscogsSearchPlan, SearchesSendTheirPairsInOrder) {
  using Params = DiscogsQueryPairs;
  struct Case {
    const char* name;
    DiscogsSearchQuery query;
    Params params;
    std::string key;
  };
  // In the barcode row " 123 " is trimmed for q and query, but the barcode parameter and the key
  // keep its spaces. In the catalogue row the number, artist, title and label are joined into q,
  // while the format travels only as its own parameter. The type shows in the key as a "-master"
  // suffix on the family name, with no suffix for releases. Absent parts leave no gap: a label
  // alone gives "search:catno:A1:label:EMI".
  const Case cases[] = {
      {"barcode", discogs_barcode_search_query(" 123 ", "release"),
       Params{{"q", "123"}, {"query", "123"}, {"barcode", " 123 "}, {"type", "release"}, {"per_page", "25"}},
       "search:barcode: 123 "},
      {"catalogue number with everything", discogs_catalog_number_search_query("SHVL 804", "master", "Pink Floyd",
                                                                              "The Wall", "Harvest", "LP"),
       Params{{"q", "SHVL 804 Pink Floyd The Wall Harvest"},
              {"query", "SHVL 804 Pink Floyd The Wall Harvest"},
              {"catno", "SHVL 804"},
              {"type", "master"},
              {"per_page", "25"},
              {"artist", "Pink Floyd"},
              {"release_title", "The Wall"},
              {"label", "Harvest"},
              {"format", "LP"}},
       "search:catno-master:SHVL 804:artist:Pink Floyd:title:The Wall:label:Harvest:format:LP"},
      {"catalogue number with a label only",
       discogs_catalog_number_search_query("A1", "release", std::nullopt, std::nullopt, "EMI", std::nullopt),
       Params{{"q", "A1 EMI"}, {"query", "A1 EMI"}, {"catno", "A1"}, {"type", "release"}, {"per_page", "25"},
              {"label", "EMI"}},
       "search:catno:A1:label:EMI"},
      {"text", discogs_text_search_query("Pink Floyd", "The Wall", "release", "Vinyl"),
       Params{{"q", "Pink Floyd The Wall"},
              {"query", "Pink Floyd The Wall"},
              {"artist", "Pink Floyd"},
              {"release_title", "The Wall"},
              {"type", "release"},
              {"per_page", "25"},
              {"format", "Vinyl"}},
       "search:text:Pink Floyd:The Wall:Vinyl"},
      {"title without format", discogs_title_search_query("The Wall", "master", std::nullopt),
       Params{{"q", "The Wall"}, {"query", "The Wall"}, {"release_title", "The Wall"}, {"type", "master"},
              {"per_page", "25"}},
       "search:title-master:The Wall"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.query.params, c.params);
    EXPECT_EQ(c.query.key, c.key);
  }
}

TEST(DiscogsSearchPlan, AttemptRecordsCountKindsAndSampleTitles) {
  std::vector<DiscogsSearchResult> results;
  // The kind has spaces and a capital, yet must be counted as "release". The first title is blank
  // and must be skipped, so the samples start at R1 instead of R0.
  for (int i = 0; i < 12; ++i) results.push_back(hit(i, " Release ", i == 0 ? std::optional<std::string>("  ") : "R" + std::to_string(i)));
  for (int i = 0; i < 3; ++i) results.push_back(hit(100 + i, "master", "M"));
  // A blank kind gets no entry under kinds but still adds to the total: 12 releases, 3 masters and
  // this one make 16, although the kinds sum to 15.
  results.push_back(hit(200, "  ", " Blank kind "));
  std::vector<Json> attempts;
  record_discogs_search_attempt(attempts, "title_release", results);
  record_discogs_search_attempt(attempts, "title_master", {});
  ASSERT_EQ(attempts.size(), 2u);
  // Comparing the full text also rules out extra keys. Eleven releases have usable titles, but the
  // samples stop after five, at R5.
  EXPECT_EQ(attempts[0].dump(),
            R"({"step":"title_release","summary":{"kinds":{"master":3,"release":12},"sample_titles":["R1","R2","R3","R4","R5"],"total":16}})");
  // A search that found nothing is still recorded, with an empty object and an empty array instead
  // of nulls.
  EXPECT_EQ(attempts[1].dump(), R"({"step":"title_master","summary":{"kinds":{},"sample_titles":[],"total":0}})");
}

TEST(DiscogsSearchPlan, ArtistOnlyAndMergeOrder) {
  // An empty list must not count as artists only, because the plan treats the two differently: an
  // empty step is retried with another format, one that found only artists is not.
  EXPECT_FALSE(discogs_results_all_artists({}));
  EXPECT_TRUE(discogs_results_all_artists({hit(1, "ARTIST"), hit(2, "artist")}));
  EXPECT_FALSE(discogs_results_all_artists({hit(1, "artist"), hit(2, "label")}));
  // Case is ignored here but spaces are not, unlike in the attempt records, where " Release " is
  // counted as "release".
  EXPECT_FALSE(discogs_results_all_artists({hit(1, " artist")}));

  auto scored = [](std::int64_t id, std::optional<double> score, std::optional<std::string> title) {
    DiscogsSearchResult r = hit(id, "release", std::move(title));
    r.score = score;
    return r;
  };
  // Higher scores come first, so 3 with 90 leads. Among the 80s the title decides, putting "Alpha"
  // (5) before "Same"; 1 and 4 tie on both and keep the first list ahead of the second. Last come
  // 6, with score 0 and no title, and 2, with a title but no score.
  const auto merged = merge_discogs_scored_candidates(
      {scored(1, 80, "Same"), scored(2, std::nullopt, "A"), scored(3, 90, "Zed")},
      {scored(4, 80, "Same"), scored(5, 80, "Alpha"), scored(6, 0, std::nullopt)});
  std::vector<std::int64_t> ids;
  for (const auto& r : merged) ids.push_back(r.id);
  EXPECT_EQ(ids, (std::vector<std::int64_t>{3, 5, 1, 4, 6, 2}));
}

TEST(DiscogsSearchPlan, ReviewResultCarriesTheQueryAndCandidates) {
  DiscogsListingSearchRequest request;
  request.barcode = "12345678";
  request.label = " Harvest ";
  DiscogsSearchResult candidate = hit(7, "release", "The Wall");
  candidate.score = 98;
  // The diagnostics entry is a plain string, which shows that entries are passed through as they
  // are, whatever their shape.
  const auto result = build_discogs_review_result(request, std::string("barcode"), {candidate}, {Json("attempt")},
                                                  {"n"});
  EXPECT_EQ(result.status, "needs_review");
  EXPECT_EQ(result.notes, std::vector<std::string>{"n"});
  // Fields the request lacks are present as null, and the label is reported as "record_label" with
  // its spaces intact.
  EXPECT_EQ(result.match.at("query").dump(),
            R"({"artist":null,"barcode":"12345678","catalog_number":null,"format":null,"master_id":null,"record_label":" Harvest ","release_id":null,"release_title":null,"source":"barcode"})");
  EXPECT_EQ(result.match.at("candidates").size(), 1u);
  EXPECT_EQ(result.match.at("candidates")[0].at("id"), 7);
  EXPECT_EQ(result.match.at("diagnostics").dump(), R"(["attempt"])");
  std::vector<std::string> keys;
  for (auto it = result.match.begin(); it != result.match.end(); ++it) keys.push_back(it.key());
  // The exact key list makes sure that a review result has no "selected" entry; that one appears
  // in the match when a direct id is resolved, as in the next test.
  EXPECT_EQ(keys, (std::vector<std::string>{"candidates", "diagnostics", "query", "query_source"}));
}

// Uses the overload that takes document fetchers in place of a resolve step, so the real
// resolution runs on a small release document.
TEST(DiscogsSearchPlan, ADirectReleaseIdIsResolvedFromTheFetchedDocuments) {
  DiscogsListingSearchRequest request;
  request.release_id = 123;
  request.barcode = "12345678";
  std::vector<std::int64_t> fetched;
  DiscogsDocumentFetchers fetch;
  fetch.release = [&](std::int64_t id) -> Result<Json> {
    fetched.push_back(id);
    return Json::parse(R"({"id":123,"title":"The Wall","artists":[{"name":"Pink Floyd"}]})");
  };
  fetch.master = [&](std::int64_t id) -> Result<Json> {
    // Master ids are stored negated so that one list can tell the two fetchers apart: the expected
    // {123} means one release fetch and no master fetch.
    fetched.push_back(-id);
    return Json::object();
  };
  ScriptedSearch search;
  auto result = plan_discogs_listing_search(request, search.step(), fetch);
  ASSERT_TRUE(result) << result.error().message;
  EXPECT_TRUE(search.asked.empty());
  EXPECT_EQ(fetched, std::vector<std::int64_t>{123});
  EXPECT_EQ(result->status, "matched");
  EXPECT_EQ(result->match.at("query_source"), "release_id");
  // The score and reason are the ones DirectIdsAreResolvedWithoutSearching expects on the
  // candidate, here seen after they have passed through resolution into the match.
  EXPECT_EQ(result->match.at("selected").at("score"), 99);
  EXPECT_EQ(result->match.at("selected").at("reasons"), Json::parse(R"(["release_id_match"])"));
  EXPECT_EQ(result->match.at("query").at("release_id"), 123);
}

}  // namespace search_plan_test_detail
}  // namespace kerbonix::sources::discogs
