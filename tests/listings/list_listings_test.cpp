// The listings sidebar: flags, filters, order, preview photo, damaged rows.

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "listings/listing_reads.hpp"
#include "listings_test_db.hpp"
#include "core/utf8_text.hpp"
#include "records/decode.hpp"
#include "records/encode.hpp"

namespace kerbonix::listings::testing {
namespace {

// Runs list_listings over rows written by each test and checks the summaries: which rows are
// chosen, their order, the flags worked out from the stored columns, and the preview photo. The
// fixture's `list` turns plain strings into ListingId values, and `only` narrows the list to one
// id. json_object_has_set_value, which finds the item-specifics flag from the raw text, is also
// run alone and compared with a full parse. A row that can't be read is left out and named on
// stderr, and the call still succeeds.
class ListListings : public ListingsDb {
 protected:
  std::vector<ListingSummary> list(std::optional<std::string> status = std::nullopt,
                                   std::optional<std::vector<std::string>> ids = std::nullopt) {
    std::optional<std::vector<ListingId>> listing_ids;
    if (ids) {
      // An absent list means no filter, while an empty one selects nothing. The optional must
      // therefore be filled even when there are no ids to copy.
      listing_ids.emplace();
      for (const std::string& id : *ids) listing_ids->push_back(ListingId::trusted(id));
    }
    auto r = list_listings(pool(), status, listing_ids);
    EXPECT_TRUE(r) << r.error();
    // EXPECT_TRUE doesn't end the test, so a failed call has to yield an empty list here instead
    // of reading a missing value.
    return r ? *r : std::vector<ListingSummary>{};
  }
  std::vector<std::string> ids_of(const std::vector<ListingSummary>& list) {
    std::vector<std::string> out;
    for (const auto& s : list) out.push_back(s.id);
    return out;
  }
  ListingSummary only(std::string_view id) {
    auto r = list(std::nullopt, std::vector<std::string>{std::string(id)});
    EXPECT_EQ(r.size(), 1u);
    // The size check above doesn't stop the test either, and front() on an empty vector is
    // undefined, hence the blank summary.
    return r.empty() ? ListingSummary{} : r.front();
  }
};

TEST_F(ListListings, FiltersAndNewestFirst) {
  insert_listing("a", "A", {{"updated_at", "'2024-03-01T00:00:00+00:00'"}, {"status", "'published'"}});
  insert_listing("b", "B", {{"updated_at", "'2024-05-01T00:00:00+00:00'"}});
  insert_listing("c", "C", {{"updated_at", "'2024-04-01T00:00:00.5+00:00'"}, {"status", "'published'"}});

  EXPECT_THAT(ids_of(list()), ::testing::ElementsAre("b", "c", "a"));
  EXPECT_THAT(ids_of(list("published")), ::testing::ElementsAre("c", "a"));
  EXPECT_TRUE(list("Published").empty()) << "the status is compared exactly";
  // The order comes from updated_at, not from the order of the ids asked for, and the unknown "zz"
  // is passed over without an error.
  EXPECT_THAT(ids_of(list(std::nullopt, std::vector<std::string>{"a", "b", "zz"})), ::testing::ElementsAre("b", "a"));
  EXPECT_TRUE(list(std::nullopt, std::vector<std::string>{}).empty()) << "an empty id list selects nothing";
  // Both filters must hold: "b" is among the ids but isn't published, and "c" is published but not
  // among the ids.
  EXPECT_THAT(ids_of(list("published", std::vector<std::string>{"a", "b"})), ::testing::ElementsAre("a"));
  // The quote stays part of one id that matches no row; were it read as SQL, all three rows would
  // come back.
  EXPECT_TRUE(list(std::nullopt, std::vector<std::string>{"a' OR 1=1 --"}).empty());
}

TEST_F(ListListings, FlagsComeFromTheStoredColumns) {
  struct Case {
    Columns columns;
    // A pointer to member lets one table test different flags; `only(id).*c.flag` reads the one
    // the case names.
    bool ListingSummary::*flag;
    bool expected;
    std::string what;
  };
  // Two rules are at work here. Title, category and the discogs summary need something other than
  // spaces, and a tab is enough for the title. For ai_specifics_raw_json and the general ad id, a
  // stored empty string already sets the flag.
  const std::vector<Case> cases{
      {{{"title", "'   '"}}, &ListingSummary::has_title, false, "spaces-only title"},
      {{{"title", "char(9)"}}, &ListingSummary::has_title, true, "a tab is not trimmed"},
      {{{"description", "' x '"}}, &ListingSummary::has_description, true, "description"},
      {{{"price", "0.01"}}, &ListingSummary::has_price, true, "price"},
      {{{"price", "0"}}, &ListingSummary::has_price, false, "no price"},
      {{{"category_id", "' '"}}, &ListingSummary::has_category, false, "blank category"},
      {{{"category_id", "'123'"}}, &ListingSummary::has_category, true, "category"},
      {{{"ai_specifics_raw_json", "''"}}, &ListingSummary::has_kerboai_data, true, "empty analysis text"},
      {{{"discogs_summary_json", "'   '"}}, &ListingSummary::has_discogs_summary, false, "blank discogs"},
      {{{"bestbuy_summary_json", "'{}'"}}, &ListingSummary::has_bestbuy_summary, true, "bestbuy"},
      {{{"wikipedia_summary_json", "'{}'"}}, &ListingSummary::has_wikipedia_summary, true, "wikipedia"},
      {{{"wikidata_summary_json", "'{}'"}}, &ListingSummary::has_wikidata_summary, true, "wikidata"},
      {{{"ebay_results_json", "'{}'"}}, &ListingSummary::has_ebay_results, true, "results"},
      {{{"ebay_category_suggestion_json", "'{}'"}}, &ListingSummary::has_ebay_category_suggestion, true,
       "suggestion"},
      {{{"ebay_promotion_general_ad_id", "''"}}, &ListingSummary::promotion_active, true, "empty ad id"},
      {{{"ebay_promotion_priority_ad_id", "'ad'"}}, &ListingSummary::promotion_active, true, "priority ad"},
      {{}, &ListingSummary::promotion_active, false, "no ad"},
      {{{"item_specifics_json", "'{}'"}}, &ListingSummary::has_item_specifics, false, "{}"},
      {{{"item_specifics_json", R"('{"a":" ","b":false,"c":null,"d":[1]}')"}}, &ListingSummary::has_item_specifics,
       false, "nothing set"},
      {{{"item_specifics_json", R"('{"a":0}')"}}, &ListingSummary::has_item_specifics, true, "a number counts"},
      {{{"item_specifics_json", R"('{"a":true}')"}}, &ListingSummary::has_item_specifics, true, "true"},
      {{{"item_specifics_json", R"('{"Brand":"Acme"}')"}}, &ListingSummary::has_item_specifics, true, "text"},
      {{{"item_specifics_json", "'not json'"}}, &ListingSummary::has_item_specifics, false, "not JSON"},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Rows from earlier cases stay in the table, so each case gets an id of its own (f0, f1 and so
    // on) for `only` to pick out.
    const std::string id = "f" + std::to_string(n++);
    insert_listing(id, "T", c.columns);
    EXPECT_EQ(only(id).*c.flag, c.expected) << c.what;
  }
}

// The item-specifics flag is read without building the object; it must answer
// as the whole parsed object does: any member set (true, any number, text with
// more than white space), the last of a repeated key counting, and anything
// that does not read as one JSON object unset.
TEST(ItemSpecificsFlag, AnswersAsTheParsedObjectDoes) {
  struct Case {
    std::string text;
    bool expected;
  };
  // The outer object counts towards the depth: 127 arrays inside it make 128 levels, which are
  // read, and 128 arrays make 129, which are refused. The "b":1 after them would set the flag, so
  // the refusal is what turns the answer false. Numbers count up to the largest unsigned 64-bit
  // value, but 1e999 overflows a double.
  const std::vector<Case> cases = {
      {"", false},
      {"{}", false},
      {" \n{ }\t", false},
      {R"({"a":"","b":"   ","c":"\u00a0\u2003"})", false},  // empty and Unicode-blank values
      {R"({"a":false,"b":null,"c":[],"d":{},"e":["x"],"f":{"g":"x"}})", false},  // nested values don't count
      {R"({"a":0})", true},
      {R"({"a":-1.5e3})", true},
      {R"({"a":18446744073709551615})", true},
      {R"({"a":1e999})", false},  // out of range: not JSON this program reads
      {R"({"a":true})", true},
      {R"({"a":" x "})", true},
      {R"({"a":"\u0041"})", true},
      {R"({"a":"Acme","a":""})", false},  // the last of a repeated key counts
      {R"({"a":"","a":"Acme"})", true},
      {R"({"a":"Acme","b":"","a":" "})", false},
      {R"({"a":"Acme"} x)", false},  // trailing characters
      {R"({"a":"Acme",})", false},   // trailing comma
      {R"({"a":"Acme")", false},     // unfinished
      {R"({"a":"\ud800"})", false},  // lone surrogate
      {"{\"a\":\"\xff\"}", false},   // not UTF-8
      {"{\"a\":\"tab\there\"}", false},  // raw control character
      {R"({'a':'Acme'})", false},
      {R"(["Acme"])", false},
      {R"("Acme")", false},
      {"7", false},
      {"not json", false},
      {std::string(200, '[') + std::string(200, ']'), false},
      {R"({"a":)" + std::string(127, '[') + std::string(127, ']') + R"(,"b":1})", true},
      {R"({"a":)" + std::string(128, '[') + std::string(128, ']') + R"(,"b":1})", false},  // nested too deep
  };
  // A scan can't stop at the first set value. In {"a":"Acme","b":"","a":" "} the later "a" undoes
  // the first, and stray characters after the closing brace make the answer false too.
  for (const Case& c : cases) {
    EXPECT_EQ(json_object_has_set_value(c.text), c.expected) << c.text.substr(0, 60);
    // The same answer as the object parsed whole.
    auto parsed = records::parse_json_text(c.text);
    // Stays false when the text doesn't parse or isn't an object, so those cases need no branch of
    // their own.
    bool whole = false;
    if (parsed && parsed->is_object()) {
      for (const auto& [name, value] : parsed->items()) {
        (void)name;
        whole = whole || (value.is_boolean() && value.get<bool>()) || value.is_number() ||
                (value.is_string() && !trim_unicode_whitespace(value.get_ref<const std::string&>()).empty());
      }
    }
    EXPECT_EQ(whole, c.expected) << "parsed whole: " << c.text.substr(0, 60);
  }
}

TEST_F(ListListings, PreviewPhotoIsTheFirstInOrder) {
  insert_listing("L1", "Lamp");
  // "late" goes in first and shares position 0 with "early", so insertion order would pick the
  // wrong one; the earlier date decides. "second" has the oldest date of all but position 1, which
  // shows that order_index is compared before the date.
  insert_photo("late", "L1", "/p/late.jpg", 0, "2024-02-02T00:00:00+00:00");
  insert_photo("early", "L1", "/p/early.jpg", 0, "2024-01-02T00:00:00+00:00", {{"crop_x", "0.25"}});
  insert_photo("second", "L1", "/p/second.jpg", 1, "2023-01-01T00:00:00+00:00");
  insert_listing("L2", "Bare");

  ListingSummary s = only("L1");
  EXPECT_TRUE(s.has_photos);
  EXPECT_EQ(s.photo_count, 3);
  ASSERT_TRUE(s.preview_photo);
  EXPECT_EQ(s.preview_photo->id, "early") << "ties on order_index go to the earlier photo";
  EXPECT_EQ(s.preview_photo->listing_id, "L1");
  EXPECT_EQ(s.preview_photo->crop_x, 0.25);
  // A crop value that was not stored stays unset and is not turned into 0.
  EXPECT_FALSE(s.preview_photo->crop_y);

  ListingSummary bare = only("L2");
  EXPECT_FALSE(bare.has_photos);
  EXPECT_EQ(bare.photo_count, 0);
  EXPECT_FALSE(bare.preview_photo);
  Json json = records::encode(bare);
  // Without a photo the key is still written, as null and in last place, so a reader can count on
  // finding it.
  EXPECT_TRUE(json.at("preview_photo").is_null());
  // Adding or removing a summary member changes this count and must be matched here.
  EXPECT_EQ(json.size(), 29u);
  EXPECT_EQ(std::prev(json.end()).key(), "preview_photo");
}

TEST_F(ListListings, ADamagedRowIsLeftOutAndReported) {
  insert_listing("good1", "One", {{"updated_at", "'2024-01-03T00:00:00+00:00'"}});
  // The damaged row's date lies between the other two, so the reading has to carry on past it to
  // reach "good2".
  insert_listing("broken", "Two", {{"price", "'twelve'"}, {"updated_at", "'2024-01-02T00:00:00+00:00'"}});
  insert_listing("good2", "Three", {{"updated_at", "'2024-01-01T00:00:00+00:00'"}});

  ::testing::internal::CaptureStderr();
  auto r = list_listings(pool(), std::nullopt, std::nullopt);
  const std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(r) << r.error();
  EXPECT_THAT(ids_of(*r), ::testing::ElementsAre("good1", "good2"));
  // The report must be enough to find the damage: the function, the id of the row and the column
  // that couldn't be read.
  EXPECT_THAT(err, ::testing::HasSubstr("list_listings"));
  EXPECT_THAT(err, ::testing::HasSubstr("broken"));
  EXPECT_THAT(err, ::testing::HasSubstr("`price`"));
}

}  // namespace
}  // namespace kerbonix::listings::testing
