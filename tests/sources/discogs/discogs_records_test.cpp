// The Discogs records: search answers and hits read from Discogs' own JSON and
// from the cached copies the program wrote, the apply argument, and the
// records that are only written.

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "records/encode.hpp"
#include "services/events.hpp"
#include "sources/discogs/discogs_records.hpp"

namespace kerbonix::sources::discogs {
namespace discogs_records_test {

using ::testing::HasSubstr;

// A result that decoded when it should have been refused yields the text "(decoded)". The
// substring check then fails with a clear message, and error() is not called on a success.
template <class T>
std::string discogs_records_error_of(const Result<T>& result) {
  return result ? std::string("(decoded)") : result.error().message;
}

// A response around one hit given as JSON text.
std::string one_hit(const std::string& hit) { return R"({"results":[)" + hit + "]}"; }

struct HitCase {
  const char* name;
  std::string input;            // the whole response text
  const char* error_substring;  // nullptr: decodes, and its re-encoding decodes to the same record
};

// Every row goes through both parsers. A refused input must give the expected message from the
// text form and the byte form; an accepted one is parsed from text, written out, and read back
// from bytes, so both forms also see good input.
TEST(DiscogsSearchResponseCodec, DecodesReencodesOrRefuses) {
  // In the array form these twelve nulls fill the places from title to cover_image. With id and
  // kind in front that makes 14 elements, the shortest array that is accepted.
  const std::string nulls12 = "null,null,null,null,null,null,null,null,null,null,null,null";
  // "type" is another name for kind, so having both is a duplicate in either order. An id must be
  // a JSON integer within 64 bits: 1.0 is refused, and 9223372036854775808 is one too many. A bare
  // text stands for a list of one in label, format, genre, style and barcode, but not in reasons.
  // A whole-number year is taken as text, 1985.0 is not. Arrays of 14, 16 and 18 elements pass,
  // while 13 and 19 fail with different messages. White space may follow the response, but a comma
  // or a second value may not.
  const std::vector<HitCase> cases = {
      {"type read as kind", one_hit(R"({"id":249504,"type":"release","title":"A - B","year":"1985",)"
                                    R"("format":["Vinyl","LP"],"extra":{"deep":[1,{"x":null}]}})"),
       nullptr},
      {"kind and type together", one_hit(R"({"id":1,"kind":"release","type":"master"})"), "duplicate field `kind`"},
      {"type then kind", one_hit(R"({"id":1,"type":"release","kind":"master"})"), "duplicate field `kind`"},
      {"neither kind nor type", one_hit(R"({"id":1})"), "missing field `kind`"},
      {"neither id nor kind", one_hit(R"({"title":"x"})"), "missing field `id`"},
      {"null kind", one_hit(R"({"id":1,"kind":null})"), "invalid type: null, expected a string"},
      {"id as digits text", one_hit(R"({"id":"123","kind":"release"})"), "invalid type"},
      {"fractional id", one_hit(R"({"id":123.5,"kind":"release"})"), "invalid type"},
      {"id 1.0", one_hit(R"({"id":1.0,"kind":"release"})"), "invalid type"},
      {"id beyond 64 bits", one_hit(R"({"id":9223372036854775808,"kind":"release"})"), "invalid value"},
      {"negative id", one_hit(R"({"id":-1,"kind":"release"})"), nullptr},
      // Older Discogs answers: a bare text for a list of one, a year as a number.
      {"year as number", one_hit(R"({"id":1,"kind":"release","year":1985})"), nullptr},
      {"year as fraction", one_hit(R"({"id":1,"kind":"release","year":1985.0})"), "expected a string"},
      {"year as flag", one_hit(R"({"id":1,"kind":"release","year":true})"), "expected a string"},
      {"lists as texts", one_hit(R"({"id":1,"kind":"release","label":"8bitpeoples","format":"CD","genre":"Rock",)"
                                 R"("style":"Punk","barcode":"0 12345 67890 5"})"),
       nullptr},
      {"label as number", one_hit(R"({"id":1,"kind":"release","label":8})"), "expected a sequence"},
      {"format as map", one_hit(R"({"id":1,"kind":"release","format":{"name":"CD"}})"), "expected a sequence"},
      {"catno as list", one_hit(R"({"id":1,"kind":"release","catno":["CAT 1"]})"), "expected a string"},
      {"reasons as text", one_hit(R"({"id":1,"kind":"release","reasons":"kind_match"})"), "expected a sequence"},
      {"null element in a list", one_hit(R"({"id":1,"kind":"release","format":["CD",null]})"), "invalid type: null"},
      {"number element in barcode", one_hit(R"({"id":1,"kind":"release","barcode":[1]})"), "invalid type"},
      {"null lists", one_hit(R"({"id":1,"kind":"release","format":null,"barcode":null,"reasons":null})"), nullptr},
      {"score as text", one_hit(R"({"id":1,"kind":"release","score":"62"})"), "invalid type"},
      {"ranked hit", one_hit(R"({"id":7,"kind":"master","score":62.5,"reasons":["source:barcode","kind_match"]})"),
       nullptr},
      {"integer score", one_hit(R"({"id":7,"kind":"master","score":3})"), nullptr},
      {"14-element array", one_hit(R"([5,"release",)" + nulls12 + "]"), nullptr},
      {"18-element array", one_hit(R"([5,"release",)" + nulls12 + R"(,"CAT 1",["123"],40,["r"]])"), nullptr},
      {"16-element array", one_hit(R"([5,"release",)" + nulls12 + R"(,"CAT 1",null])"), nullptr},
      {"13-element array", one_hit(R"([5,"release",null,null,null,null,null,null,null,null,null,null,null])"),
       "invalid length 13, expected struct DiscogsSearchResult with 18 elements"},
      {"19-element array", one_hit(R"([5,"release",)" + nulls12 + ",null,null,null,null,null]"),
       "trailing characters"},
      {"hit that is a string", one_hit(R"("release")"), "expected struct DiscogsSearchResult"},
      {"null hit", one_hit("null"), "expected struct DiscogsSearchResult"},
      {"no pagination", R"({"results":[]})", nullptr},
      {"null pagination", R"({"pagination":null,"results":[]})", nullptr},
      {"full pagination", R"({"pagination":{"page":1,"pages":3,"per_page":25,"items":70},"results":[]})", nullptr},
      {"pagination without items", R"({"pagination":{"page":1,"pages":3,"per_page":25},"results":[]})",
       "missing field `items`"},
      {"pagination as array", R"({"pagination":[1,2,3,4],"results":[]})", nullptr},
      {"short pagination array", R"({"pagination":[1,2,3],"results":[]})",
       "expected struct DiscogsPagination with 4 elements"},
      {"no results", R"({"pagination":null})", "missing field `results`"},
      {"null results", R"({"results":null})", "invalid type: null, expected a sequence"},
      {"response as array", R"([null,[]])", nullptr},
      {"empty response array", "[]", "invalid length 1, expected struct DiscogsSearchResponse with 2 elements"},
      {"trailing line feed", "{\"results\":[]}\n \t\r\n", nullptr},
      {"trailing comma", R"({"results":[]},)", "trailing characters"},
      {"second value", R"({"results":[]} {})", "trailing characters"},
      {"empty input", "", "EOF"},
      {"malformed", R"({"results":[})", "at line 1 column"},
  };
  for (const HitCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto decoded = parse_discogs_search_response_text(c.input);
    if (c.error_substring) {
      EXPECT_THAT(discogs_records_error_of(decoded), HasSubstr(c.error_substring));
      EXPECT_THAT(discogs_records_error_of(parse_discogs_search_response_bytes(c.input)),
                  HasSubstr(c.error_substring));
      // A refused row has no record to write out, so the round trip below is skipped.
      continue;
    }
    ASSERT_TRUE(decoded) << decoded.error();
    const std::string written = encode_discogs_search_response_json(*decoded);
    // The key must be written as kind whichever name it was read under. Writing "type" beside it
    // would make the program's own cached copy unreadable, since the decoder refuses the pair as a
    // duplicate.
    EXPECT_EQ(written.find("\"type\""), std::string::npos) << written;
    auto again = parse_discogs_search_response_bytes(written);
    ASSERT_TRUE(again) << again.error();
    // The comparison is between records, not texts: a hit read from an array or with a bare-text
    // label is written in another shape but must mean the same.
    EXPECT_EQ(*again, *decoded) << written;
    // The value form holds the same hits.
    const Json value = discogs_search_response_to_json_value(*decoded);
    // This decoder takes the bare array of hits without the response around it, so pagination
    // plays no part in the comparison.
    auto hits = decode_discogs_search_results(value.at("results"));
    ASSERT_TRUE(hits) << hits.error();
    EXPECT_EQ(*hits, decoded->results);
  }
}

TEST(DiscogsSearchResultCodec, ReadsDiscogsHitsAndWritesEveryKeyUnderKind) {
  // "extra" is not a field of the record; it has to be ignored and not refused.
  auto decoded = parse_discogs_search_response_bytes(
      one_hit(R"({"id":249504,"type":"release","title":"A - B","year":"1985","format":["Vinyl","LP"],"extra":1})"));
  ASSERT_TRUE(decoded) << decoded.error();
  ASSERT_EQ(decoded->results.size(), 1u);
  // Only the fields present in the input are set here. Comparing whole records therefore also
  // proves that everything else was left unset.
  DiscogsSearchResult expected;
  expected.id = 249504;
  expected.kind = "release";
  expected.title = "A - B";
  expected.year = "1985";
  expected.format = std::vector<std::string>{"Vinyl", "LP"};
  EXPECT_EQ(decoded->results[0], expected);
  EXPECT_FALSE(decoded->pagination.has_value());

  DiscogsSearchResponse bare;
  bare.results.push_back(DiscogsSearchResult{.id = 3, .kind = "master"});
  // Comparing the exact text fixes both the key order and the rule that absent values are written
  // as null instead of being left out. A change to either shows up here first.
  EXPECT_EQ(encode_discogs_search_response_json(bare),
            R"({"pagination":null,"results":[{"id":3,"kind":"master","title":null,"year":null,"country":null,)"
            R"("format":null,"label":null,"genre":null,"style":null,"uri":null,"resource_url":null,)"
            R"("master_url":null,"thumb":null,"cover_image":null,"catno":null,"barcode":null,"score":null,)"
            R"("reasons":null}]})");

  // The array form may stop after cover_image; the rest is then none.
  auto short_form = parse_discogs_search_response_text(
      R"({"results":[[5,"release","T",null,null,null,null,null,null,null,null,null,null,"c.jpg"]]})");
  ASSERT_TRUE(short_form) << short_form.error();
  // "c.jpg" is the fourteenth element: id, kind and title, ten nulls, then the cover. A shifted
  // field order would put it in another field.
  EXPECT_EQ(short_form->results[0].cover_image, "c.jpg");
  EXPECT_FALSE(short_form->results[0].catno.has_value());
  EXPECT_FALSE(short_form->results[0].reasons.has_value());
}

// A recorded live answer in Discogs's older form reads as the newer one and is
// written back in the newer form, from the service's bytes and the command
// argument alike.
TEST(DiscogsSearchResultCodec, OlderAnswersReadAsListsOfOneAndYearsAsText) {
  // Label, format, genre, style and barcode are bare texts here and the year is a number, so one
  // hit exercises each of the conversions.
  const std::string hit = R"({"id":1,"type":"release","title":"Nullsleep - Electric Dreams","year":2004,)"
                          R"("label":"8bitpeoples","format":"File","genre":"Electronic","style":"Chiptune",)"
                          R"("barcode":"none","catno":"8BP050"})";
  auto decoded = parse_discogs_search_response_bytes(one_hit(hit));
  ASSERT_TRUE(decoded) << decoded.error();
  ASSERT_EQ(decoded->results.size(), 1u);
  const DiscogsSearchResult& read = decoded->results[0];
  EXPECT_EQ(read.year, "2004");
  EXPECT_EQ(read.label, std::vector<std::string>{"8bitpeoples"});
  EXPECT_EQ(read.format, std::vector<std::string>{"File"});
  EXPECT_EQ(read.genre, std::vector<std::string>{"Electronic"});
  EXPECT_EQ(read.style, std::vector<std::string>{"Chiptune"});
  // "none" has no special meaning to the decoder; it becomes a list of one like any other text.
  EXPECT_EQ(read.barcode, std::vector<std::string>{"none"});
  EXPECT_EQ(read.catno, "8BP050");

  const Json written = discogs_search_result_to_json_value(read);
  EXPECT_EQ(written["year"], "2004");
  EXPECT_EQ(written["label"], Json::array({"8bitpeoples"}));
  // The same hit is decoded from an already parsed value this time. Both routes must apply the
  // same conversions, or a hit sent back as an argument would differ from the one that was shown.
  auto argument = decode_discogs_search_result(Json::parse(hit));
  ASSERT_TRUE(argument) << argument.error();
  EXPECT_EQ(*argument, read);

  // The year is only turned into text and not checked for sense, so -5 becomes "-5".
  auto negative = decode_discogs_search_result(Json{{"id", 1}, {"kind", "release"}, {"year", -5}});
  ASSERT_TRUE(negative) << negative.error();
  EXPECT_EQ(negative->year, "-5");
}

TEST(DiscogsSearchResultCodec, ScoresSurviveTheCacheAndNonFiniteOnesAreWrittenAsNull) {
  DiscogsSearchResponse ranked;
  ranked.pagination = DiscogsPagination{1, 1, 25, 1};
  DiscogsSearchResult hit{.id = 9, .kind = "release"};
  // The score and its reasons must come back unchanged from the written text, because the whole
  // response is compared with the original below.
  hit.score = 62;
  hit.reasons = std::vector<std::string>{"source:barcode", "kind_match"};
  ranked.results.push_back(hit);
  auto back = parse_discogs_search_response_text(encode_discogs_search_response_json(ranked));
  ASSERT_TRUE(back) << back.error();
  EXPECT_EQ(*back, ranked);

  // JSON has no way to write infinity or NaN. As null the record can still be read back, though
  // the hit then has no score. The hit in ranked is a copy, so changing this one does not touch
  // it.
  for (double bad : {std::numeric_limits<double>::infinity(), std::nan("")}) {
    hit.score = bad;
    EXPECT_TRUE(discogs_search_result_to_json_value(hit).at("score").is_null());
  }
  // The values are positional, in the order page, pages, per_page, items, so 180 is the number of
  // items and 50 the page size.
  const Json pagination = discogs_pagination_to_json_value(DiscogsPagination{2, 4, 50, 180});
  EXPECT_EQ(pagination, Json::parse(R"({"items":180,"page":2,"pages":4,"per_page":50})"));
}

// This record is stricter than a search hit: "type" is not accepted in place of kind, and an id
// given as text is refused.
TEST(DiscogsMatchInputCodec, ObjectAndArrayForms) {
  struct Case {
    const char* input;
    std::optional<DiscogsMatchInput> expected;  // none: refused with the error below
    const char* error_substring;
  };
  // The object key is lotIndex, and it may be missing, null or negative. In the array form the
  // third place may be left out, so two or three elements pass. One element is too few, and a
  // fourth is reported as a wrong length, not as trailing characters as in the search response.
  const std::vector<Case> cases = {
      {R"({"id":1,"kind":"master"})", DiscogsMatchInput{1, "master", std::nullopt}, nullptr},
      {R"({"id":1,"kind":"master","lotIndex":-1})", DiscogsMatchInput{1, "master", -1}, nullptr},
      {R"({"id":1,"kind":"release","lotIndex":null})", DiscogsMatchInput{1, "release", std::nullopt}, nullptr},
      {R"({"id":1,"type":"release"})", std::nullopt, "missing field `kind`"},
      {R"({"id":"1","kind":"release"})", std::nullopt, "invalid type"},
      {R"([4,"release"])", DiscogsMatchInput{4, "release", std::nullopt}, nullptr},
      {R"([4,"release",2])", DiscogsMatchInput{4, "release", 2}, nullptr},
      {R"([4])", std::nullopt, "invalid length 1, expected struct DiscogsMatchInput with 3 elements"},
      {R"([4,"release",2,3])", std::nullopt, "invalid length 4"},
      {R"("release:4")", std::nullopt, "expected struct DiscogsMatchInput"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    // The decoder works on a parsed value, so this test covers the shape of the data and not
    // malformed JSON text.
    auto decoded = deserialize_discogs_match_input_object(Json::parse(c.input));
    // Whether a row expects success is read from the optional, so a row must fill exactly one of
    // expected and error_substring.
    if (c.expected) {
      ASSERT_TRUE(decoded) << decoded.error();
      EXPECT_EQ(*decoded, *c.expected);
    } else {
      EXPECT_THAT(discogs_records_error_of(decoded), HasSubstr(c.error_substring));
    }
  }
}

// These are compared as exact text, because a different key order or a dropped null would change
// what readers of the output receive.
TEST(DiscogsWrittenRecords, EveryKeyIsWrittenInItsOrder) {
  DiscogsCandidate candidate{.id = 12, .kind = "release"};
  // The candidate's keys come out in alphabetical order, unlike those of the preview below, which
  // start with id and kind.
  EXPECT_EQ(records::json_text(serialize_discogs_candidate_to_value(candidate)),
            R"({"cover_image":null,"id":12,"kind":"release","reasons":null,"resource_url":null,"score":null,)"
            R"("thumb":null,"title":null,"uri":null})");

  DiscogsPreview preview{.id = 5, .kind = "master"};
  // One track without a duration shows that null is written inside the list as well. The lists
  // left empty are written as [] and the empty fields as {}, while missing single values become
  // null.
  preview.tracklist.push_back(DiscogsPreviewTrack{"A1", "Intro", std::nullopt});
  EXPECT_EQ(encode_discogs_preview_json(preview),
            R"({"id":5,"kind":"master","artist":null,"title":null,"year":null,"country":null,"formats":[],)"
            R"("labels":[],"genres":[],"styles":[],"tracklist":[{"position":"A1","title":"Intro","duration":null}],)"
            R"("uri":null,"resource_url":null,"thumb":null,"cover_image":null,"notes":null,"fields":{},)"
            R"("suggested_title":null})");

  EXPECT_EQ(encode_discogs_request_token_response_json({"https://discogs.example/authorize?oauth_token=t", true}),
            R"({"authorize_url":"https://discogs.example/authorize?oauth_token=t","manual_verifier_required":true})");
}

// The sign-in event's payload keeps all four keys, in this order, whatever it carries.
TEST(DiscogsWrittenRecords, TheSignInEventAlwaysCarriesItsFourKeys) {
  using services::DiscogsOauthCallbackPayload;
  struct Case {
    DiscogsOauthCallbackPayload payload;
    std::string expected;
  };
  // The members are success, verifier, oauth_token and error, in that order. The last row carries
  // nothing but the failure flag and must still write three nulls, so a reader can rely on every
  // key being there.
  const Case cases[] = {
      {{false, std::nullopt, std::nullopt, "Timed out waiting for Discogs authorization."},
       R"({"success":false,"verifier":null,"oauth_token":null,"error":"Timed out waiting for Discogs authorization."})"},
      {{true, "V1", std::nullopt, std::nullopt}, R"({"success":true,"verifier":"V1","oauth_token":null,"error":null})"},
      {{true, "V1", "T1", std::nullopt}, R"({"success":true,"verifier":"V1","oauth_token":"T1","error":null})"},
      {{false, std::nullopt, std::nullopt, std::nullopt},
       R"({"success":false,"verifier":null,"oauth_token":null,"error":null})"},
  };
  for (const Case& c : cases) EXPECT_EQ(records::json_text(services::encode_payload(c.payload)), c.expected);
}

// The ids and the candidates are two lists matched by position. The result holds the pairs whose
// id was asked for, in the order of the id list.
TEST(DiscogsSelectedResultFilter, KeepsPairsWhoseIdIsAskedForInListOrder) {
  const std::vector<DiscogsCandidate> candidates = {{.id = 1, .kind = "release"},
                                                    {.id = 2, .kind = "master"},
                                                    {.id = 3, .kind = "release"}};
  // Id 5 is asked for but not listed, and it simply adds nothing; it is no error and leaves no
  // empty pair.
  auto kept = keep_selected_discogs_result({1, 2, 3}, candidates, {2, 5});
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].first, 2);
  EXPECT_EQ(kept[0].second.kind, "master");
  // Pairing stops at the shorter list.
  EXPECT_TRUE(keep_selected_discogs_result({1, 2, 3, 4}, candidates, {4}).empty());
  // The id list decides, not the id inside the candidate. Here 3 is paired with candidate 1, and 1
  // with candidate 2, and both pairs stay. Filtering on the candidates' own ids would keep just
  // one of them.
  EXPECT_EQ(keep_selected_discogs_result({3, 1}, candidates, {1, 3}).size(), 2u);
}

}  // namespace discogs_records_test
}  // namespace kerbonix::sources::discogs

