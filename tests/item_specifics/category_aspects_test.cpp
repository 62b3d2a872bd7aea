// A category's requirements record as cached, and the aspect index built on it.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "item_specifics/category_aspect_index.hpp"
#include "item_specifics/category_requirements.hpp"
#include "item_specifics/key_helpers.hpp"
#include "support/temp_schema_db.hpp"

namespace kerbonix::item_specifics {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

// Follows a category's requirements from JSON text to lookup. The first tests fix which object and
// array forms parse, what the failure messages contain, and the exact text written back. The
// middle ones build records in memory and check the names, keys and value rules that
// index_category_aspects derives from them, along with the helpers that match listings and keys.
// The fixture at the end stores records as rows of a settings table and checks which row
// load_cached_category_aspect_index picks for a listing.
TEST(CategoryRequirementsRecord, SmallestRecordReadsWithDefaultsAndWritesEveryKey) {
  auto read = parse_ebay_category_requirements(R"({"category_id":"176985","site_id":0,"required_specifics":[]})");
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->marketplace_id, "");
  EXPECT_EQ(read->category_tree_id, "");
  EXPECT_FALSE(read->resolved_category_tree);
  EXPECT_THAT(read->notes, IsEmpty());
  EXPECT_THAT(read->aspects, IsEmpty());
  // Keys missing from the input are written with their defaults: empty strings and lists, but null
  // for the category tree. The order of the keys is part of the expected text.
  EXPECT_EQ(
      serialize_ebay_category_requirements(*read),
      R"({"category_id":"176985","site_id":0,"marketplace_id":"","category_tree_id":"",)"
      R"("resolved_category_tree":null,"notes":[],"optional_specifics":[],"required_specifics":[],"aspects":[]})");
}

TEST(CategoryRequirementsRecord, RefusedAndAcceptedForms) {
  struct Case {
    const char* text;
    bool reads;
    const char* message_part;  // for a refusal
  };
  // A site id must be a JSON integer: "0", 0.0 and null are refused, while -1 reads. Leaving a key
  // out is not the same as giving null: marketplace_id may be absent but not null, whereas
  // resolved_category_tree may be either. A repeated key is refused, and after the record only
  // whitespace may follow. In a value constraint depends_on is needed and values is not.
  const Case cases[] = {
      {R"({"category_id":"1","site_id":0,"optional_specifics":[]})", false, "required_specifics"},
      {R"({"category_id":"1","site_id":"0","required_specifics":[]})", false, ""},
      {R"({"category_id":"1","site_id":0.0,"required_specifics":[]})", false, ""},
      {R"({"category_id":"1","site_id":null,"required_specifics":[]})", false, ""},
      {R"({"category_id":"1","site_id":-1,"required_specifics":[]})", true, ""},
      {R"({"category_id":"1","site_id":0,"marketplace_id":null,"required_specifics":[]})", false, ""},
      {R"({"category_id":"1","site_id":0,"resolved_category_tree":null,"required_specifics":[]})", true, ""},
      {R"({"category_id":"1","category_id":"2","site_id":0,"required_specifics":[]})", false, "category_id"},
      {R"({"categoryId":"1","siteId":0,"requiredSpecifics":[]})", false, "category_id"},
      {R"({"category_id":"1","site_id":0,"required_specifics":[]} x)", false, "trailing"},
      {R"({"category_id":"1","site_id":0,"required_specifics":[]}  )", true, ""},
      {R"({"category_id":1,"site_id":0,"required_specifics":[]})", false, ""},
      // Aspects: name and required are needed, the rest defaults.
      {R"({"category_id":"1","site_id":0,"required_specifics":[],"aspects":[{"name":"Color","required":false}]})", true,
       ""},
      {R"({"category_id":"1","site_id":0,"required_specifics":[],"aspects":[{"name":"Color"}]})", false, "required"},
      {R"({"category_id":"1","site_id":0,"required_specifics":[],"aspects":[{"name":"Color","required":"false"}]})",
       false, ""},
      {R"({"category_id":"1","site_id":0,"required_specifics":[],"aspects":[{"name":"C","required":true,
          "value_constraints":[{"value":"x"}]}]})",
       false, "depends_on"},
      {R"({"category_id":"1","site_id":0,"required_specifics":[],"aspects":[{"name":"C","required":true,
          "value_constraints":[{"value":"x","depends_on":"Y"}]}]})",
       true, ""},
      {R"({"category_id":"1","site_id":0,"required_specifics":[],"resolved_category_tree":{"category_id":"1",
          "category_tree_id":"0","marketplace_id":"EBAY_US","site_id":0,"source":"default_category_tree"}})",
       false, "confidence"},
  };
  for (const auto& c : cases) {
    auto read = parse_ebay_category_requirements(c.text);
    EXPECT_EQ(read.has_value(), c.reads) << c.text;
    // An empty message_part means that only the refusal itself is checked. The error may be read
    // only when parsing failed, hence the first condition.
    if (!read && *c.message_part) {
      EXPECT_THAT(read.error().message, HasSubstr(c.message_part)) << c.text;
    }
  }
}

