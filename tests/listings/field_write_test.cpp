// The one field write path: its path grammar, how values apply and read back,
// and when it writes the listing row.

#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "listings/field_change_list.hpp"
#include "listings/field_paths.hpp"
#include "listings/field_write.hpp"
#include "listings_test_db.hpp"

namespace kerbonix::listings::testing {
namespace {

// Follows a field change from its path text to the stored row. parse_field_path turns text into a
// FieldPath or a message, apply_field_value puts a text value into a ListingFieldSet, and
// current_field_value reads it back as text. An item-specific key is first resolved to the name it
// is stored under, since the set may hold it in another spelling. The FieldWritePath tests then
// send whole lists of changes through apply_field_changes_to_listing_task and compare its result
// with the database row.
TEST(FieldPaths, MessagesAndCanonicalForms) {
  struct Case {
    const char* path;
    const char* canonical_or_message;
  };
  // White space is trimmed around the path and again after the prefix's dot, but kept inside a
  // key, so "item_specifics.  Brand Name " becomes "item_specifics.Brand Name". Names are
  // case-sensitive, and the message quotes the trimmed path. A bare prefix without its dot is an
  // unsupported path, not a missing key.
  const Case cases[] = {
      {"  title ", "title"},
      {"ebay_condition_descriptors", "ebay_condition_descriptors"},
      {"ebay_condition_descriptors_json", "ebay_condition_descriptors_json"},
      {"item_specifics.  Brand Name ", "item_specifics.Brand Name"},
      {"meta.status", "meta.status"},
      {"", "Field path is required."},
      {"   ", "Field path is required."},
      {"item_specifics.", "Item specific key is required."},
      {"item_specifics.   ", "Item specific key is required."},
      {"meta.", "Meta field key is required."},
      {" Title ", "Unsupported field path: Title"},
      {"item_specifics", "Unsupported field path: item_specifics"},
      {"meta", "Unsupported field path: meta"},
  };
  for (const auto& c : cases) {
    auto parsed = parse_field_path(c.path);
    EXPECT_EQ(parsed ? parsed->canonical() : parsed.error().message, c.canonical_or_message) << "[" << c.path << "]";
  }
}

// Dereferences the result without a check, so pass it only paths that parse.
FieldPath path_of(std::string_view text) { return *parse_field_path(text); }

TEST(FieldPaths, ColumnValuesApplyAndReadBack) {
  struct Case {
    const char* path;
    const char* value;
    const char* reads_back;
  };
  // Blank text sets a number to 0, while text that is no usable number leaves the old value. For
  // the descriptors, anything but a JSON object reads back as {}, even the valid array [1], and an
  // object comes back compact with its keys sorted.
  const Case cases[] = {
      {"price", " 12.50 ", "12.5"},
      {"price", "", "0"},
      {"price", "twelve", "7.25"},  // unchanged
      {"price", "inf", "7.25"},
      {"ebay_condition_id", "-3", "-3"},
      {"ebay_condition_id", "+", "3000"},
      {"ebay_condition_id", "3.5", "3000"},
      {"ebay_condition_id", "", "0"},
      {"ebay_condition_descriptors", "[1]", "{}"},
      {"ebay_condition_descriptors_json", "not json", "{}"},
      {"ebay_condition_descriptors", R"({ "b" : 1 , "a" : "x" })", R"({"a":"x","b":1})"},
      {"category_name", "   ", ""},
      {"category_name", " Lamps ", " Lamps "},
      {"title", " spaced ", " spaced "},
  };
  for (const auto& c : cases) {
    ListingFieldSet fields;
    // These starting values show what a refused value leaves behind: "3.5" is no integer, so the
    // condition id still reads 3000.
    fields.price = 7.25;
    fields.condition_id = 3000;
    fields.category_name = "Old";
    const FieldPath path = path_of(c.path);
    apply_field_value(path, c.value, fields);
    EXPECT_EQ(current_field_value(path, Json::object(), fields), c.reads_back) << c.path << " <- [" << c.value << "]";
  }
  // An unset category and an empty one both read back as "", so the member itself has to be looked
  // at.
  ListingFieldSet fields;
  fields.category_name = "Old";
  apply_field_value(path_of("category_name"), " ", fields);
  EXPECT_FALSE(fields.category_name.has_value());
}

TEST(FieldPaths, ItemSpecificsCollapseOntoTheirStorageKey) {
  struct Case {
    const char* name;
    const char* value;
    std::map<std::string, Json> expected;
  };
  // "BRAND" equals neither stored key. "Brand" sorts before "brand" in the map, so it takes "C"
  // and the other spelling goes. "Color" belongs to neither, so both spellings stay as they were.
  const Case cases[] = {
      {"brand", "C", {{"brand", "C"}}},           // exact key wins
      {"BRAND", "C", {{"Brand", "C"}}},           // else the first match in key order
      {" Manufacturer ", "C", {{"Brand", "C"}}},  // an alias reaches it too
      {"brand", "", {}},                          // a blank value removes every spelling
      {"Color", " Red ", {{"Brand", "A"}, {"Color", " Red "}, {"brand", "B"}}},
  };
  for (const auto& c : cases) {
    ListingFieldSet fields;
    fields.item_specifics = {{"Brand", "A"}, {"brand", "B"}};
    FieldPath path = path_of(std::string("item_specifics.") + c.name);
    // Resolving needs the names as stored, so it runs before the value is applied; " Manufacturer
    // " becomes "Brand" here.
    path.key = resolve_item_specific_storage_key(fields.item_specifics, path.key);
    apply_field_value(path, c.value, fields);
    EXPECT_EQ(fields.item_specifics, c.expected) << c.name;
  }
  ListingFieldSet fields;
  fields.item_specifics = {{"Color", " Red "}};
  // The map keeps " Red " with its spaces, but reading an item specific trims it, whereas a title
  // reads back untrimmed.
  EXPECT_EQ(current_field_value(path_of("item_specifics.Color"), Json::object(), fields), "Red");
}

TEST(FieldPaths, EmptyFields) {
  ListingFieldSet fields;
  EXPECT_TRUE(field_value_is_empty(path_of("condition"), "", fields));
  fields.condition_id = 1000;  // an id alone states a condition
  EXPECT_FALSE(field_value_is_empty(path_of("condition"), "", fields));
  // "0" and "{}" count as empty because blank or unusable values read back as exactly these texts
  // in ColumnValuesApplyAndReadBack.
  EXPECT_TRUE(field_value_is_empty(path_of("price"), "0", fields));
  EXPECT_FALSE(field_value_is_empty(path_of("price"), "0.5", fields));
  EXPECT_TRUE(field_value_is_empty(path_of("ebay_condition_id"), "0", fields));
  EXPECT_TRUE(field_value_is_empty(path_of("ebay_condition_descriptors"), "{}", fields));
  EXPECT_FALSE(field_value_is_empty(path_of("meta.status"), "draft", fields));
}

std::vector<std::string> applied_paths(const ApplyFieldValuesResult& result) {
  std::vector<std::string> paths;
  for (const auto& applied : result.applied) paths.push_back(applied.field_path);
  return paths;
}

class FieldWritePath : public ListingsDb {
 protected:
  // Targets listing L1, so a test has to insert that row first. The result goes back unexamined,
  // which lets a test check refusals as well.
  db::DbResult<ApplyFieldValuesResult> apply(const std::vector<ApplyFieldChange>& changes,
                                            ApplyFieldOptions options = {}) {
    auto conn = pool().acquire();
    EXPECT_TRUE(conn);
    return apply_field_changes_to_listing_task(**conn, ListingId::trusted("L1"), changes, options);
  }
};

TEST_F(FieldWritePath, AStaleLoadIsRefusedUnlessForced) {
  insert_listing("L1", "Lamp");
  ApplyFieldOptions stale;
  // Inserted rows carry 2024-01-01T00:00:00+00:00, so this stamp can't match the stored one.
  stale.if_updated_at = "2020-01-01T00:00:00+00:00";
  auto refused = apply({make_manual_field_change("title", "New")}, stale);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "Listing has changed since it was loaded. Please refresh.");
  EXPECT_EQ(text("SELECT title FROM listings"), "Lamp");

