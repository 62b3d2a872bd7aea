// Template columns, marketplace and services mends, and the services normal form.

#include <optional>

#include "db/schema/schema_steps.hpp"
#include "db/schema/template_services.hpp"
#include "schema_test_db.hpp"

namespace kerbonix::db::schema::testing {
namespace {

// Checks how a template's marketplace and stored services list become a normal form, first on the
// plain functions and then through the schema step that applies them to stored rows. The
// marketplace is reduced to a key, the key decides which services are required, and the list is
// rewritten with those in front. The database tests insert rows in an older or damaged state, run
// the upgrade and compare the stored text, or the error where a column cannot be read as text.
TEST(TemplateServices, MarketplaceKeyDecidesWhetherEbayIsRequired) {
  // The cases show the order of the work: trim, lower-case, turn what is not an ASCII letter,
  // digit or underscore into "-", trim the dashes, and take "ebay" if nothing is left. "--" thus
  // ends as "ebay" and "e bay" as "e-bay". Some literals are split because a \x escape takes in
  // the hex digits after it, and the "ba" of "bay" would be swallowed.
  struct Case {
    const char* marketplace;
    const char* key;
    // True just where the key is exactly "ebay". Regional keys such as "ebay_us" do not count.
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
    // "kerboai" is required whatever the marketplace, and it comes first; the vectors are compared
    // in order.
    std::vector<std::string> expected{"kerboai"};
    if (c.ebay_required) expected.emplace_back("ebay");
    // Gets the raw marketplace, not the key, so the function has to normalize it by itself: " eBay
    // " must still require "ebay".
    EXPECT_EQ(required_template_services(c.marketplace), expected) << c.marketplace;
  }
}

// The required services come first in their given order. The stored names follow, trimmed, without
// repeats, blanks or values that are not strings. Sorting by bytes puts "Wikipedia" before
// "bestbuy", since capitals precede small letters. Text that is not a JSON array counts as an
// empty list.
TEST(TemplateServices, NormalFormListsRequiredFirstThenTheRestByBytes) {
  const std::vector<std::string> ebay{"kerboai", "ebay"};
  const std::vector<std::string> plain{"kerboai"};
  struct Case {
    const char* stored;
    // Points at one of the two vectors above, which have to outlive the table.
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
  // Compares text, not parsed JSON, so ["kerboai", "ebay"] with its space has to come back without
  // it.
  for (const auto& c : cases) EXPECT_EQ(normalize_services_json(c.stored, *c.required), c.normal) << c.stored;
}

class TemplatesSchema : public SchemaDb {};

TEST_F(TemplatesSchema, StoredTemplatesAreMendedOnceAndLeftAloneAfter) {
  // The rows go into the baseline tables before the upgrade runs, so that it meets them as stored
  // data.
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
  // Same stored list and marketplace as 'music', which keeps its discogs. The template with id
  // 'default' is a case of its own and loses it.
  EXPECT_EQ(services("default"), R"(["kerboai","ebay"])");
  EXPECT_EQ(services("music"), R"(["kerboai","ebay","discogs"])");
  // The empty marketplace becomes 'ebay', and the list gains the service that this requires.
  EXPECT_EQ(services("blank"), R"(["kerboai","ebay"])");
  EXPECT_EQ(text("SELECT marketplace FROM templates WHERE id = 'blank'"), "ebay");
  // The key is "ebay_us", so "ebay" is not added, while the stored discogs stays.
  EXPECT_EQ(services("us"), R"(["kerboai","discogs"])");
  // A list that cannot be parsed does not stop the upgrade; it is replaced by the required
  // services.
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
  // The table starts with eight columns, so the upgrade adds nine.
  EXPECT_EQ(columns("templates").size(), 17u);
  EXPECT_EQ(row[0].get_text("fields_json"), R"([{"key":"title"}])");
  EXPECT_EQ(row[0].get_text("marketplace"), "ebay");
  EXPECT_EQ(row[0].get_text("services_json"), R"(["kerboai","ebay"])");
  EXPECT_EQ(row[0].get_text("field_sources_json"), "{}");
  EXPECT_EQ(row[0].get_text("is_archived"), "0");
  // Unlike the columns above, this one has no default value: an old row reads as null here.
  EXPECT_FALSE(row[0].opt_text("last_used_at"));
}


// Columns declared without a type, as in a hand-made or damaged database, keep
// whatever storage class a value arrives in; a TEXT column would turn numbers
// into text on the way in.
TEST_F(TemplatesSchema, AServicesPassColumnThatIsNotTextEndsTheStepWithTheDecodingError) {
  struct Case {
    const char* column;
    // Pasted into the INSERT as it stands, so it brings its own quotes, X'' or CAST.
    const char* literal;
    const char* storage;  // as typeof() reports it
    // Empty where the step has to succeed.
    std::optional<std::string> error;
    const char* services_after;  // on success
  } cases[] = {
      {"services_json", R"('["ebay"," discogs"]')", "text", std::nullopt, R"(["kerboai","ebay","discogs"])"},
      {"services_json", "7", "integer",
       R"(error occurred while decoding column "services_json": expected TEXT, found INTEGER)", nullptr},
      {"services_json", "0.5", "real",
       R"(error occurred while decoding column "services_json": expected TEXT, found REAL)", nullptr},
      // The bytes of "[]": read as text they would pass for an empty list.
      {"services_json", "X'5B5D'", "blob",
       R"(error occurred while decoding column "services_json": expected TEXT, found BLOB)", nullptr},
      {"services_json", "NULL", "null",
       R"(error occurred while decoding column "services_json": unexpected null value)", nullptr},
      {"services_json", "CAST(X'5BFF5D' AS TEXT)", "text",
       R"(error occurred while decoding column "services_json": the text is not valid UTF-8)", nullptr},
      {"id", "42", "integer", R"(error occurred while decoding column "id": expected TEXT, found INTEGER)", nullptr},
      {"marketplace", "1", "integer",
       R"(error occurred while decoding column "marketplace": expected TEXT, found INTEGER)", nullptr},
      {"marketplace", "X'65626179'", "blob",
       R"(error occurred while decoding column "marketplace": expected TEXT, found BLOB)", nullptr},
      // Mended to 'ebay' before the services pass reads it.
      {"marketplace", "NULL", "null", std::nullopt, R"(["kerboai","ebay"])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.column) + " = " + c.literal);
    // A row the step accepts. Each case replaces one value, so an error can come from that column
    // alone.
    std::map<std::string, std::string> values{{"id", "'t1'"}, {"services_json", R"('["ebay"]')"},
                                              {"marketplace", "'ebay'"}};
    values[c.column] = c.literal;
    // The cases share one database, and the table of the case before is still there.
    exec("DROP TABLE IF EXISTS templates");
    exec(R"sql(CREATE TABLE templates (id PRIMARY KEY, name TEXT NOT NULL, fields_json TEXT NOT NULL,
      default_settings_json TEXT NOT NULL, ai_prompt TEXT NOT NULL, ai_schema_json TEXT NOT NULL,
      created_at TEXT NOT NULL, updated_at TEXT NOT NULL, services_json, marketplace))sql");
    exec("INSERT INTO templates (id, name, fields_json, default_settings_json, ai_prompt, ai_schema_json, created_at, "
         "updated_at, services_json, marketplace) VALUES (" +
         values["id"] + ", 'T', '[]', '{}', '', '{}', 'c', 'u', " + values["services_json"] + ", " +
         values["marketplace"] + ")");
    // Makes sure the value kept the storage class the case is about. Had the column converted 7 to
    // '7', the step would see ordinary text and the case would prove nothing.
    ASSERT_EQ(text(std::string("SELECT typeof(") + c.column + ") FROM templates"), c.storage);
    const Json before = data_dump()["templates"];

    // Runs the templates step by itself; the whole schema pass comes further down, for the failing
    // cases.
    auto done = run_schema_pass(pool(), ensure_templates_schema);
    if (!c.error) {
      EXPECT_TRUE(done.has_value()) << done.error();
      EXPECT_EQ(text("SELECT services_json FROM templates"), c.services_after);
      continue;
    }
    // The message has to name the column and what was found in it, which is what lets someone
    // locate the damaged value.
    EXPECT_EQ(done.has_value() ? "<success>" : done.error().message, *c.error);
    // The row is left as it was, and the whole pass ends with the same text.
    EXPECT_TRUE(data_dump()["templates"][0]["services_json"] == before[0]["services_json"]);
    // The row is still damaged, so the full pass meets the same value, and its message must carry
    // no prefix or other change.
    auto pass = ensure_schema(pool());
    EXPECT_EQ(pass.has_value() ? "<success>" : pass.error().message, *c.error);
  }
}

}  // namespace
}  // namespace kerbonix::db::schema::testing