TEST(CategoryRequirementsRecord, ArrayFormNeedsEightElements) {
  auto read = parse_ebay_category_requirements(R"(["9","3","EBAY_GB","3",null,[],["Colour"],["Brand"]])");
  ASSERT_FALSE(read);  // a site id given as text
  // Fields go by position, in the order the writer uses, so the optional list comes before the
  // required one: Colour is optional here and Brand required.
  read = parse_ebay_category_requirements(R"(["9",3,"EBAY_GB","3",null,[],["Colour"],["Brand"]])");
  ASSERT_TRUE(read) << read.error();
  EXPECT_THAT(read->required_specifics, ElementsAre("Brand"));
  EXPECT_THAT(read->aspects, IsEmpty());
  // Seven elements stop short of the required list, which has no default. Only the ninth, the
  // aspects, may be left out.
  EXPECT_FALSE(parse_ebay_category_requirements(R"(["9",3,"EBAY_GB","3",null,[],["Colour"]])"));
  read = parse_ebay_category_requirements(R"(["9",3,"","",null,[],[],[],[["Colour",true]]])");
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->aspects.at(0).name, "Colour");
  // A nested aspect needs its first two elements, the name and the required flag.
  EXPECT_FALSE(parse_ebay_category_requirements(R"(["9",3,"","",null,[],[],[],[["Colour"]]])"));
}

TEST(CategoryRequirementsRecord, RoundTripIsByteStable) {
  // Holds each key in the writer's order, without spaces and with explicit nulls, so a moved key,
  // a dropped default or a changed number format such as 0.9 gaining digits shows up. A shorter
  // record would not come back unchanged, since the writer fills in defaults.
  const char* text =
      R"({"category_id":"1","site_id":3,"marketplace_id":"EBAY_GB","category_tree_id":"3",)"
      R"("resolved_category_tree":{"category_id":"1","category_tree_id":"3","category_tree_version":null,)"
      R"("marketplace_id":"EBAY_GB","site_id":3,"source":"default_category_tree","confidence":0.9,)"
      R"("mapped_from_category_id":null},"notes":["n"],"optional_specifics":["Colour"],"required_specifics":["Brand"],)"
      R"("aspects":[{"name":"Brand","required":true,"values":["Acme"],"value_constraints":[{"value":"Acme",)"
      R"("depends_on":"Type","values":["Tool"]}],"allows_multiple":false,"allows_custom_value":true}]})";
  auto read = parse_ebay_category_requirements(text);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(serialize_ebay_category_requirements(*read), text);
}