namespace kerbonix::sources::discogs {
namespace discogs_stored_candidates_test {

// Stored candidates are read leniently, unlike the search response: a field of the wrong type is
// left out and the rest of the object is still used.
TEST(DiscogsStoredCandidates, KeysCandidatesAndSelections) {
  struct KeyCase {
    const char* candidate;
    std::optional<std::string> key;
  };
  // The key is the kind, trimmed and in lower case, then a colon and the id. The id may be a
  // number or text, so 123 gives "release:123" and "  77 " gives "release:77". A missing, null or
  // blank id, a kind that is not text, or a candidate that is not an object gives no key.
  for (const KeyCase& c : std::vector<KeyCase>{{R"({"kind":"Release","id":123})", "release:123"},
                                               {R"({"kind":" release ","id":"  77 "})", "release:77"},
                                               {R"({"kind":"release"})", std::nullopt},
                                               {R"({"kind":"release","id":null})", std::nullopt},
                                               {R"({"kind":"release","id":"  "})", std::nullopt},
                                               {R"({"kind":5,"id":1})", std::nullopt},
                                               {R"(["release",1])", std::nullopt}}) {
    EXPECT_EQ(discogs_candidate_key(Json::parse(c.candidate)), c.key) << c.candidate;
  }

  std::vector<pipeline::SourceCandidate> read;
  // The text "x" is not an object and yields no candidate. The empty object does yield one, with
  // nothing filled in, so two of the three elements remain.
  for (const Json& element : Json::parse(R"(["x", {"kind":"release","id":12,"score":80}, {}])")) {
    if (auto candidate = read_candidate_summary_fields(element)) read.push_back(std::move(*candidate));
  }
  ASSERT_EQ(read.size(), 2u);
  // The id is the combined key from above, not the bare number, and the kind is also kept as the
  // description. Without a title there is no label.
  EXPECT_EQ(read[0].id, "release:12");
  EXPECT_EQ(read[0].description, "release");
  EXPECT_EQ(read[0].score, 80.0);
  EXPECT_EQ(read[0].label, std::nullopt);
  EXPECT_EQ(read[1].id, std::nullopt);
  EXPECT_EQ(read[1].score, std::nullopt);
  EXPECT_TRUE(read[1].reasons.empty());
  // The payload is the stored element itself, so even an empty object is passed on as an object.
  EXPECT_EQ(read[1].payload, Json::object());

  // A score given as the text "90" is not converted and counts as no score. From the reasons only
  // the text entries survive, so 3 and null fall away.
  auto reasons = read_candidate_summary_fields(
      Json::parse(R"({"kind":"master","id":3,"title":"T","score":"90","reasons":["title_overlap_strong",3,null]})"));
  ASSERT_TRUE(reasons);
  EXPECT_EQ(reasons->reasons, std::vector<std::string>{"title_overlap_strong"});
  EXPECT_EQ(reasons->score, std::nullopt);
  EXPECT_EQ(reasons->label, "T");
  // A bare text is not taken as a list of one here; it gives no reasons at all, yet the candidate
  // is still read.
  auto text_reasons = read_candidate_summary_fields(Json::parse(R"({"reasons":"kind_match"})"));
  ASSERT_TRUE(text_reasons);
  EXPECT_TRUE(text_reasons->reasons.empty());

  const Json selected = Json::parse(R"({"kind":"master","id":"45","score":61.5,"reasons":["source:text"]})");
  auto selection = read_candidate_score_and_reasons(selected, pipeline::SourceSelectionUseOrigin::manual);
  ASSERT_TRUE(selection);
  EXPECT_EQ(selection->candidate_id, "master:45");
  // The candidate's own score goes into score alone. The assessment score stays unset and no
  // supporting sources are invented for it.
  EXPECT_EQ(selection->assessment_score, std::nullopt);
  EXPECT_TRUE(selection->supporting_source_ids.empty());
  EXPECT_EQ(selection->score, 61.5);
  EXPECT_EQ(selection->reasons, std::vector<std::string>{"source:text"});
  // The metadata is the whole stored candidate, with its id still the text "45", although
  // candidate_id holds the combined form.
  EXPECT_EQ(selection->metadata, selected);
  // The origin is whatever the caller passes in; it is not worked out from the candidate.
  EXPECT_EQ(selection->use_origin, pipeline::SourceSelectionUseOrigin::manual);
  // A value that is not an object gives no selection at all, whichever origin is named.
  EXPECT_FALSE(read_candidate_score_and_reasons(Json(7), pipeline::SourceSelectionUseOrigin::observed));
}

}  // namespace discogs_stored_candidates_test
}  // namespace kerbonix::sources::discogs
