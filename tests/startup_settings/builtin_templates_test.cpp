/*
 * Checks what a start does to the stored templates: a database without a Default gets the built-in
 * one, an untouched legacy music Default is retired, and one that was changed is left alone. Most
 * database tests insert rows, run both startup steps through start_up_templates and read the rows
 * back from the same StartupDb. Since the steps run at every start, two tests repeat them an hour
 * later and expect the table unchanged. The recognition tests need no database: they change one
 * part of the legacy template, or compare two JSON texts directly.
 */
#include <gtest/gtest.h>

#include <regex>

#include <nlohmann/json.hpp>

#include "startup/templates/builtin_templates.hpp"
#include "startup/templates/template_content.hpp"
#include "startup_db.hpp"

namespace kerbonix::testing {
namespace {

// The legacy music template exactly as earlier versions installed it.
startup::TemplateColumns legacy_default() {
  // This is the exact state that the recognition accepts. Tests change single columns of it, so a
  // case that is refused is refused for that one change. The services lack "ebay", which the
  // built-in Default has.
  startup::TemplateColumns t;
  t.id = "legacy-0001";
  t.name = "Default";
  t.marketplace = "ebay";
  t.fields_json = startup::legacy_music_template_fields_text();
  t.default_settings_json = "{}";
  t.ai_prompt = std::string(startup::kDefaultAiPrompt);
  t.ai_schema_json = startup::legacy_music_ai_schema_json_text();
  t.services_json = R"(["kerboai"])";
  t.field_sources_json = R"({"description":"kerboai"})";
  t.tags_json = "[]";
  return t;
}

// The row is written as archived, as a favourite and with a last use, none of which a newly
// created template has. A test can therefore tell a row that was kept from one that was made anew.
// One parameter fills both created_at and updated_at, so a later change of updated_at stands out.
void insert_template(StartupDb& db, const startup::TemplateColumns& t, const std::string& created_at = "2019-01-01") {
  auto conn = db.pool().acquire();
  auto done = (*conn)->execute(
      "INSERT INTO templates (id, name, marketplace, fields_json, default_settings_json, description_template_html, "
      "ai_prompt, ai_schema_json, services_json, field_sources_json, tags_json, collection, is_archived, "
      "is_favorite, last_used_at, created_at, updated_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, 1, 1, '2019-06-01', ?13, ?13)",
      t.id, t.name, t.marketplace, t.fields_json, t.default_settings_json, t.description_template_html, t.ai_prompt,
      t.ai_schema_json, t.services_json, t.field_sources_json, t.tags_json, t.collection, created_at);
  // A fatal assertion needs a function without a return value. It ends this helper when it fails,
  // not the test that called it.
  ASSERT_TRUE(done.has_value()) << done.error().message;
}

void insert_named(StartupDb& db, const std::string& id, const std::string& name) {
  // Starts from the built-in columns, so the row differs from the legacy template in more than its
  // name. It only occupies a name and is never taken for a template to retire.
  startup::TemplateColumns t = startup::default_template_columns();
  t.id = id;
  t.name = name;
  insert_template(db, t);
}

Result<void> start_up_templates(db::Pool& pool) {
  // The order matters. The first step sees that a Default exists, be it the legacy one, and adds
  // nothing; the second then decides whether that row is converted or renamed and replaced. An
  // error in the first step ends the function before the second runs.
  TRY_VOID(startup::ensure_default_template(pool));
  return startup::reconcile_builtin_music_templates(pool);
}

// The columns the built-in Default must hold, as stored.
void expect_builtin_default(const db::Row& row) {
  // The JSON columns are compared as stored texts and not as parsed values, so spacing and member
  // order count here, unlike in the recognition of the legacy template.
  EXPECT_EQ(row.get_text("name"), "Default");
  EXPECT_EQ(row.get_text("marketplace"), "ebay");
  EXPECT_EQ(row.get_text("fields_json"), "[]");
  EXPECT_EQ(row.get_text("default_settings_json"), "{}");
  EXPECT_EQ(row.get_text("description_template_html"), "");
  EXPECT_EQ(row.get_text("ai_prompt"),
            "Extract listing details from the photos. Return title, description, and any item specifics you can "
            "confidently identify.");
  EXPECT_EQ(row.get_text("ai_schema_json"), R"({"description":"string","item_specifics":{},"title":"string"})");
  EXPECT_EQ(row.get_text("services_json"), R"(["kerboai","ebay"])");
  EXPECT_EQ(row.get_text("field_sources_json"), R"({"description":"kerboai"})");
  EXPECT_EQ(row.get_text("tags_json"), "[]");
  EXPECT_EQ(row.get_text("collection"), "");
}

TEST(BuiltinTemplates, NewDatabaseGetsOneBuiltinDefaultAndASecondStartChangesNothing) {
  FixedClock clock;
  StartupDb db;
  ASSERT_TRUE(start_up_templates(db.pool()).has_value());
  const auto ids = db.template_ids_named("Default");
  ASSERT_EQ(ids.size(), 1u);
  // The id must be a random UUID in lower case: the third group starts with the version digit 4,
  // and the fourth with one of 8, 9, a or b.
  EXPECT_TRUE(std::regex_match(ids[0], std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << ids[0];
  const auto row = db.template_by_id(ids[0]);
  ASSERT_TRUE(row.has_value());
  expect_builtin_default(*row);
  EXPECT_EQ(row->get_int("is_archived"), 0);
  EXPECT_EQ(row->get_int("is_favorite"), 0);
  // A template that was never used holds NULL here, not an empty text. The null check takes a
  // position, so the column is looked up by its name first.
  EXPECT_TRUE(row->is_null(static_cast<std::size_t>(row->index_of("last_used_at"))));
  EXPECT_EQ(row->get_text("created_at"), clock.text());
  EXPECT_EQ(row->get_text("updated_at"), clock.text());

  const auto before = db.template_rows();
  // The clock moves on before the second start. If a step rewrote the row with the same content,
  // the newer updated_at would still show in the comparison.
  clock.advance(std::chrono::hours(1));
  ASSERT_TRUE(start_up_templates(db.pool()).has_value());
  EXPECT_EQ(db.template_rows(), before);
}

TEST(BuiltinTemplates, AnExistingDefaultIsLeftAsItIs) {
  StartupDb db;
  startup::TemplateColumns mine = legacy_default();
  // One tag is enough to make the template the user's own. The name Default keeps the first step
  // from adding another, and the tag keeps the second from retiring it.
  mine.tags_json = R"(["mine"])";
  insert_template(db, mine);
  const auto before = db.template_rows();
  ASSERT_TRUE(start_up_templates(db.pool()).has_value());
  EXPECT_EQ(db.template_rows(), before);
}

// One row of the decision table. What happens to the legacy Default depends on the names that are
// already taken and on whether listings use it.
struct ReconcileCase {
  std::string name;
  std::vector<std::string> other_names;  // templates that exist beside the legacy Default
  int listings;                          // listings made from the legacy Default
  std::optional<std::string> legacy_renamed_to;  // absent: converted in place
};
// GoogleTest calls this to print the parameter, so a failure shows the name of the case and not
// the raw bytes of the struct.
void PrintTo(const ReconcileCase& c, std::ostream* os) { *os << c.name; }

class LegacyDefault : public ::testing::TestWithParam<ReconcileCase> {};

TEST_P(LegacyDefault, IsRetiredOnce) {
  const ReconcileCase& c = GetParam();
  FixedClock clock;
  StartupDb db;
  insert_template(db, legacy_default());
  for (std::size_t i = 0; i < c.other_names.size(); ++i) insert_named(db, "other-" + std::to_string(i), c.other_names[i]);
  // The listings refer to the legacy template by its id. That is what has to stay valid whichever
  // way the template is retired.
  for (int i = 0; i < c.listings; ++i) db.add_listing("listing-" + std::to_string(i), "legacy-0001");
  // Counted after the setup and before the start, so the two outcomes can be told apart: a
  // conversion keeps the number, a rename adds one row.
  const long long templates_before = db.count("SELECT COUNT(*) FROM templates");

  ASSERT_TRUE(start_up_templates(db.pool()).has_value());

  const auto legacy = db.template_by_id("legacy-0001");
  // These checks hold for both outcomes. The legacy row stays under its id and keeps its creation
  // date, its archived flag and its last use, its listings still point to it, and only updated_at
  // moves to the current time.
  ASSERT_TRUE(legacy.has_value());
  EXPECT_EQ(legacy->get_text("created_at"), "2019-01-01");
  EXPECT_EQ(legacy->get_text("updated_at"), clock.text());
  EXPECT_EQ(legacy->get_int("is_archived"), 1);
  EXPECT_EQ(legacy->get_text("last_used_at"), "2019-06-01");
  EXPECT_EQ(db.count("SELECT COUNT(*) FROM listings WHERE template_id = 'legacy-0001'"), c.listings);
  // Whatever happened, exactly one template is named Default afterwards.
  const auto defaults = db.template_ids_named("Default");
  ASSERT_EQ(defaults.size(), 1u);
  if (c.legacy_renamed_to) {
    EXPECT_EQ(legacy->get_text("name"), *c.legacy_renamed_to);
    // A renamed template keeps its music fields and its schema, so listings made from it find the
    // same template under a new name. The built-in Default is a separate row with an id of its
    // own.
    EXPECT_EQ(legacy->get_text("fields_json"), legacy_default().fields_json);
    EXPECT_EQ(legacy->get_text("ai_schema_json"), legacy_default().ai_schema_json);
    EXPECT_NE(defaults[0], "legacy-0001");
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM templates"), templates_before + 1);
    const auto fresh = db.template_by_id(defaults[0]);
    ASSERT_TRUE(fresh.has_value());
    expect_builtin_default(*fresh);
  } else {
    // A converted template keeps only its id and its record of use. Its content is replaced by the
    // built-in columns, which is acceptable because no listing was made from it.
    EXPECT_EQ(defaults[0], "legacy-0001");
    expect_builtin_default(*legacy);
    EXPECT_EQ(db.count("SELECT COUNT(*) FROM templates"), templates_before);
  }

  const auto after_first = db.template_rows();
  // After the first start the Default is no longer a legacy one, so a repeat must find nothing to
  // do. The later clock would reveal a needless write.
  clock.advance(std::chrono::hours(1));
  ASSERT_TRUE(start_up_templates(db.pool()).has_value());
  EXPECT_EQ(db.template_rows(), after_first);
}

// Without a "CD / Music" template the legacy one takes that name, with or without listings. If the
// name is taken, listings decide: none means conversion in place, one or more means a rename with
// "(Legacy Default)". If that is taken too, a number is added, and with " 2" also in use the
// result ends in " 3". The name is compared exactly, so "cd / music" does not count as taken. The
// case names become test names and may hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    DecisionTable, LegacyDefault,
    ::testing::Values(
        ReconcileCase{"NoMusicTemplateNoListings", {}, 0, "CD / Music"},
        ReconcileCase{"NoMusicTemplateWithListings", {}, 3, "CD / Music"},
        ReconcileCase{"MusicTemplateNoListings", {"CD / Music"}, 0, std::nullopt},
        ReconcileCase{"MusicTemplateWithListings", {"CD / Music"}, 1, "CD / Music (Legacy Default)"},
        ReconcileCase{"LegacyNamesTaken",
                      {"CD / Music", "CD / Music (Legacy Default)", "CD / Music (Legacy Default) 2"},
                      2,
                      "CD / Music (Legacy Default) 3"},
        ReconcileCase{"MusicNameDiffersInCase", {"cd / music"}, 0, "CD / Music"}),
    [](const auto& info) { return info.param.name; });

TEST(LegacyDefaultRecognition, OnlyAnUntouchedLegacyTemplateCounts) {
  struct Case {
    std::string name;
    // A plain function pointer is enough, because the lambdas in the table capture nothing.
    void (*change)(startup::TemplateColumns&);
    bool legacy;
  };
  const std::vector<Case> cases = {
      {"AsInstalled", [](startup::TemplateColumns&) {}, true},
      {"WithEbayService", [](startup::TemplateColumns& t) { t.services_json = R"(["kerboai","ebay"])"; }, true},
      {"BlankDescriptionAndCollection",
       [](startup::TemplateColumns& t) {
         // The last three bytes are not ASCII, so blank covers more here than spaces, tabs and
         // line breaks.
         t.description_template_html = " \n\t\xE3\x80\x80";
         t.collection = "  ";
       },
       true},
      {"OtherSpacingAndMemberOrder",
       [](startup::TemplateColumns& t) {
         t.field_sources_json = "{ \"description\" :\n \"kerboai\" }";
         t.default_settings_json = " { } ";
         // The ordered JSON type keeps members in the order they are added. The plain type sorts
         // them by name, and the rearrangement would be lost when the text is written.
         auto fields = nlohmann::ordered_json::parse(t.fields_json);
         nlohmann::ordered_json reordered = nlohmann::ordered_json::array();
         for (const auto& f : fields) {
           nlohmann::ordered_json g;
           g["type"] = f["type"];
           // Not every field has a placeholder. It is copied only where it exists, since reading
           // an absent member of a const value is undefined and an added one would make the
           // template a different one.
           if (f.contains("placeholder")) g["placeholder"] = f["placeholder"];
           g["label"] = f["label"];
           g["key"] = f["key"];
           reordered.push_back(g);
         }
         // The fields themselves stay in their order; only the members within each one move, and
         // the text gets line breaks and indents. Neither counts as a change.
         t.fields_json = reordered.dump(2);
       },
       true},
      {"NameInOtherCase", [](startup::TemplateColumns& t) { t.name = "default"; }, false},
      {"NameWithTrailingSpace", [](startup::TemplateColumns& t) { t.name = "Default "; }, false},
      {"OtherMarketplace", [](startup::TemplateColumns& t) { t.marketplace = "ebay-us"; }, false},
      {"PromptWithTrailingSpace", [](startup::TemplateColumns& t) { t.ai_prompt += " "; }, false},
      {"DescriptionWritten", [](startup::TemplateColumns& t) { t.description_template_html = "<p>x</p>"; }, false},
      {"CollectionSet", [](startup::TemplateColumns& t) { t.collection = "Vinyl"; }, false},
      {"ServicesReordered", [](startup::TemplateColumns& t) { t.services_json = R"(["ebay","kerboai"])"; }, false},
      {"ServicesWithDiscogs", [](startup::TemplateColumns& t) { t.services_json = R"(["kerboai","discogs"])"; }, false},
      {"SettingsNotJson", [](startup::TemplateColumns& t) { t.default_settings_json = "{"; }, false},
      {"SettingsWithTrailingText", [](startup::TemplateColumns& t) { t.default_settings_json = "{} x"; }, false},
      {"TagsSet", [](startup::TemplateColumns& t) { t.tags_json = R"(["music"])"; }, false},
      {"FieldsReordered",
       [](startup::TemplateColumns& t) {
         auto fields = nlohmann::json::parse(t.fields_json);
         // The order of the list does count, unlike the order of members, so exchanging the first
         // two fields is a change made by the user.
         std::swap(fields[0], fields[1]);
         t.fields_json = fields.dump();
       },
       false},
      {"FieldDropped",
       [](startup::TemplateColumns& t) {
         auto fields = nlohmann::json::parse(t.fields_json);
         // The position is the last one, so the fields before it stay as they were and only the
         // length differs.
         fields.erase(fields.size() - 1);
         t.fields_json = fields.dump();
       },
       false},
      {"FieldMemberAdded",
       [](startup::TemplateColumns& t) {
         auto fields = nlohmann::json::parse(t.fields_json);
         // Field 9 has no placeholder as installed, so this adds a member and does not change one.
         // The other direction, a changed value, is the next case.
         fields[9]["placeholder"] = "Black";
         t.fields_json = fields.dump();
       },
       false},
      {"PlaceholderChanged",
       [](startup::TemplateColumns& t) {
         auto fields = nlohmann::json::parse(t.fields_json);
         fields[0]["placeholder"] = "Someone Else";
         t.fields_json = fields.dump();
       },
       false},
      {"SchemaWithoutTracklist",
       [](startup::TemplateColumns& t) {
         auto schema = nlohmann::json::parse(t.ai_schema_json);
         schema.erase("tracklist");
         t.ai_schema_json = schema.dump();
       },
       false},
      {"CurrentDefaultSchema", [](startup::TemplateColumns& t) { t.ai_schema_json = startup::default_ai_schema_json_text(); }, false},
  };
  for (const Case& c : cases) {
    // Each case starts from a new copy, so the changes do not add up.
    startup::TemplateColumns t = legacy_default();
    c.change(t);
    // Reported with the name of the case and without ending the loop, so one run shows every case
    // that is judged wrongly.
    EXPECT_EQ(startup::is_legacy_default_template(t), c.legacy) << c.name;
  }
}

TEST(LegacyDefaultRecognition, LegacyAiSchemaNamesEveryFieldUnderItemSpecifics) {
  const auto schema = nlohmann::json::parse(startup::legacy_music_ai_schema_json_text());
  const auto fields = nlohmann::json::parse(startup::legacy_music_template_fields_text());
  // The same count is expected for the schema below, so a name in the schema that no field has
  // would show there, while the loop finds a field that the schema lacks.
  ASSERT_EQ(fields.size(), 28u);
  EXPECT_EQ(schema["title"], "string");
  EXPECT_EQ(schema["description"], "string");
  EXPECT_EQ(schema["tracklist"], "string");
  ASSERT_EQ(schema["item_specifics"].size(), 28u);
  for (const auto& field : fields) EXPECT_EQ(schema["item_specifics"][field["key"].get<std::string>()], "string");
  // Spot checks at fixed positions, since the recognition depends on the order of the fields. The
  // second one secures what the case with an added placeholder relies on.
  EXPECT_EQ(fields[14]["key"], "producer");
  EXPECT_FALSE(fields[9].contains("placeholder"));
  EXPECT_EQ(fields[27]["type"], "textarea");
}

TEST(JsonTextEquals, ComparesParsedValuesWithNumberKinds) {
  EXPECT_TRUE(startup::json_text_equals(" [1, -2, 0.5] ", "[1,-2,0.5]"));
  // Stricter than comparing the parsed values with ==, which in this library takes 1.0 and 1 as
  // equal. A number written with a fraction is a different text here. The negative pair is tested
  // separately because the library stores negative integers as another kind than the others.
  EXPECT_FALSE(startup::json_text_equals("[1.0]", "[1]"));
  EXPECT_FALSE(startup::json_text_equals("[-1]", "[-1.0]"));
  EXPECT_TRUE(startup::json_text_equals(R"({"b":null,"a":true})", R"({"a":true,"b":null})"));
  // A member that is null is not the same as one that is absent.
  EXPECT_FALSE(startup::json_text_equals(R"({"a":true})", R"({"a":true,"b":null})"));
  // A text that does not parse, or that has more after the first value, equals nothing. An empty
  // text is therefore not taken for an empty object.
  EXPECT_FALSE(startup::json_text_equals("", "{}"));
  EXPECT_FALSE(startup::json_text_equals("{} {}", "{}"));
  EXPECT_FALSE(startup::json_text_equals(R"(["A"])", R"(["a"])"));
}

TEST(BuiltinTemplates, AnUnreadableDefaultRowIsReportedAndLeftAlone) {
  StartupDb db;
  // The id is NULL, so the row has the name Default but cannot be read as a template. The name
  // still keeps the first step from adding another.
  db.exec(
      "INSERT INTO templates (id, name, fields_json, default_settings_json, ai_prompt, ai_schema_json, created_at, "
      "updated_at) VALUES (NULL, 'Default', '[]', '{}', 'p', '{}', 'x', 'x')");
  const auto before = db.template_rows();
  ::testing::internal::CaptureStderr();
  // The start goes on in spite of the row: the problem is written to the error output, and the
  // step still succeeds.
  ASSERT_TRUE(start_up_templates(db.pool()).has_value());
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(err.find("Template \"Default\" could not be read"), std::string::npos) << err;
  EXPECT_EQ(db.template_rows(), before);
}

TEST(BuiltinTemplates, ADatabaseErrorEndsTheStep) {
  StartupDb db;
  insert_template(db, legacy_default());
  // Deciding about the legacy template requires looking for listings that use it. Without that
  // table the question fails, after the template has been recognised.
  db.exec("DROP TABLE listings");
  auto reconciled = startup::reconcile_builtin_music_templates(db.pool());
  ASSERT_FALSE(reconciled.has_value());
  EXPECT_NE(reconciled.error().message.find("no such table: listings"), std::string::npos) << reconciled.error();
  // The error reaches the caller, and the template still has its name and its id, so a later start
  // can try again.
  EXPECT_EQ(db.template_ids_named("Default"), std::vector<std::string>{"legacy-0001"});
}

}  // namespace
}  // namespace kerbonix::testing