TEST(CategoryRequirementsRecord, NestedRecordsInTheirArrayForm) {
  struct Case {
    const char* aspects;
    const char* failure;  // "" when it reads
  };
  // The messages name the full element count, not the minimum: an aspect reads with two of its 6
  // elements and a constraint with two of its 3. The last case shows that values may be left out
  // but not given as null.
  const Case cases[] = {
      {R"([["Colour",true,["Red"],[["Red","Type"]],true,true]])", ""},
      {R"([["Colour",false,[],[["Red","Type",["Paint"]]]]])", ""},
      {R"([["Colour"]])", "invalid length 1, expected struct EbayCategoryAspect with 6 elements"},
      {R"([["Colour",true,[],[["Red"]]]])",
       "invalid length 1, expected struct EbayCategoryAspectValueConstraint with 3 elements"},
      {R"([{"name":"Colour","required":true,"values":null}])", "invalid type: null"},
  };
  for (const auto& c : cases) {
    const std::string text =
        std::string(R"({"category_id":"1","site_id":0,"required_specifics":[],"aspects":)") + c.aspects + "}";
    auto read = parse_ebay_category_requirements(text);
    if (*c.failure) {
      ASSERT_FALSE(read) << text;
      EXPECT_THAT(read.error().message, HasSubstr(c.failure)) << text;
    } else {
      ASSERT_TRUE(read) << text << ": " << read.error();
      // Runs for each case that reads, so a new accepted case needs a first constraint with the
      // value Red; without one, at() throws.
      EXPECT_EQ(read->aspects.at(0).value_constraints.at(0).value, "Red");
    }
  }
  auto short_array = parse_ebay_category_requirements(R"(["9",3,"","",null,[],[]])");
  ASSERT_FALSE(short_array);
  // The count of 9 includes the optional aspects, although eight elements are enough to read.
  EXPECT_THAT(short_array.error().message, HasSubstr("invalid length 7, expected struct EbayCategoryRequirements with 9 elements"));
}

TEST(CategoryRequirementsRecord, ReplyBodyReading) {
  const std::string record = R"({"category_id":"1","site_id":0,"required_specifics":["Brand"]})";
  // Space, tab, carriage return and line feed are the whitespace JSON allows, so all four may
  // follow the record.
  auto read = parse_ebay_category_requirements_bytes(record + " \t\r\n");
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->required_specifics.at(0), "Brand");
  // A vertical tab is not JSON whitespace, and the byte 0xff is no valid UTF-8. A second record
  // after the first counts as trailing text too.
  for (const std::string& bad : {record + " x", record + record, std::string("\xff"), record + "\v"}) {
    EXPECT_FALSE(parse_ebay_category_requirements_bytes(bad)) << bad;
  }
  EXPECT_THAT(parse_ebay_category_requirements_bytes(record + "}").error().message, HasSubstr("trailing characters"));
}

// Builds an aspect with required and the value constraints left at their defaults. The two flags
// are both bool, custom values before multiple values, so swapping them still compiles.
EbayCategoryAspect aspect(std::string name, std::vector<std::string> values, bool custom, bool multiple = false) {
  EbayCategoryAspect a;
  a.name = std::move(name);
  a.values = std::move(values);
  a.allows_custom_value = custom;
  a.allows_multiple = multiple;
  return a;
}

TEST(CategoryAspectIndex, NamesAndLookupKeys) {
  EbayCategoryRequirements r;
  // Label registers both label and its canonical key release_label. Record Label then adds
  // record_label but finds release_label taken. The second brand repeats a key and !! has none, so
  // neither adds a name.
  r.required_specifics = {"Label", " Brand ", "brand", "!!"};
  r.optional_specifics = {"Record Label"};
  const auto index = index_category_aspects(r);
  EXPECT_THAT(index.aspect_names, ElementsAre("Label", "Brand", "Record Label"));
  EXPECT_EQ(index.aspect_name_by_key.at("label"), "Label");
  EXPECT_EQ(index.aspect_name_by_key.at("release_label"), "Label");  // the canonical key's first registration
  EXPECT_EQ(index.aspect_name_by_key.at("record_label"), "Record Label");
  // A built index carries a 64-character signature and a default one an empty string, so the two
  // can be told apart.
  EXPECT_EQ(index.requirements_signature.size(), 64u);
  EXPECT_EQ(CategoryAspectIndex{}.requirements_signature, "");
  // Manufacturer is not among the record's names. It is found because its canonical key is brand,
  // which " Brand " registered.
  ASSERT_TRUE(category_aspect_name_by_keys(index, "Manufacturer"));  // through the brand alias group
  EXPECT_EQ(*category_aspect_name_by_keys(index, "Manufacturer"), "Brand");
  EXPECT_FALSE(category_aspect_name_by_keys(index, "Colour"));
}

