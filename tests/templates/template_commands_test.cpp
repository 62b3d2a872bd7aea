// The template commands, called as the front end calls them.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "templates/template_fixture.hpp"

namespace kerbonix::templates {
namespace {

using kerbonix::testing::TemplateTest;

// Every argument of update_template, with values a test changes one at a time.
Json edit_args(std::string_view id) {
  // emitChanges is left out, which counts as yes, so an update with these arguments announces a
  // change. The marketplace is plain "ebay" and the services list names neither kerboai nor ebay,
  // so the saved list differs from the one given here.
  return Json{{"id", id},
              {"name", "Vinyl"},
              {"marketplace", "ebay"},
              {"fieldsJson", R"([{"key":"artist","label":"Artist","type":"text"}])"},
              {"defaultSettingsJson", R"({"price":"9.99"})"},
              {"descriptionTemplateHtml", "<p>{{title}}</p>"},
              {"aiSchemaJson", R"({"title":"string"})"},
              {"servicesJson", R"(["discogs"])"},
              {"fieldSourcesJson", R"({"title":"discogs"})"},
              {"tagsJson", R"(["music"])"},
              {"collection", "Records"},
              {"isArchived", 0},
              {"isFavorite", 1}};
}

using CreateTemplate = TemplateTest;

// With no arguments at all, every column takes its default. The row is compared as one text, so a
// column that is added, dropped or moved fails the test as well as a changed value. The clock
// stands still during the call, which is why both times equal clock.text().
TEST_F(CreateTemplate, StoresTheNewTemplateValuesAndAnswersItsSummary) {
  auto answer = app.invoke("create_template", Json::object());
  ASSERT_TRUE(answer) << answer.error();
  const std::string id = (*answer)["id"];
  auto row = stored(id);
  ASSERT_TRUE(row);
  EXPECT_EQ(records::encode_text(*row),
            R"({"id":")" + id +
                R"(","name":"Untitled Template","marketplace":"ebay","fields_json":"[]","default_settings_json":"{}",)"
                R"("description_template_html":"","ai_prompt":"Extract listing details.",)"
                R"("ai_schema_json":"{\"description\":\"string\",\"item_specifics\":{},\"title\":\"string\"}",)"
                R"("services_json":"[\"kerboai\",\"ebay\"]","field_sources_json":"{}","tags_json":"[]",)"
                R"("collection":"","is_archived":0,"is_favorite":0,"last_used_at":null,"created_at":")" +
                clock.text() + R"(","updated_at":")" + clock.text() + R"("})");
  // The summary leaves out the fields, default settings, description, prompt, schema and creation
  // time. Comparing the dumped text also fixes the order of its keys.
  EXPECT_EQ(answer->dump(), R"({"id":")" + id +
                                R"(","name":"Untitled Template","marketplace":"ebay","tags_json":"[]",)"
                                R"("collection":"","services_json":"[\"kerboai\",\"ebay\"]",)"
                                R"("field_sources_json":"{}","is_archived":0,"is_favorite":0,"last_used_at":null,)"
                                R"("updated_at":")" + clock.text() + R"("})");
  EXPECT_EQ(changed_events(), 1u);
}

// Only a null or absent name gets the default title. An empty name stays empty and outer spaces
// are kept, unlike on import, where a blank name is replaced.
TEST_F(CreateTemplate, KeepsAGivenNameExactly) {
  struct Case {
    Json args;
    std::string name;
  };
  const Case cases[] = {
      {Json{{"name", nullptr}}, "Untitled Template"},
      {Json{{"name", ""}}, ""},
      {Json{{"name", "  Vinyl  "}}, "  Vinyl  "},
  };
  for (const Case& c : cases) {
    auto answer = app.invoke("create_template", c.args);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ((*answer)["name"], c.name) << c.args.dump();
    EXPECT_EQ(stored((*answer)["id"].get<std::string>())->name, c.name);
  }
  // A wrong type doesn't fall back to the default: the call is refused with a message naming both
  // the argument and the command.
  auto wrong = app.invoke("create_template", Json{{"name", 5}});
  ASSERT_FALSE(wrong);
  EXPECT_TRUE(wrong.error().message.starts_with("invalid args `name` for command `create_template`")) << wrong.error();
}