  // The stale stamp stays set, so the write succeeds because of force alone.
  stale.force = true;
  auto forced = apply({make_manual_field_change("title", "New")}, stale);
  ASSERT_TRUE(forced) << forced.error().message;
  EXPECT_EQ(text("SELECT title FROM listings"), "New");
  EXPECT_NE(forced->updated_at, "2024-01-01T00:00:00+00:00");
  // The result must carry the stamp now in the row, because if_updated_at is checked against that
  // one.
  EXPECT_EQ(text("SELECT updated_at FROM listings"), forced->updated_at);
}

TEST_F(FieldWritePath, WritesTheRowOnlyWhenAValueDiffers) {
  insert_listing("L1", "Lamp", {{"item_specifics_json", R"('{"Brand":"Acme"}')"}});
  // The meta path leaves the listing row alone and the title equals the stored one. Both still
  // appear in `applied`, which therefore means accepted, not changed.
  auto meta_only = apply({make_manual_field_change("meta.ebay_sku", "X"), make_manual_field_change("title", "Lamp")});
  ASSERT_TRUE(meta_only) << meta_only.error().message;
  EXPECT_FALSE(meta_only->listing_updated);
  EXPECT_EQ(meta_only->updated_at, "2024-01-01T00:00:00+00:00");
  EXPECT_EQ(applied_paths(*meta_only), (std::vector<std::string>{"meta.ebay_sku", "title"}));
  EXPECT_EQ(text("SELECT updated_at FROM listings"), "2024-01-01T00:00:00+00:00");

  // Written under an alias of the stored name with the same value: nothing differs.
  auto alias = apply({make_manual_field_change("item_specifics.manufacturer", "Acme")});
  ASSERT_TRUE(alias);
  // The result names the stored spelling, not the alias the caller used.
  EXPECT_EQ(applied_paths(*alias), std::vector<std::string>{"item_specifics.Brand"});
  EXPECT_FALSE(alias->listing_updated);
}

TEST_F(FieldWritePath, ABadPathInALaterChangeWritesNothing) {
  insert_listing("L1", "Lamp");
  // The two good changes come first, so the title would already read "New" if changes were stored
  // one by one.
  auto failed = apply({make_manual_field_change("title", "New"), make_manual_field_change("price", "3"),
                       make_manual_field_change("Colour", "Red")});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "Unsupported field path: Colour");
  EXPECT_EQ(text("SELECT title FROM listings"), "Lamp");
}

TEST_F(FieldWritePath, OnlyEmptyAndSystemClearsSkipWithoutWriting) {
  // A price of 0 counts as empty, so only_empty lets the 9 through but skips the title "Lamp", and
  // reports the skip without failing the call.
  insert_listing("L1", "Lamp", {{"price", "0"}});
  ApplyFieldOptions only_empty;
  only_empty.only_empty = true;
  auto skipped = apply({make_manual_field_change("title", "New"), make_manual_field_change("price", "9")}, only_empty);
  ASSERT_TRUE(skipped);
  EXPECT_EQ(skipped->skipped_non_empty, std::vector<std::string>{"title"});
  EXPECT_EQ(text("SELECT title || '/' || price FROM listings"), "Lamp/9.0");

  ApplyFieldChange clear = make_manual_field_change("category_id", "");
  // Spaces and capitals don't hide a clear made by the system: the call succeeds, yet nothing is
  // applied.
  clear.action = " CLEARED ";
  clear.actor = "System";
  auto cleared = apply({clear});
  ASSERT_TRUE(cleared);
  EXPECT_TRUE(cleared->applied.empty());
}

}  // namespace
}  // namespace kerbonix::listings::testing