TEST(CategoryAspectIndex, LaterAspectRulesWinSharedKeys) {
  EbayCategoryRequirements r;
  // The third aspect has no key, so although it allows multiple values it must leave nothing in
  // multi_value_keys.
  r.aspects = {aspect("Model", {"A"}, false, true), aspect("Model Number", {"B"}, true), aspect("?", {}, true, true)};
  const auto index = index_category_aspects(r);
  // Both names share the canonical key "model": its name stays the first
  // aspect's, its value rules are the later aspect's.
  EXPECT_EQ(index.aspect_name_by_key.at("model"), "Model");
  EXPECT_EQ(index.aspect_name_by_key.at("model_number"), "Model Number");
  const CategoryAspectRule* shared = category_aspect_rule_by_keys(index, "Model");
  ASSERT_TRUE(shared);
  // The later rule replaces the earlier one instead of merging with it: A is gone and only B is
  // allowed.
  EXPECT_THAT(shared->allowed_values, ElementsAre("B"));
  EXPECT_TRUE(shared->allows_custom_value);
  // The key model comes from the first aspect, which allows multiple values. The later aspect on
  // the same key does not, yet that does not take the key out again.
  EXPECT_THAT(index.multi_value_keys, UnorderedElementsAre("model"));
}

TEST(CategoryAspectIndex, RequirementsMatchTheListing) {
  EbayCategoryRequirements r;
  r.category_id = " 12 ";
  r.site_id = 0;
  r.marketplace_id = "EBAY_US";
  EXPECT_TRUE(category_requirements_match_listing(r, "12", 0, " ebay_us "));
  // Ids are compared whole, so 112 does not fit 12 although it ends the same way.
  EXPECT_FALSE(category_requirements_match_listing(r, "112", 0, "EBAY_US"));
  EXPECT_FALSE(category_requirements_match_listing(r, "12", 3, "EBAY_US"));
  EXPECT_FALSE(category_requirements_match_listing(r, "12", 0, "EBAY_GB"));
  // A record with a blank marketplace fits a listing from any marketplace, but its category and
  // site must still agree.
  r.marketplace_id = "  ";
  EXPECT_TRUE(category_requirements_match_listing(r, "12", 0, "EBAY_GB"));
}

TEST(ItemSpecificKeys, CandidateKeysAndIdentifierPaths) {
  // The name's own normalised key comes first and the canonical key second. When both are the
  // same, as for Colour, it is listed once.
  EXPECT_THAT(item_specific_candidate_keys("Record Label"), ElementsAre("record_label", "release_label"));
  EXPECT_THAT(item_specific_candidate_keys("Colour"), ElementsAre("colour"));
  EXPECT_THAT(item_specific_candidate_keys("??"), IsEmpty());
  struct Case {
    const char* path;
    bool identifier;
  };
  // The prefix is needed but may be in any case, and the name after it may be padded. A bare upc
  // is therefore no identifier path, and neither is the prefix with nothing after it.
  const Case cases[] = {{"item_specifics.EAN_13", true},        {" Item_Specifics.UPC ", true},
                        {"item_specifics. mpn ", true},         {"item_specifics.barcode", false},
                        {"item_specifics.upc_ean_13", false},   {"upc", false},
                        {"item_specifics.model number", false}, {"item_specifics.", false}};
  for (const auto& c : cases) EXPECT_EQ(is_identifier_item_specific_path(c.path), c.identifier) << c.path;
}

