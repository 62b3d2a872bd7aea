// Match outcomes: which of a Discogs match's values a listing takes, which
// clash with what it holds, and the match object stored with it.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "listings/listing.hpp"
#include "listings/template_record.hpp"
#include "sources/discogs/discogs_records.hpp"
#include "sources/discogs/match_outcome.hpp"
#include "sources/discogs/match_defaults.hpp"

namespace kerbonix::sources::discogs {
namespace match_outcome_test_detail {

// Release, master and notes keep their defaults. With the default empty match object there is no
// selected candidate and no query source, which suits tests that only look at the fields.
DiscogsListingSearchResult matched(DiscogsSummaryFields fields, Json match = Json::object()) {
  DiscogsListingSearchResult result;
  result.status = "matched";
  result.match = std::move(match);
  result.fields = std::move(fields);
  return result;
}

// The specifics go in as raw text and are not parsed here, so a test can also pass JSON that is no
// object, such as "[1,2]".
listings::Listing listing_with(std::string title, std::string item_specifics_json) {
  listings::Listing listing;
  listing.title = std::move(title);
  listing.item_specifics_json = std::move(item_specifics_json);
  return listing;
}



TEST(DiscogsMatchOutcome, FieldSourcesMergeTheListingOverTheTemplate) {
  struct Case {
    const char* name;
    std::string base;
    std::optional<std::string> overlay;
    std::string merged;
  };
  // Title comes first here, yet the merged texts start with item:label: dump() prints the keys
  // sorted, so the order of keys in the input does not affect the comparison.
  const std::string base = R"({"title":"manual","item:label":"discogs"})";
  // A missing, blank or unparsable override leaves the base as it is. The merge is shallow: when
  // both sides hold x, the override's x replaces the whole object, so "mode":"m" is lost. A base
  // of [1] survives only without an override; otherwise its content is dropped and the override's
  // keys stand alone.
  const Case cases[] = {
      {"the override wins", base, R"({"title":"discogs"})", R"({"item:label":"discogs","title":"discogs"})"},
      {"a blank override keeps the template's", base, "  ", R"({"item:label":"discogs","title":"manual"})"},
      {"no override", base, std::nullopt, R"({"item:label":"discogs","title":"manual"})"},
      {"an unreadable override adds nothing", base, "{oops", R"({"item:label":"discogs","title":"manual"})"},
      {"a base that is not an object, without override, stays", "[1]", std::nullopt, "[1]"},
      {"a base that is not an object gives way to the override", "[1]", R"({"a":"kerboai"})", R"({"a":"kerboai"})"},
      {"nested objects are replaced whole", R"({"x":{"source":"manual","mode":"m"}})", R"({"x":{"source":"discogs"}})",
       R"({"x":{"source":"discogs"}})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(merge_field_sources(c.base, c.overlay).dump(), c.merged);
  }
}

TEST(DiscogsMatchOutcome, FieldSourceKindsAreExact) {
  // Names match by exact case, so "Discogs" gives none. An object can also name a source, but a
  // non-blank template, as in i, makes it none, while the blank template in j still lets "manual"
  // through. A number, an object without a source and an absent key all give none instead of
  // failing.
  const Json sources = Json::parse(R"({
    "a":"manual","b":"kerboai","c":"discogs","d":"wikipedia","e":"Discogs",
    "f":{"source":"discogs","mode":"template"},"g":{"source":"Discogs"},"h":{"source":"bestbuy"},
    "i":{"template":"{{x}}","source":"manual"},"j":{"template":"  ","source":"manual"},"k":5,"l":{"mode":"x"}})");
  using K = FieldSourceKind;
  const std::pair<const char*, K> cases[] = {{"a", K::manual},    {"b", K::kerboai}, {"c", K::discogs},
                                             {"d", K::wikipedia}, {"e", K::none},    {"f", K::none},
                                             {"g", K::none},      {"h", K::none},    {"i", K::none},
                                             {"j", K::manual},    {"k", K::none},    {"l", K::none},
                                             {"missing", K::none}};
  for (const auto& [key, kind] : cases) {
    SCOPED_TRACE(key);
    EXPECT_EQ(field_source_kind(sources, key), kind);
  }
}

// The steps share one template and change it as they go, so their order matters: each check runs
// against the schema and services last assigned above it.
TEST(DiscogsMatchOutcome, TitleAndAvailabilityFollowTheTemplate) {
  listings::Template tmpl;
  tmpl.ai_schema_json = R"({"title":"string"})";
  tmpl.services_json = R"(["discogs"])";
  EXPECT_TRUE(discogs_title_available(tmpl, Json::object()));
  // A schema that does not parse counts as having no title. It stays in place for the next check,
  // so the true result there comes from the field sources alone.
  tmpl.ai_schema_json = "{not json";
  EXPECT_FALSE(discogs_title_available(tmpl, Json::object()));
  EXPECT_TRUE(discogs_title_available(tmpl, Json::parse(R"({"title":"manual"})")));

  EXPECT_TRUE(is_discogs_available_for_listing(tmpl, ""));
  // This name is accepted with outer spaces and mixed case, although the services list holds only
  // discogs. The two names after it are refused with the same list.
  EXPECT_TRUE(is_source_available_for_template(tmpl, "", " KerboAI "));
  EXPECT_FALSE(is_source_available_for_template(tmpl, "", "bestbuy"));
  EXPECT_FALSE(is_source_available_for_template(tmpl, "", "spotify"));
  tmpl.services_json = "[]";
  EXPECT_FALSE(is_discogs_available_for_listing(tmpl, ""));
}

TEST(DiscogsMatchOutcome, SelectionSortsValuesIntoAppliedAndConflicts) {
  // The blank style must vanish: it shows up in neither applied, conflicts nor the item specifics
  // of any case below.
  const DiscogsSummaryFields fields = {{"artist", "Pink Floyd"},
                                                     {"release_title", "The Wall"},
                                                     {"format", "Vinyl"},
                                                     {"genre", "Rock"},
                                                     {"upc", "077774643628"},
                                                     {"record_label", "Harvest"},
                                                     {"style", "  "}};
  // The applied, conflicts and item_specifics members hold the expected dump() text with sorted
  // keys. An empty new_title means the listing's title must not change.
  struct Case {
    const char* name;
    std::string title;
    std::string specifics;
    std::string field_sources;
    std::string applied;
    std::string conflicts;
    std::string item_specifics;
    std::optional<std::string> new_title;
  };
  // In the second case the title and artist differ only in case or outer spaces, so they are
  // neither applied nor in conflict, and the listing keeps its own spelling. LP against Vinyl is a
  // conflict and LP stays; the blank genre is filled. The manual and kerboai sources hold back
  // release_title and record_label. The label still clashes, because it is compared with the
  // record label whenever the listing has a label member that is filled and not manual.
  const Case cases[] = {
      {"empty listing takes everything, no label member so no label", "", "{}", "{}",
       R"({"artist":"Pink Floyd","format":"Vinyl","genre":"Rock","record_label":"Harvest","release_title":"The Wall","title":"Pink Floyd - The Wall","upc":"077774643628"})",
       "{}",
       R"({"artist":"Pink Floyd","format":"Vinyl","genre":"Rock","record_label":"Harvest","release_title":"The Wall","upc":"077774643628"})",
       "Pink Floyd - The Wall"},
      {"equal title ignoring case and spaces; LP clashes; blank genre overwritten; label differs",
       "pink floyd - the wall ",
       R"({"format":"LP","genre":"","label":"EMI","upc":"077774643628","artist":"PINK FLOYD"})",
       R"({"item:release_title":"manual","item:record_label":"kerboai"})", R"({"genre":"Rock"})",
       R"({"format":{"current":"LP","suggested":"Vinyl"},"label":{"current":"EMI","suggested":"Harvest"}})",
       R"({"artist":"PINK FLOYD","format":"LP","genre":"Rock","label":"EMI","upc":"077774643628"})", std::nullopt},
      {"a different title and a manual label field", "Another title", R"({"label":null})",
       R"({"item:label":"manual","item:artist":{"template":"x"}})",
       R"({"artist":"Pink Floyd","format":"Vinyl","genre":"Rock","record_label":"Harvest","release_title":"The Wall","upc":"077774643628"})",
       R"({"title":{"current":"Another title","suggested":"Pink Floyd - The Wall"}})",
       R"({"artist":"Pink Floyd","format":"Vinyl","genre":"Rock","label":null,"record_label":"Harvest","release_title":"The Wall","upc":"077774643628"})",
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Json field_sources = Json::parse(c.field_sources);
    const DiscogsSourceSelection selection =
        build_discogs_source_selection(listing_with(c.title, c.specifics), matched(fields), field_sources, true);
    const Json outcome = build_discogs_match_outcome(matched(fields), selection);
    EXPECT_EQ(outcome["applied"].dump(), c.applied);
    EXPECT_EQ(outcome["conflicts"].dump(), c.conflicts);
    EXPECT_EQ(selection.item_specifics.dump(), c.item_specifics);
    EXPECT_EQ(selection.new_title, c.new_title);
    // The suggestion is built from artist and release title in every case, even where the title is
    // equal or in conflict and new_title stays empty.
    EXPECT_EQ(selection.suggested_title, "Pink Floyd - The Wall");
  }
}

TEST(DiscogsMatchOutcome, TitleIsLeftAloneWithoutTitleFieldOrForeignSource) {
  const DiscogsSummaryFields fields = {{"artist", "A"}, {"release_title", "B"}};
  // The listing's title is blank, so only the false flag keeps the suggestion from being applied.
  const auto without_flag = build_discogs_source_selection(listing_with("", "{}"), matched(fields), Json::object(), false);
  EXPECT_FALSE(without_flag.new_title);
  EXPECT_FALSE(without_flag.applied.contains("title"));
  const auto manual = build_discogs_source_selection(listing_with("", "{}"), matched(fields),
                                                     Json::parse(R"({"title":"manual"})"), true);
  EXPECT_FALSE(manual.new_title);
  // Specifics that are an array are treated as an empty object, so the result holds just the
  // genre. Without artist and release title there is nothing to build a suggested title from, even
  // with the flag set.
  const auto not_object = build_discogs_source_selection(listing_with("x", "[1,2]"), matched({{"genre", "Rock"}}),
                                                         Json::object(), true);
  EXPECT_EQ(not_object.item_specifics.dump(), R"({"genre":"Rock"})");
  EXPECT_FALSE(not_object.suggested_title);
}

TEST(DiscogsMatchOutcome, ScoreAndReasonsComeFromTheSelectedCandidateElseTheQuerySource) {
  struct Case {
    const char* name;
    std::string match;
    double score;
    std::vector<std::string> reasons;
  };
  // Score and reasons fall back separately to defaults for the query source. Of ["a",1,"b"] only
  // the texts remain. The score "90" is text, so the title default of 70 applies, and [2] leaves
  // no text, so the default reason is used. A source that is not text or differs in case gets the
  // general 65.
  const Case cases[] = {
      {"selected score and text reasons", R"({"query_source":"barcode","selected":{"score":91.5,"reasons":["a",1,"b"]}})",
       91.5, {"a", "b"}},
      {"no selected: the barcode default", R"({"query_source":"barcode"})", 98, {"exact_barcode_match"}},
      {"a score that is text, reasons without texts", R"({"query_source":"title","selected":{"score":"90","reasons":[2]}})",
       70, {"title_only_match"}},
      {"query source not a text", R"({"query_source":5})", 65, {"discogs_match"}},
      {"case matters", R"({"query_source":"Release_ID"})", 65, {"discogs_match"}},
      {"catalogue number", R"({"query_source":"catalog_number"})", 92, {"catalog_number_match"}},
      {"release id", R"({"query_source":"release_id"})", 99, {"release_id_match"}},
      {"master id", R"({"query_source":"master_id"})", 98, {"master_id_match"}},
      {"text", R"({"query_source":"text"})", 86, {"artist_title_match"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto selection =
        build_discogs_source_selection(listing_with("", "{}"), matched({}, Json::parse(c.match)), Json::object(), true);
    // Exact comparison of doubles works here because 91.5 and the whole numbers have exact binary
    // forms.
    EXPECT_EQ(selection.score, c.score);
    EXPECT_EQ(selection.reasons, c.reasons);
  }
}

TEST(DiscogsMatchOutcome, OutcomeKeepsStatusAndNotesInKeyOrder) {
  // The status is passed through and does not filter the values: genre is applied even under
  // no_match.
  for (const char* status : {"matched", "needs_review", "no_match"}) {
    SCOPED_TRACE(status);
    DiscogsListingSearchResult result = matched({{"genre", "Rock"}}, Json::parse(R"({"query_source":"text"})"));
    result.status = status;
    result.notes = {"a note"};
    const auto selection = build_discogs_source_selection(listing_with("", "{}"), result, Json::object(), true);
    const Json outcome = build_discogs_match_outcome(result, selection);
    // A missing suggested title is written as null, not left out, so the stored object has the
    // same keys either way.
    EXPECT_EQ(outcome.dump(), std::string(R"({"applied":{"genre":"Rock"},"conflicts":{},"fields":{"genre":"Rock"},)") +
                                  R"("match":{"query_source":"text"},"notes":["a note"],"status":")" + status +
                                  R"(","suggested_title":null})");
  }
}

TEST(DiscogsMatchOutcome, ClearingEmptiesTheSelectionButKeepsNotes) {
  DiscogsListingSearchResult result =
      matched({{"genre", "Rock"}}, Json::parse(R"({"candidates":[],"selected":{"id":1}})"));
  // Release and master are filled first, so that finding them empty afterwards proves the call
  // reset them.
  result.release = Json::object();
  result.master = Json::object();
  result.notes = {"kept"};
  clear_discogs_search_selection(result);
  EXPECT_EQ(result.status, "ok");
  EXPECT_FALSE(result.release);
  EXPECT_FALSE(result.master);
  EXPECT_TRUE(result.fields.empty());
  EXPECT_EQ(result.match.dump(), R"({"candidates":[]})");
  EXPECT_EQ(result.notes, std::vector<std::string>{"kept"});

  // A match that is an array must come through unchanged. Erasing by key throws on anything but an
  // object in nlohmann::json, so the removal of "selected" has to check the type first.
  DiscogsListingSearchResult not_object = matched({}, Json::array());
  clear_discogs_search_selection(not_object);
  EXPECT_EQ(not_object.match, Json::array());
}

TEST(DiscogsMatchOutcome, TextsEqualIgnoringCaseUseFullLowerCasing) {
  // É takes two bytes in UTF-8, so lowering ASCII letters alone would not make these equal. Outer
  // spaces are trimmed before comparing, which also makes a blank text equal to an empty one.
  EXPECT_TRUE(texts_equal_ignoring_case("  ÉCLAIR ", "éclair"));
  EXPECT_TRUE(texts_equal_ignoring_case("", "   "));
  EXPECT_FALSE(texts_equal_ignoring_case("Wall", "Walls"));
}

}  // namespace match_outcome_test_detail
}  // namespace kerbonix::sources::discogs
