// The lot array of a listing: one entry per lot index, sorted, and the stored
// analysis its items are checked against; plus the tolerant column reads.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "kerboai/analysis_records.hpp"
#include "sources/discogs/lot_entries.hpp"

namespace kerbonix::sources::discogs {
namespace lot_entries_test_detail {

// The index is a Json value so that a case can pass a float or a negative number as well as an
// ordinary index.
Json entry(Json index, std::string tag) {
  Json e = Json::object();
  e["index"] = std::move(index);
  e["summary"] = std::move(tag);
  return e;
}

// The "summary" tags of the array, in order.
std::vector<std::string> tags(const std::string& text) {
  // An entry without a summary shows up as "?", so it still counts in the compared list.
  std::vector<std::string> out;
  for (const Json& e : Json::parse(text)) out.push_back(e.value("summary", std::string("?")));
  return out;
}

// Two items, the second without a quantity. Its title is written before its specifics, which makes
// the sorting of members visible when the item is read back.
constexpr const char* kAnalysis =
    R"({"success":true,"data":{"lot_items":[{"title":"A","quantity":1},{"title":"B","item_specifics":{"UPC":"123"}}]}})";



// An entry replaces the stored one with the same index if that is a non-negative integer;
// otherwise it is added. The array is then sorted by index, and stored text that is no array is
// treated as an empty one.
TEST(DiscogsLotEntries, UpsertReplacesByIntegerIndexAndSorts) {
  struct Case {
    const char* name;
    std::optional<std::string> stored;
    Json entry;
    std::vector<std::string> tags;
  };
  const std::string zero_three = R"([{"index":0,"summary":"a"},{"index":3,"summary":"b"}])";
  // The summaries serve as name tags. Storing -1 beside an existing -1 gives "a", "new", "b":
  // nothing is replaced, and both stay in front of index 0. An index of 1.0 does not count as 1
  // and goes behind 4.
  const Case cases[] = {
      {"inserted between", zero_three, entry(2, "new"), {"a", "new", "b"}},
      {"replaced in place", zero_three, entry(3, "new"), {"a", "new"}},
      {"no stored text", std::nullopt, entry(1, "new"), {"new"}},
      {"unreadable text", "{not json", entry(1, "new"), {"new"}},
      {"an object, not an array", R"({"index":1})", entry(1, "new"), {"new"}},
      {"a float index never replaces and sorts last", R"([{"index":1,"summary":"a"},{"index":4,"summary":"b"}])",
       entry(1.0, "new"), {"a", "b", "new"}},
      {"a negative index is appended and sorts first", R"([{"index":-1,"summary":"a"},{"index":0,"summary":"b"}])",
       entry(-1, "new"), {"a", "new", "b"}},
      {"entries without an index go behind, in their order",
       R"([{"summary":"x"},{"index":2,"summary":"a"},{"summary":"y"}])", entry(1, "new"), {"new", "a", "x", "y"}},
      {"an index above the signed range sorts last",
       R"([{"index":18446744073709551615,"summary":"huge"},{"index":5,"summary":"a"}])", entry(7, "new"),
       {"a", "new", "huge"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(tags(upsert_discogs_lot_entry(c.stored, c.entry)), c.tags);
  }
}

TEST(DiscogsLotEntries, EntryMembersAreWrittenCompactInKeyOrder) {
  Json e = Json::object();
  e["index"] = 0;
  e["kerboai_input"] = Json::parse(R"({"title":"A"})");
  e["raw"] = Json::parse(R"({"master":null,"release":{"id":1}})");
  e["summary"] = Json::parse(R"({"status":"matched"})");
  // The whole text is compared, so blanks or another order of members would fail the test.
  EXPECT_EQ(upsert_discogs_lot_entry(std::nullopt, e),
            R"([{"index":0,"kerboai_input":{"title":"A"},"raw":{"master":null,"release":{"id":1}},"summary":{"status":"matched"}}])");
}

// The analysis may be stored as it is or inside a "response" member, and both forms must lead to
// the same item.
TEST(DiscogsLotEntries, StoredAnalysisGivesTheSameItemWrappedOrBare) {
  const std::string bare = kAnalysis;
  const std::string wrapped = std::string(R"({"response":)") + bare + "}";
  const auto from_bare = kerboai_lot_item_input(bare, 1);
  ASSERT_TRUE(from_bare);
  // The members come back in ascending order, although the stored text has the title first.
  EXPECT_EQ(from_bare->dump(), R"({"item_specifics":{"UPC":"123"},"title":"B"})");
  EXPECT_EQ(kerboai_lot_item_input(wrapped, 1), from_bare);
  EXPECT_FALSE(kerboai_lot_item_input(bare, 2));  // index equal to the length
  // A missing data member, a missing lot and unreadable text all give no item, without an error to
  // handle.
  EXPECT_FALSE(kerboai_lot_item_input(R"({"success":true})", 0));
  EXPECT_FALSE(kerboai_lot_item_input(R"({"data":{}})", 0));
  EXPECT_FALSE(kerboai_lot_item_input("{not json", 0));

  auto analysis = parse_stored_kerboai_analysis(wrapped);
  ASSERT_TRUE(analysis) << analysis.error().message;
  EXPECT_TRUE(analysis->success);
  ASSERT_TRUE(analysis->data && analysis->data->lot_items);
  EXPECT_EQ(analysis->data->lot_items->size(), 2u);
  EXPECT_FALSE(parse_stored_kerboai_analysis("[1,"));
  // The text is valid JSON, but "success" must be a boolean; the whole analysis is refused and no
  // default is used.
  EXPECT_FALSE(parse_stored_kerboai_analysis(R"({"success":"yes"})"));
}

// Tells whether the item that a lookup started from is still what the stored analysis holds at
// that index. Whatever prevents the comparison, such as a missing or failed analysis, counts as
// changed.
TEST(DiscogsLotEntries, UnchangedItemNeedsASuccessfulAnalysisAndAnEqualItem) {
  const std::string stored = kAnalysis;
  const Json item_a = Json::parse(R"({"title":"A","quantity":1})");
  struct Case {
    const char* name;
    std::optional<std::string> stored;
    std::size_t index;
    Json expected;
    bool unchanged;
  };
  std::string failed = stored;
  // The success flag is the one "true" in the text, so replacing these four characters gives a
  // failed analysis with the same items.
  failed.replace(failed.find("true"), 4, "false");
  // The == of nlohmann's JSON takes 1 and 1.0 as equal, yet the second case must count as changed.
  // The comparison therefore has to respect how a number is written.
  const Case cases[] = {
      {"the same item", stored, 0, item_a, true},
      {"quantity 1 is now 1.0", stored, 0, Json::parse(R"({"title":"A","quantity":1.0})"), false},
      {"another item", stored, 1, item_a, false},
      {"past the end", stored, 2, item_a, false},
      {"analysis not successful", failed, 0, item_a, false},
      {"nothing stored", std::nullopt, 0, item_a, false},
      {"unreadable", "{", 0, item_a, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(kerboai_lot_input_matches(c.stored, c.index, c.expected), c.unchanged);
  }
}

TEST(DiscogsLotEntries, SelectorsMatchOnlyIntegerIndexes) {
  // The string "1" and the float 1.0 stand before the two integer entries. A selector that
  // converted types would stop at one of them and return the wrong summary.
  const std::vector<Json> entries = {Json::parse(R"({"index":"1","summary":"string"})"),
                                     Json::parse(R"({"index":1.0,"summary":"float"})"),
                                     Json::parse(R"({"index":-1,"summary":"negative"})"),
                                     Json::parse(R"({"summary":"none"})"),
                                     Json::parse(R"({"index":1,"summary":"first"})"),
                                     Json::parse(R"({"index":1,"summary":"second"})")};
  // Of two entries with the same index the earlier one is returned.
  EXPECT_EQ(lot_entry_summary(find_json_entry_by_index(entries, 1)), Json("first"));
  EXPECT_EQ(lot_entry_summary(find_json_entry_by_index(entries, -1)), Json("negative"));
  EXPECT_EQ(lot_entry_summary(find_lot_entry_by_index(entries, 1)), Json("first"));
  EXPECT_FALSE(find_lot_entry_by_index(entries, 2));
  EXPECT_EQ(lot_entry_summary(lot_entry_for_index(entries, 1)), Json("first"));
  EXPECT_FALSE(lot_entry_for_index(std::nullopt, 1));
  // An entry without a summary and no entry at all give the same result, so the selectors can be
  // chained without a check in between.
  EXPECT_FALSE(lot_entry_summary(Json::parse(R"({"index":1})")));
  EXPECT_FALSE(lot_entry_summary(std::nullopt));
}

TEST(DiscogsLotEntries, TolerantReadsTreatUnreadableColumnsAsNothingStored) {
  EXPECT_FALSE(parse_optional_json_list(std::nullopt));
  EXPECT_FALSE(parse_optional_json_list(R"({"index":0})"));
  EXPECT_FALSE(parse_optional_json_list("[1,"));
  // The elements themselves are not checked: the bare 2 stays in the list beside the object.
  auto list = parse_optional_json_list(R"([{"index":0},2])");
  ASSERT_TRUE(list);
  EXPECT_EQ(list->size(), 2u);

  EXPECT_FALSE(parse_optional_json_value(std::nullopt));
  EXPECT_FALSE(parse_optional_json_value("{not json"));
  // Any JSON value is accepted here, a plain string too, unlike in the list read above.
  EXPECT_EQ(parse_optional_json_value(R"("idle")"), Json("idle"));

  EXPECT_EQ(decode_optional_match(Json::parse(R"({"match":{"query_source":"barcode"}})")),
            Json::parse(R"({"query_source":"barcode"})"));
  // "match" must be an object; an array under that name counts as no match, just like a missing
  // one.
  EXPECT_FALSE(decode_optional_match(Json::parse(R"({"match":[1]})")));
  EXPECT_FALSE(decode_optional_match(Json::parse(R"({"status":"idle"})")));
  EXPECT_FALSE(decode_optional_match(Json::parse("[]")));
  EXPECT_FALSE(decode_optional_match(std::nullopt));
}

}  // namespace lot_entries_test_detail
}  // namespace kerbonix::sources::discogs