// The row is written before the event goes out and isn't taken back when sending fails. The caller
// therefore sees the sender's error text although the template exists, and a retry would create a
// second one.
TEST_F(CreateTemplate, AFailedAnnouncementFailsTheCallButTheTemplateStays) {
  const std::string before = table_text();
  app.app().fail_emits("window closed");
  auto answer = app.invoke("create_template", Json{{"name", "Kept"}});
  // The failure stays switched on until it is cleared with nullopt.
  app.app().fail_emits(std::nullopt);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "window closed");
  EXPECT_NE(table_text(), before);
}

using ReadTemplates = TemplateTest;

TEST_F(ReadTemplates, ListIsByNameInByteOrderWithArchivedOnesAndGetAnswersTheWholeRow) {
  // Empties the table first, so that the list below holds exactly the three templates made here.
  exec("DELETE FROM templates");
  created_id("alpha");
  const std::string zeta = created_id("Zeta");
  const std::string beta = created_id("Beta");
  // An update writes the name along with the other columns, and edit_args would rename this
  // template to "Vinyl", so its own name is put back.
  Json archived = edit_args(zeta);
  archived["name"] = "Zeta";
  archived["isArchived"] = 1;
  ASSERT_TRUE(app.invoke("update_template", archived));

  auto list = app.invoke("list_templates", Json::object());
  ASSERT_TRUE(list) << list.error();
  std::vector<std::string> names;
  for (const Json& summary : *list) names.push_back(summary["name"]);
  // In byte order capitals come before small letters: "Z" is 0x5A and "a" is 0x61, so "Zeta"
  // precedes "alpha". An order that ignored case would put "alpha" first.
  EXPECT_EQ(names, (std::vector<std::string>{"Beta", "Zeta", "alpha"}));
  EXPECT_EQ((*list)[1]["is_archived"], 1);

  auto got = app.invoke("get_template", Json{{"id", beta}});
  ASSERT_TRUE(got) << got.error();
  // The answer must match the stored row in key order too, not only in its values.
  EXPECT_EQ(got->dump(), records::encode_text(*stored(beta)));

  auto missing = app.invoke("get_template", Json{{"id", "nope"}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Template not found. Refresh templates or select another one.");

  exec("DELETE FROM templates");
  auto empty = app.invoke("list_templates", Json::object());
  ASSERT_TRUE(empty) << empty.error();
  // No templates means an empty array, not null or an error.
  EXPECT_EQ(*empty, Json::array());
}

using UpdateTemplate = TemplateTest;

TEST_F(UpdateTemplate, ReplacesTheEditableColumnsAndLeavesPromptAndCreationAlone) {
  const std::string id = created_id("Old");
  const std::string created = clock.text();
  // Moves time on between creation and update; without this the two times would be equal and the
  // checks on created_at and updated_at couldn't tell them apart.
  clock.advance(std::chrono::seconds(5));
  Json args = edit_args(id);
  args["fieldsJson"] = "not json at all";  // stored as given
  // An update stores the number as it is, so 2 stays 2. Import is stricter and turns everything
  // but 1 into 0.
  args["isArchived"] = 2;
  // Outer spaces go, letters become small and the inner space becomes a hyphen, giving "ebay-us".
  // As that isn't plain "ebay", the saved services keep ebay in its sorted place after discogs.
  args["marketplace"] = "  EBay US ";
  auto answer = app.invoke("update_template", args);
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_TRUE(answer->is_null());

  auto row = stored(id);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->name, "Vinyl");
  EXPECT_EQ(row->marketplace, "ebay-us");
  EXPECT_EQ(row->fields_json, "not json at all");
  EXPECT_EQ(row->default_settings_json, R"({"price":"9.99"})");
  EXPECT_EQ(row->description_template_html, "<p>{{title}}</p>");
  EXPECT_EQ(row->ai_schema_json, R"({"title":"string"})");
  EXPECT_EQ(row->services_json, R"(["kerboai","discogs","ebay"])");
  EXPECT_EQ(row->field_sources_json, R"({"title":"discogs"})");
  EXPECT_EQ(row->tags_json, R"(["music"])");
  EXPECT_EQ(row->collection, "Records");
  EXPECT_EQ(row->is_archived, 2);
  EXPECT_EQ(row->is_favorite, 1);
  EXPECT_EQ(row->ai_prompt, "Extract listing details.");
  EXPECT_EQ(row->created_at, created);
  EXPECT_EQ(row->updated_at, clock.text());
  // One event from creating the template and one from updating it.
  EXPECT_EQ(changed_events(), 2u);
}

// Names are trimmed, blanks and values that aren't text are dropped, and duplicates are merged.
// Then kerboai goes first, ebay second for this marketplace, and the rest follow in byte order. In
// the first case " discogs " and "discogs" become one entry, "" and 5 and null vanish, and bestbuy
// sorts ahead of discogs. Case matters: "Discogs" and "discogs" both stay.
TEST_F(UpdateTemplate, NormalisesTheServicesList) {
  const std::string id = created_id();
  struct Case {
    std::string services;
    std::string stored;
  };
  const Case cases[] = {
      {R"([" discogs ","ebay","",5,"bestbuy","discogs",null])", R"(["kerboai","ebay","bestbuy","discogs"])"},
      {"[]", R"(["kerboai","ebay"])"},
      {R"(["Discogs","discogs"])", R"(["kerboai","ebay","Discogs","discogs"])"},
      {R"(["ebay","kerboai","wikidata"])", R"(["kerboai","ebay","wikidata"])"},
  };
  for (const Case& c : cases) {
    Json args = edit_args(id);
    args["servicesJson"] = c.services;
    auto answer = app.invoke("update_template", args);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(stored(id)->services_json, c.stored) << c.services;
  }
}

// Only an eBay template must list eBay first; every template lists it. The
// next start then finds every saved list in the form it keeps.
TEST_F(UpdateTemplate, StoresTheServicesInTheFormTheNextStartKeeps) {
  const std::string id = created_id();
  struct Case {
    std::string marketplace;
    std::string services;
    std::string stored;
  };
  // The marketplace is normalised before the order is chosen. " EBay US " becomes "ebay-us", so
  // ebay is sorted among the others and moves behind discogs even if the caller put it second.
  // "***" leaves nothing usable and falls back to "ebay", so ebay leads again. Etsy shows the byte
  // order: "Discogs", "ebay", "wikidata".
  const Case cases[] = {
      {"ebay", R"([" discogs ","bestbuy"])", R"(["kerboai","ebay","bestbuy","discogs"])"},
      {" EBay US ", R"(["kerboai","ebay","bestbuy","discogs"])", R"(["kerboai","bestbuy","discogs","ebay"])"},
      {"ebay-de", R"(["discogs"])", R"(["kerboai","discogs","ebay"])"},
      {"amazon", "[]", R"(["kerboai","ebay"])"},
      {"etsy", R"(["wikidata","Discogs","kerboai"])", R"(["kerboai","Discogs","ebay","wikidata"])"},
      {"***", R"(["wikidata","ebay"])", R"(["kerboai","ebay","wikidata"])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.marketplace + " " + c.services);
    Json args = edit_args(id);
    args["marketplace"] = c.marketplace;
    args["servicesJson"] = c.services;
    auto answer = app.invoke("update_template", args);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(stored(id)->services_json, c.stored);
    // Compares the whole table before and after the start-up pass. If update and start-up
    // disagreed on the form, the pass would rewrite the row and the texts would differ.
    const std::string saved = table_text();
    run_start_up_schema_pass();
    EXPECT_EQ(table_text(), saved);
  }
}

TEST_F(UpdateTemplate, RefusesAServicesListThatIsNotAJsonArrayAndWritesNothing) {
  const std::string id = created_id();
  struct Case {
    std::string services;
    std::string message_start;
  };
  // Text that parses but isn't an array gets a fixed sentence. Text that doesn't parse, such as an
  // empty string or an array without its closing bracket, gets a prefix followed by the parser's
  // own reason.
  const Case cases[] = {
      {"{}", "Template services_json must be a JSON array."},
      {R"("kerboai")", "Template services_json must be a JSON array."},
      {"", "Template services_json is invalid JSON: "},
      {R"(["kerboai")", "Template services_json is invalid JSON: "},
  };
  // Taken once before the loop and checked once after it, so a write or an event from any of the
  // refused calls is caught.
  const std::string before = table_text();
  const std::size_t events = changed_events();
  for (const Case& c : cases) {
    Json args = edit_args(id);
    args["servicesJson"] = c.services;
    auto answer = app.invoke("update_template", args);
    ASSERT_FALSE(answer) << c.services;
    EXPECT_TRUE(answer.error().message.starts_with(c.message_start)) << answer.error();
    // A full stop marks a complete message, compared exactly. The others are only the start, and
    // the answer must be longer than that start.
    if (c.message_start.ends_with('.')) {
      EXPECT_EQ(answer.error(), c.message_start);
    } else {
      EXPECT_GT(answer.error().message.size(), c.message_start.size()) << "the reader's words are missing";
    }
  }
  EXPECT_EQ(table_text(), before);
  EXPECT_EQ(changed_events(), events);
}

// Null and a missing key both count as true. An update of an unknown id is no error: it answers
// null, changes no row and still announces unless told not to. Deleting an unknown id, by
// contrast, fails.
TEST_F(UpdateTemplate, AnnouncesUnlessToldNotToEvenForAnUnknownId) {
  const std::string id = created_id();
  struct Case {
    std::string id;
    std::optional<Json> emit_changes;  // none: the key is left out
    bool announced;
  };
  const Case cases[] = {
      {id, Json(false), false},        {id, Json(true), true},
      {id, Json(nullptr), true},       {id, std::nullopt, true},
      {"no-such-template", std::nullopt, true}, {"no-such-template", Json(false), false},
  };
  for (const Case& c : cases) {
    // Read again on each pass, because the events of earlier cases add up.
    const std::size_t events = changed_events();
    Json args = edit_args(c.id);
    if (c.emit_changes) args["emitChanges"] = *c.emit_changes;
    const std::string before = table_text();
    auto answer = app.invoke("update_template", args);
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_TRUE(answer->is_null());
    EXPECT_EQ(changed_events(), events + (c.announced ? 1 : 0)) << args.dump();
    // Just the unknown ids must leave the table as it was; the known template takes the new
    // values.
    if (c.id != id) {
      EXPECT_EQ(table_text(), before);
    }
  }
}

TEST_F(UpdateTemplate, TheDispatchRefusesFlagsThatAreNotIntegersAndMissingArguments) {
  const std::string id = created_id();
  const std::string before = table_text();
  // Nothing is converted to an integer: true, 1.5 and the text "1" are each refused, though each
  // could be read as a number.
  for (const Json& flag : {Json(true), Json(1.5), Json("1")}) {
    Json args = edit_args(id);
    args["isFavorite"] = flag;
    auto answer = app.invoke("update_template", args);
    ASSERT_FALSE(answer) << flag.dump();
    EXPECT_TRUE(answer.error().message.starts_with("invalid args `isFavorite` for command `update_template`"))
        << answer.error();
  }
  Json args = edit_args(id);
  // A key that is absent is an error here, unlike emitChanges, which may be left out. The message
  // names the key twice, once as the argument and once in the reason.
  args.erase("collection");
  auto answer = app.invoke("update_template", args);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(),
            "invalid args `collection` for command `update_template`: command update_template missing required "
            "key collection");
  EXPECT_EQ(table_text(), before);
}

using DeleteTemplate = TemplateTest;

TEST_F(DeleteTemplate, RefusesATemplateInUseOrUnknownAndDeletesAnUnusedOne) {
  const std::string one = created_id("One");
  const std::string three = created_id("Three");
  const std::string unused = created_id("Unused");
  // One listing for the first template and three for the second, to cover both the singular and
  // the plural message.
  add_listing("L1", one);
  for (const char* listing : {"L2", "L3", "L4"}) add_listing(listing, three);
  exec("UPDATE listings SET status = 'published' WHERE id = 'L4'");  // every status counts

  struct Case {
    std::string id;
    std::string message;
  };
  const Case refused[] = {
      {one, "Template is in use by 1 listing."},
      {three, "Template is in use by 3 listings."},
      {"no-such-template", "Template not found."},
  };
  // Events and table text are taken after the setup, so they show that the three refusals neither
  // announce nor change anything.
  const std::size_t events = changed_events();
  const std::string before = table_text();
  for (const Case& c : refused) {
    auto answer = app.invoke("delete_template", Json{{"id", c.id}});
    ASSERT_FALSE(answer) << c.id;
    EXPECT_EQ(answer.error(), c.message);
  }
  EXPECT_EQ(table_text(), before);
  EXPECT_EQ(changed_events(), events);

  auto deleted = app.invoke("delete_template", Json{{"id", unused}});
  ASSERT_TRUE(deleted) << deleted.error();
  EXPECT_TRUE(deleted->is_null());
  EXPECT_FALSE(stored(unused));
  EXPECT_EQ(changed_events(), events + 1);

  // A template that is already gone gets the same answer as an id that never existed, so deleting
  // twice is an error and not a quiet success.
  auto again = app.invoke("delete_template", Json{{"id", unused}});
  ASSERT_FALSE(again);
  EXPECT_EQ(again.error(), "Template not found.");
}

}  // namespace
}  // namespace kerbonix::templates