// Gives each test its own temporary database, since googletest constructs the fixture anew for
// every test, so rows never carry over.
class CachedAspectIndex : public ::testing::Test {
 protected:
  // Returns void because the ASSERT macros leave the function with a plain return. A failure here
  // ends only this helper; the calling test is marked as failed but runs on.
  void cache(const std::string& key, const std::string& value, const std::string& updated_at) {
    auto conn = db_.pool().acquire();
    ASSERT_TRUE(conn);
    auto statement = (*conn)->prepare("INSERT INTO settings (key, value, updated_at) VALUES (?1, ?2, ?3)");
    ASSERT_TRUE(statement);
    ASSERT_TRUE(statement->bind(1, key));
    ASSERT_TRUE(statement->bind(2, value));
    ASSERT_TRUE(statement->bind(3, updated_at));
    ASSERT_TRUE(statement->step());
  }
  // Splices its arguments into the JSON without escaping, so they must hold no quotes or
  // backslashes. The name becomes the only required specific, which makes it the aspect name by
  // which a test recognises the chosen row.
  static std::string requirements(const char* category, int site, const char* marketplace, const char* name) {
    return std::string(R"({"category_id":")") + category + R"(","site_id":)" + std::to_string(site) +
           R"(,"marketplace_id":")" + marketplace + R"(","required_specifics":[")" + name + R"("]})";
  }
  // A failed load is recorded as a test failure before the empty list is returned, so a caller
  // expecting no names cannot pass because of an error.
  std::vector<std::string> names_for(CategoryListingKey key) {
    auto index = load_cached_category_aspect_index(db_.pool(), key);
    EXPECT_TRUE(index) << index.error();
    return index ? index->aspect_names : std::vector<std::string>{};
  }

  testing::TempSchemaDb db_{"kerbonix-aspect-index"};
};

TEST_F(CachedAspectIndex, NewestFittingRowWins) {
  const std::string prefix = "ebay_category_requirements_v8_prod_EBAY_US_0_tree_x_";
  cache(prefix + "12", requirements("12", 0, "EBAY_US", "Older"), "2026-01-01T00:00:00Z");
  // The key is spelled for site 0 but the record says site 3, and the record decides. Were the key
  // trusted, this newer row would win the site 0 lookup below.
  cache("ebay_category_requirements_v8_prod_EBAY_US_0_tree_y_12", requirements("12", 3, "EBAY_US", "OtherSite"),
        "2026-03-01T00:00:00Z");
  // A companion row whose value is a bare timestamp, not a record. It is newer than the right row
  // and has to be passed over.
  cache(prefix + "12_updated_at", "2026-03-02T00:00:00Z", "2026-03-02T00:00:00Z");
  // This key also ends in the characters 12, so a loose suffix match would take it for category
  // 12.
  cache(prefix + "112", requirements("112", 0, "EBAY_US", "Wider"), "2026-04-01T00:00:00Z");
  // The newest row for category 12 does not parse. It must be skipped without failing the load or
  // hiding older rows.
  cache("ebay_category_requirements_v8_prod_EBAY_US_0_tree_z_12", "{broken", "2026-05-01T00:00:00Z");

  // From newest to oldest, the broken row, category 112, the timestamp and site 3 all drop out,
  // which leaves the oldest row. The padded id and lower-case marketplace still fit.
  EXPECT_THAT(names_for({" 12 ", 0, "ebay_us"}), ElementsAre("Older"));
  EXPECT_THAT(names_for({"12", 3, "EBAY_US"}), ElementsAre("OtherSite"));
  EXPECT_THAT(names_for({"112", 0, "EBAY_US"}), ElementsAre("Wider"));
  // Finding no fitting row is a successful load of an index without names, not an error. The same
  // holds for a blank or absent category id in the next two lines.
  EXPECT_THAT(names_for({"12", 0, "EBAY_GB"}), IsEmpty());
  EXPECT_THAT(names_for({"  ", 0, "EBAY_US"}), IsEmpty());
  EXPECT_THAT(names_for({std::nullopt, 0, "EBAY_US"}), IsEmpty());
}

}  // namespace
}  // namespace kerbonix::item_specifics
