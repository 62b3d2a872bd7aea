// Template columns, marketplace and services mends, and the services normal form.

#include "db/schema/template_services.hpp"
#include "schema_test_db.hpp"

namespace kerbonix::db::schema::testing {
namespace {

TEST(TemplateServices, MarketplaceKeyDecidesWhetherEbayIsRequired) {
  struct Case {
    const char* marketplace;
    const char* key;
    bool ebay_required;
  } cases[] = {
      {"ebay", "ebay", true},
      {" eBay ", "ebay", true},
      {"EBAY_US", "ebay_us", false},
      {"   ", "ebay", true},
      {"--", "ebay", true},
      {"e bay", "e-bay", false},
      {"\xC3\x89"
       "bay",
       "bay", false},  // "Ébay": one "-" for the accented letter, then trimmed
      {"\xE2\x80\x83"
       "ebay\xC2\xA0",
       "ebay", true},  // Unicode spaces around it
      {"amazon.de", "amazon-de", false},
      // Full lower-casing: the Kelvin sign lowers to an ASCII "k", and the
      // capital I with dot to "i" and a combining dot, which is one "-".
      {"\xE2\x84\xAA"
       "erbo",
       "kerbo", false},
      {"\xC4\xB0stanbul", "i-stanbul", false},
      {"EBAY_\xC4\xB0", "ebay_i", false},
      {"\xC3\x89"
       "BAY_US",
       "bay_us", false},  // "ÉBAY_US"
  };
  for (const auto& c : cases) {
    EXPECT_EQ(normalize_marketplace_key(c.marketplace), c.key) << c.marketplace;
    std::vector<std::string> expected{"kerboai"};
    if (c.ebay_required) expected.emplace_back("ebay");
    EXPECT_EQ(required_template_services(c.marketplace), expected) << c.marketplace;
  }
}

TEST(TemplateServices, NormalFormListsRequiredFirstThenTheRestByBytes) {
  const std::vector<std::string> ebay{"kerboai", "ebay"};
  const std::vector<std::string> plain{"kerboai"};
  struct Case {
    const char* stored;
    const std::vector<std::string>* required;
    const char* normal;
  } cases[] = {
      {"[]", &ebay, R"(["kerboai","ebay"])"},
      {R"(["ebay","kerboai"])", &ebay, R"(["kerboai","ebay"])"},
      {R"(["discogs","kerboai"])", &ebay, R"(["kerboai","ebay","discogs"])"},
      {R"(["kerboai","ebay"])", &plain, R"(["kerboai","ebay"])"},
      {R"(["discogs"])", &plain, R"(["kerboai","discogs"])"},
      {"not json", &ebay, R"(["kerboai","ebay"])"},
      {R"({"a":"discogs"})", &plain, R"(["kerboai"])"},
      {R"([" discogs ","discogs","", "  ",1,null,["x"],{"y":1}])", &plain, R"(["kerboai","discogs"])"},
      {R"(["bestbuy","Wikipedia","wiki","wikidata"])", &plain,
       R"(["kerboai","Wikipedia","bestbuy","wiki","wikidata"])"},
      {R"(["kerboai", "ebay"])", &ebay, R"(["kerboai","ebay"])"},
      {R"(["a\"b","tab\there"])", &plain, R"(["kerboai","a\"b","tab\there"])"},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_services_json(c.stored, *c.required), c.normal) << c.stored;
}

class TemplatesSchema : public SchemaDb {};

TEST_F(TemplatesSchema, StoredTemplatesAreMendedOnceAndLeftAloneAfter) {
  apply_baseline();
  exec(R"sql(
    INSERT INTO templates (id, name, fields_json, default_settings_json, ai_prompt, ai_schema_json, created_at,
      updated_at, services_json, marketplace) VALUES
      ('default', 'Default', '[]', '{}', '', '{}', 'c', 'u', '["discogs","kerboai"]', 'ebay'),
      ('music', 'Music', '[]', '{}', '', '{}', 'c', 'u', '["discogs","kerboai"]', 'ebay'),
      ('blank', 'Blank', '[]', '{}', '', '{}', 'c', 'u', '[]', ''),
      ('us', 'US', '[]', '{}', '', '{}', 'c', 'u', '["discogs"]', 'EBAY_US'),
      ('broken', 'Broken', '[]', '{}', '', '{}', 'c', 'u', '{oops', 'ebay'),
      ('spaces', 'Spaces', '[]', '{}', '', '{}', 'c', 'u', '[]', '  ');
  )sql");
  ensure();
  auto services = [&](const char* id) {
    return text(std::string("SELECT services_json FROM templates WHERE id = '") + id + "'");
  };
  EXPECT_EQ(services("default"), R"(["kerboai","ebay"])");
  EXPECT_EQ(services("music"), R"(["kerboai","ebay","discogs"])");
  EXPECT_EQ(services("blank"), R"(["kerboai","ebay"])");
  EXPECT_EQ(text("SELECT marketplace FROM templates WHERE id = 'blank'"), "ebay");
  EXPECT_EQ(services("us"), R"(["kerboai","discogs"])");
  EXPECT_EQ(services("broken"), R"(["kerboai","ebay"])");
  // Blanks are not empty, so the marketplace stays, but its key is "ebay".
  EXPECT_EQ(text("SELECT marketplace FROM templates WHERE id = 'spaces'"), "  ");
  EXPECT_EQ(services("spaces"), R"(["kerboai","ebay"])");
}

TEST_F(TemplatesSchema, OlderTableGainsItsColumnsAndItsRowsTheStandardServices) {
  exec_unchecked(R"sql(
    CREATE TABLE templates (id TEXT PRIMARY KEY, name TEXT NOT NULL, fields_json TEXT NOT NULL,
      default_settings_json TEXT NOT NULL, ai_prompt TEXT NOT NULL, ai_schema_json TEXT NOT NULL,
      created_at TEXT NOT NULL, updated_at TEXT NOT NULL);
    INSERT INTO templates VALUES ('t', 'Old', '[{"key":"title"}]', '{}', 'p', '{}', 'c', 'u');
  )sql");
  ensure();
  auto row = rows("SELECT * FROM templates");
  ASSERT_EQ(row.size(), 1u);
  EXPECT_EQ(columns("templates").size(), 17u);
  EXPECT_EQ(row[0].get_text("fields_json"), R"([{"key":"title"}])");
  EXPECT_EQ(row[0].get_text("marketplace"), "ebay");
  EXPECT_EQ(row[0].get_text("services_json"), R"(["kerboai","ebay"])");
  EXPECT_EQ(row[0].get_text("field_sources_json"), "{}");
  EXPECT_EQ(row[0].get_text("is_archived"), "0");
  EXPECT_FALSE(row[0].opt_text("last_used_at"));
}

}  // namespace
}  // namespace kerbonix::db::schema::testing
