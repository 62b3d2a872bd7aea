// Template files: export to a file, import from one.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/special_files.hpp"
#include "templates/template_files.hpp"
#include "templates/template_fixture.hpp"

namespace kerbonix::templates {
namespace {

using kerbonix::testing::TemplateTest;

// Adds the two steps these tests share: making a template whose columns are all filled, and
// passing a text through a real file into import_template. The second returns the command's answer
// untouched, so the refusal tests can use it as well.
class TemplateFiles : public TemplateTest {
 protected:
  // A template with every column set, some texts needing escapes.
  std::string rich_template() {
    // Creation only takes a name; the update then fills the other columns. It can't set the
    // prompt, which stays at its default.
    const std::string id = created_id("Vinyl \"LP\"");
    Json args{{"id", id},
              {"name", "Vinyl \"LP\"\tÉdition"},
              {"marketplace", "ebay-de"},
              {"fieldsJson", R"([{"key":"artist","label":"Artist","type":"text","placeholder":"Can"}])"},
              {"defaultSettingsJson", R"({"price":"9.99"})"},
              {"descriptionTemplateHtml", "<p>\\ line\nnext\u0001</p>"},
              {"aiSchemaJson", R"({"item_specifics":{"artist":"string"},"title":"string"})"},
              {"servicesJson", R"(["discogs"])"},
              {"fieldSourcesJson", R"({"description":"kerboai"})"},
              {"tagsJson", R"(["music","räre"])"},
              {"collection", "Shelf 3"},
              {"isArchived", 1},
              {"isFavorite", 1}};
    // EXPECT and not ASSERT, because ASSERT returns without a value and so can't be used in a
    // function that returns a string.
    auto updated = app.invoke("update_template", args);
    EXPECT_TRUE(updated) << (updated ? "" : updated.error().message);
    return id;
  }

  Result<Json> import_text(std::string_view text) {
    // Each call replaces the same file, so the tests can loop over many texts without their files
    // piling up.
    const auto path = file("in.json");
    write_file(path, text);
    return app.invoke("import_template", Json{{"path", path.string()}});
  }
};

TEST_F(TemplateFiles, ExportWritesTheTaggedDocumentInItsFileLayout) {
  const std::string id = rich_template();
  const auto path = file("out.kerbonix-template.json");
  const std::size_t events = changed_events();
  auto answer = app.invoke("export_template", Json{{"id", id}, {"path", path.string()}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_TRUE(answer->is_null());
  // Exporting changes no template, so it announces nothing.
  EXPECT_EQ(changed_events(), events);
  // The whole file is compared byte for byte: two-space indent, fixed key order and no line break
  // after the last brace. The columns that hold JSON are written as strings with their quotes
  // escaped, not as nested values, so that import gets back exactly the stored text. The id, the
  // prompt and the template's own times aren't in the file. The given services list of just
  // discogs appears as kerboai, discogs, ebay, the order saved for "ebay-de".
  EXPECT_EQ(read_file(path), std::string("{\n"
                                         "  \"format\": \"kerbonix-template@1\",\n"
                                         "  \"app_version\": \"") +
                                 KERBONIX_VERSION + "\",\n  \"exported_at\": \"" + clock.text() +
                                 "\",\n"
                                 "  \"template\": {\n"
                                 "    \"name\": \"Vinyl \\\"LP\\\"\\tÉdition\",\n"
                                 "    \"marketplace\": \"ebay-de\",\n"
                                 "    \"fields_json\": \"[{\\\"key\\\":\\\"artist\\\",\\\"label\\\":\\\"Artist\\\","
                                 "\\\"type\\\":\\\"text\\\",\\\"placeholder\\\":\\\"Can\\\"}]\",\n"
                                 "    \"default_settings_json\": \"{\\\"price\\\":\\\"9.99\\\"}\",\n"
                                 "    \"description_template_html\": \"<p>\\\\ line\\nnext\\u0001</p>\",\n"
                                 "    \"ai_schema_json\": \"{\\\"item_specifics\\\":{\\\"artist\\\":\\\"string\\\"},"
                                 "\\\"title\\\":\\\"string\\\"}\",\n"
                                 "    \"services_json\": \"[\\\"kerboai\\\",\\\"discogs\\\",\\\"ebay\\\"]\",\n"
                                 "    \"field_sources_json\": \"{\\\"description\\\":\\\"kerboai\\\"}\",\n"
                                 "    \"tags_json\": \"[\\\"music\\\",\\\"räre\\\"]\",\n"
                                 "    \"collection\": \"Shelf 3\",\n"
                                 "    \"is_archived\": 1,\n"
                                 "    \"is_favorite\": 1\n"
                                 "  }\n"
                                 "}");
}

TEST_F(TemplateFiles, AnExportedTemplateImportsBackAsANewEqualTemplate) {
  const std::string id = rich_template();
  // Sets two columns that an export doesn't carry. If they kept their defaults, the checks on the
  // copy couldn't tell a reset from a value that came through the file.
  exec("UPDATE templates SET ai_prompt = 'Custom prompt', last_used_at = '2026-01-01T00:00:00+00:00' WHERE id = '" +
       id + "'");
  const auto path = file("round.json");
  ASSERT_TRUE(app.invoke("export_template", Json{{"id", id}, {"path", path.string()}}));
  // Sets the time of the import apart from that of the original, so the copy's creation and update
  // times show that they are its own.
  clock.advance(std::chrono::minutes(1));
  const std::size_t events = changed_events();

  auto answer = app.invoke("import_template", Json{{"path", path.string()}});
  ASSERT_TRUE(answer) << answer.error();
  const std::string new_id = (*answer)["id"];
  EXPECT_NE(new_id, id);
  EXPECT_EQ(changed_events(), events + 1);

  auto original = stored(id);
  auto copy = stored(new_id);
  ASSERT_TRUE(original && copy);
  EXPECT_EQ(copy->name, original->name);
  EXPECT_EQ(copy->marketplace, original->marketplace);
  EXPECT_EQ(copy->fields_json, original->fields_json);
  EXPECT_EQ(copy->default_settings_json, original->default_settings_json);
  EXPECT_EQ(copy->description_template_html, original->description_template_html);
  EXPECT_EQ(copy->ai_schema_json, original->ai_schema_json);
  EXPECT_EQ(copy->services_json, original->services_json);
  EXPECT_EQ(copy->field_sources_json, original->field_sources_json);
  EXPECT_EQ(copy->tags_json, original->tags_json);
  EXPECT_EQ(copy->collection, original->collection);
  EXPECT_EQ(copy->is_archived, 1);
  EXPECT_EQ(copy->is_favorite, 1);
  // The custom prompt and the last use stay with the original; the copy starts with the default
  // prompt and counts as never used.
  EXPECT_EQ(copy->ai_prompt, "Extract listing details.");
  EXPECT_EQ(copy->last_used_at, std::nullopt);
  EXPECT_EQ(copy->created_at, clock.text());
  EXPECT_EQ(copy->updated_at, clock.text());
  // Import answers with the same summary that the list gives for the new template, down to the
  // order of its keys.
  auto summary = app.invoke("list_templates", Json::object());
  ASSERT_TRUE(summary);
  for (const Json& s : *summary) {
    if (s["id"] == new_id) {
      EXPECT_EQ(s.dump(), answer->dump());
    }
  }
}

// An unknown id is refused before a file appears at the path, and a missing folder is an error,
// not something export creates on the way.
TEST_F(TemplateFiles, ExportFailuresWriteNoFile) {
  const std::string id = created_id();
  auto unknown = app.invoke("export_template", Json{{"id", "nope"}, {"path", file("a.json").string()}});
  ASSERT_FALSE(unknown);
  EXPECT_EQ(unknown.error(), "Template not found. Refresh templates or select another one.");
  EXPECT_FALSE(std::filesystem::exists(file("a.json")));

  auto no_folder =
      app.invoke("export_template", Json{{"id", id}, {"path", (file("missing") / "a.json").string()}});
  ASSERT_FALSE(no_folder);
  EXPECT_EQ(no_folder.error(), "Failed to write template export: No such file or directory");
  EXPECT_FALSE(std::filesystem::exists(file("missing")));

  // An existing file is replaced whole, never appended to or left partly old.
  write_file(file("b.json"), std::string(10000, 'x'));
  // The old content is far longer than an export, so if the file weren't cut, its x characters
  // would remain after the last brace and the check on the ending would fail.
  ASSERT_TRUE(app.invoke("export_template", Json{{"id", id}, {"path", file("b.json").string()}}));
  EXPECT_TRUE(read_file(file("b.json")).ends_with("\n  }\n}"));
}

TEST_F(TemplateFiles, ImportFillsInWhatTheFileLeavesOut) {
  const std::string fields = R"("fields_json":"[]","ai_schema_json":"{}")";
  struct Case {
    std::string text;
    std::string name;
    std::string marketplace;
    std::string services;
    std::int64_t archived;
    // These three have defaults because most cases leave them out; a case names them only to show
    // that given values are kept.
    std::string default_settings = "{}";
    std::string field_sources = "{}";
    std::string tags = "[]";
  };
  // A blank name becomes "Imported Template", but " Kept " keeps its spaces, while the marketplace
  // is normalised as in an update. Only 1 counts as archived: 2 and -1 both become 0. Blank or
  // null JSON texts get the default for their column. A prompt in the file is ignored. In the
  // array form the order is that of the exported keys, so "5" is the fields text, "[]" the schema,
  // the three nulls are services, sources and tags, and the last two numbers are archived and
  // favorite.
  const Case cases[] = {
      {"{" + fields + "}", "Imported Template", "ebay", R"(["kerboai","ebay"])", 0},
      {R"({"template":{)" + fields + R"(,"name":"  "}})", "Imported Template", "ebay", R"(["kerboai","ebay"])", 0},
      {"{" + fields + R"(,"name":" Kept ","marketplace":" EBay US ","is_archived":1})", " Kept ", "ebay-us",
       R"(["kerboai","ebay"])", 1},
      {"{" + fields + R"(,"is_archived":2,"services_json":"[\"discogs\"]"})", "Imported Template", "ebay",
       R"(["kerboai","ebay","discogs"])", 0},
      {"{" + fields + R"(,"is_archived":-1,"marketplace":"***","services_json":" "})", "Imported Template", "ebay",
       R"(["kerboai","ebay"])", 0},
      {"{" + fields +
           R"(,"default_settings_json":"","field_sources_json":" ","tags_json":null,"id":"x","ai_prompt":"p"})",
       "Imported Template", "ebay", R"(["kerboai","ebay"])", 0},
      {"{" + fields + R"(,"default_settings_json":"[1]","field_sources_json":"{\"a\":1}","tags_json":"[\"t\"]"})",
       "Imported Template", "ebay", R"(["kerboai","ebay"])", 0, "[1]", R"({"a":1})", R"(["t"])"},
      // The array form: the twelve members by position.
      {R"(["Arr","EBAY","5","{}","<b>",  "[]",null,null,null,"c",1,0])", "Arr", "ebay", R"(["kerboai","ebay"])", 1},
  };
  for (const Case& c : cases) {
    auto answer = import_text(c.text);
    ASSERT_TRUE(answer) << c.text << ": " << answer.error();
    auto row = stored((*answer)["id"].get<std::string>());
    ASSERT_TRUE(row);
    EXPECT_EQ(row->name, c.name) << c.text;
    EXPECT_EQ(row->marketplace, c.marketplace) << c.text;
    EXPECT_EQ(row->services_json, c.services) << c.text;
    EXPECT_EQ(row->is_archived, c.archived) << c.text;
    EXPECT_EQ(row->default_settings_json, c.default_settings) << c.text;
    EXPECT_EQ(row->field_sources_json, c.field_sources) << c.text;
    EXPECT_EQ(row->tags_json, c.tags) << c.text;
    EXPECT_EQ(row->ai_prompt, "Extract listing details.");
  }
  // Any JSON passes the syntax check and is stored as written.
  auto five = import_text(R"({"fields_json":"5","ai_schema_json":" {\"t\" : 1} "})");
  ASSERT_TRUE(five) << five.error();
  EXPECT_EQ(stored((*five)["id"].get<std::string>())->fields_json, "5");
  EXPECT_EQ(stored((*five)["id"].get<std::string>())->ai_schema_json, R"( {"t" : 1} )");
}

TEST_F(TemplateFiles, ImportedServicesAreInTheFormTheNextStartKeeps) {
  struct Case {
    std::string marketplace;
    std::string services;
    std::string stored;
  };
  // The same rule as for an update, reached through a file. "EBay US" becomes "ebay-us", so ebay
  // moves from second place to its sorted one, last after discogs. " wikidata " is trimmed, and
  // "Discogs" sorts before "ebay" because capitals come first.
  const Case cases[] = {
      {"ebay", R"(["bestbuy","discogs"])", R"(["kerboai","ebay","bestbuy","discogs"])"},
      {"EBay US", R"(["kerboai","ebay","bestbuy","discogs"])", R"(["kerboai","bestbuy","discogs","ebay"])"},
      {"amazon", R"([" wikidata ","Discogs"])", R"(["kerboai","Discogs","ebay","wikidata"])"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.marketplace + " " + c.services);
    // The services list is itself a string inside the document. Building the text with dump
    // escapes its inner quotes, which would be easy to get wrong by hand.
    const Json payload{{"fields_json", "[]"},
                       {"ai_schema_json", "{}"},
                       {"marketplace", c.marketplace},
                       {"services_json", c.services}};
    auto answer = import_text(payload.dump());
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ(stored((*answer)["id"].get<std::string>())->services_json, c.stored);
    const std::string saved = table_text();
    // The pass must find nothing to change in the imported row, so the table text has to be the
    // same afterwards.
    run_start_up_schema_pass();
    EXPECT_EQ(table_text(), saved);
  }
}

TEST_F(TemplateFiles, ABareTemplateImportsLikeAWrappedOne) {
  const std::string payload =
      R"({"name":"Same","fields_json":"[]","ai_schema_json":"{}","tags_json":"[\"a\"]","collection":"c"})";
  auto bare = import_text(payload);
  // The wrapper holds an app version and no export time, and the template is still accepted.
  auto wrapped = import_text(R"({"format":"kerbonix-template@1","app_version":"0.0.1","template":)" + payload + "}");
  ASSERT_TRUE(bare && wrapped);
  auto a = stored((*bare)["id"].get<std::string>());
  auto b = stored((*wrapped)["id"].get<std::string>());
  ASSERT_TRUE(a && b);
  // Both imports run at the same clock time, so the id is all that sets the two rows apart. Once
  // it is made equal, every column can be compared as one text.
  a->id = b->id;
  EXPECT_EQ(records::encode_text(*a), records::encode_text(*b));
}

TEST_F(TemplateFiles, AFileThatCantBeUsedIsRefusedWithItsReasonAndWritesNothing) {
  struct Case {
    std::string label;
    std::string text;
    std::string message;  // exact, or the start when it ends with ": "
  };
  const std::string ok = R"("fields_json":"[]","ai_schema_json":"{}")";
  // The cases follow the order of the checks: the file must be UTF-8, the text a single JSON
  // document, the members of the right type, the two required texts present and not blank, and at
  // last each JSON text valid in itself. A foreign document passes the first three steps because
  // its unknown keys and format tag aren't refused; it fails for want of fields_json. Numbers must
  // be written as integers, so 1.0 is refused, and 18446744073709551615 is past the largest signed
  // 64-bit value. An array must have exactly twelve members.
  const Case cases[] = {
      {"not JSON", "name: Vinyl", "Invalid template JSON: "},
      {"empty file", "", "Invalid template JSON: "},
      {"byte-order mark", "\xEF\xBB\xBF{" + ok + "}", "Invalid template JSON: "},
      {"two documents", "{" + ok + "} {}", "Invalid template JSON: "},
      {"not UTF-8", "{\"name\":\"\xFF\"," + ok + "}", "Failed to read template file: "},
      {"template is null", R"({"template":null})", "Invalid template payload: "},
      {"template is text", R"({"template":"x"})", "Invalid template payload: "},
      {"document is a number", "5", "Invalid template payload: "},
      {"fields as an array value", R"({"fields_json":[],"ai_schema_json":"{}"})", "Invalid template payload: "},
      {"archived as a boolean", "{" + ok + R"(,"is_archived":true})", "Invalid template payload: "},
      {"archived as a fraction", "{" + ok + R"(,"is_archived":1.0})", "Invalid template payload: "},
      {"favorite past 64 bits", "{" + ok + R"(,"is_favorite":18446744073709551615})", "Invalid template payload: "},
      {"array of eleven", "[null,null,null,null,null,null,null,null,null,null,null]", "Invalid template payload: "},
      {"array of thirteen", "[null,null,null,null,null,null,null,null,null,null,null,null,null]",
       "Invalid template payload: "},
      {"a foreign document", R"({"format":"other-app@2","items":[{"title":"x"}]})",
       "Template export is missing fields_json."},
      {"blank fields", R"({"fields_json":"  ","ai_schema_json":"{}"})", "Template export is missing fields_json."},
      {"no schema", R"({"fields_json":"[]"})", "Template export is missing ai_schema_json."},
      {"fields not JSON", R"({"fields_json":"[","ai_schema_json":"{}"})", "Template fields_json is invalid JSON: "},
      {"schema not JSON", R"({"fields_json":"[]","ai_schema_json":"{x}"})",
       "Template ai_schema_json is invalid JSON: "},
      {"settings not JSON", "{" + ok + R"(,"default_settings_json":"{"})",
       "Template default_settings_json is invalid JSON: "},
      {"services not JSON", "{" + ok + R"(,"services_json":"[\"a\""})", "Template services_json is invalid JSON: "},
      {"services an object", "{" + ok + R"(,"services_json":"{}"})", "Template services_json must be a JSON array."},
      {"sources not JSON", "{" + ok + R"(,"field_sources_json":"nope"})",
       "Template field_sources_json is invalid JSON: "},
      {"tags not JSON", "{" + ok + R"(,"tags_json":"[,]"})", "Template tags_json is invalid JSON: "},
  };
  // One snapshot covers all the refusals, including the missing file and the folder after the
  // loop: none of them may leave a row or send an event.
  const std::string before = table_text();
  const std::size_t events = changed_events();
  for (const Case& c : cases) {
    auto answer = import_text(c.text);
    ASSERT_FALSE(answer) << c.label;
    // A message ending in a colon and a space is only a start; the reason after it comes from the
    // parser or the reader, so the test asks that there is one without fixing its words.
    if (c.message.ends_with(": ")) {
      EXPECT_TRUE(answer.error().message.starts_with(c.message)) << c.label << ": " << answer.error();
      EXPECT_GT(answer.error().message.size(), c.message.size()) << c.label << ": the reason is missing";
    } else {
      EXPECT_EQ(answer.error(), c.message) << c.label;
    }
  }
  auto missing = app.invoke("import_template", Json{{"path", file("nope.json").string()}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), "Failed to read template file: No such file or directory");
  // A folder can be opened on some systems and fail only when read, so just the start of the
  // message is checked.
  auto folder = app.invoke("import_template", Json{{"path", app.root().string()}});
  ASSERT_FALSE(folder);
  EXPECT_TRUE(folder.error().message.starts_with("Failed to read template file: ")) << folder.error();

  EXPECT_EQ(table_text(), before);
  EXPECT_EQ(changed_events(), events);
}

TEST_F(TemplateFiles, APipeADeviceOrAnOversizedFileIsRefusedWithoutBeingRead) {
  // Nobody writes to this pipe, so an import that opened it in the usual blocking way would wait
  // for ever and hang the test.
  testing::make_fifo(file("pipe.json"));
  // A good template padded past the limit with white space JSON allows.
  write_file(file("large.json"), R"({"fields_json":"[]","ai_schema_json":"{}"})" +
                                     std::string(kMaxTemplateFileBytes, ' '));
  struct Case {
    std::filesystem::path path;
    std::string says;
  };
  // Without its padding the large file would import, so its size is the one reason left to refuse
  // it. Each message starts with the path, so the user can tell which file was meant.
  const Case cases[] = {
      {file("pipe.json"), "is a named pipe, not a regular file"},
      {testing::kEndlessDevice, "is a device, not a regular file"},
      {file("large.json"), "is larger than 4 MB, the limit for template files"},
  };
  const std::string before = table_text();
  for (const Case& c : cases) {
    auto answer = app.invoke("import_template", Json{{"path", c.path.string()}});
    ASSERT_FALSE(answer) << c.path;
    EXPECT_TRUE(answer.error().message.starts_with("Failed to read template file: " + c.path.string() + " " + c.says))
        << answer.error();
  }
  EXPECT_EQ(table_text(), before);
}

// An export whose path names a pipe must answer at once: with a reader it
// would pour the template into whoever listens, without one the open waits
// for ever.
TEST_F(TemplateFiles, ExportToAPipeADeviceOrAFolderIsRefusedUntouched) {
  const std::string id = created_id();
  testing::make_fifo(file("lonely.json"));
  testing::make_fifo(file("heard.json"));
  // A non-blocking open of the reading end succeeds without a writer. This gives one pipe somebody
  // listens to and leaves the other without a reader, the two situations an export could meet.
  const int reader = ::open(file("heard.json").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  std::filesystem::create_directory(file("folder.json"));
  struct Case {
    std::filesystem::path path;
    std::string kind;
  };
  // /dev/null would accept the write and lose it, so the export would seem to succeed with no file
  // to show for it. It is refused like the others.
  const Case cases[] = {
      {file("lonely.json"), "a named pipe"},
      {file("heard.json"), "a named pipe"},
      {"/dev/null", "a device"},
      {file("folder.json"), "a folder"},
  };
  for (const Case& c : cases) {
    auto answer = app.invoke("export_template", Json{{"id", id}, {"path", c.path.string()}});
    ASSERT_FALSE(answer) << c.path;
    EXPECT_EQ(answer.error(), "Failed to write template export: " + c.path.string() + " is " + c.kind +
                                  ", not a regular file, so Kerbonix did not write to it; template exports are "
                                  "written to regular files only. Choose another file name.");
  }
  char byte = 0;
  // With no writer, read returns 0; with a writer that has sent nothing, it returns -1. Only a
  // byte that really arrived gives 1, so both other results pass.
  EXPECT_LE(::read(reader, &byte, 1), 0) << "the listening reader was sent the export";
  ::close(reader);
}

// Fixes the full wording, where the table of refused files checks only how such messages start.
// The text names the type that was found and then the one expected.
TEST_F(TemplateFiles, PayloadErrorsNameWhatWasWrong) {
  struct Case {
    std::string text;
    std::string message;
  };
  // The document with just is_archived also lacks fields_json, yet the type error is the one
  // reported, because types are checked before required members. In the short array the null
  // itself is accepted as a missing name; the error is that the list ends after one member. In the
  // long one, twelve nulls pass and the thirteenth is one too many.
  const Case cases[] = {
      {R"({"template":null})", "Invalid template payload: invalid type: null, expected struct TemplateImportPayload"},
      {R"({"fields_json":[],"ai_schema_json":"{}"})", "Invalid template payload: invalid type: sequence, expected a string"},
      {R"({"is_archived":true})", "Invalid template payload: invalid type: boolean `true`, expected i64"},
      {"[null]", "Invalid template payload: invalid length 1, expected struct TemplateImportPayload with 12 elements"},
      {"[null,null,null,null,null,null,null,null,null,null,null,null,null]",
       "Invalid template payload: invalid length 13, expected fewer elements in array"},
  };
  for (const Case& c : cases) {
    auto answer = import_text(c.text);
    ASSERT_FALSE(answer) << c.text;
    EXPECT_EQ(answer.error(), c.message);
  }
}

}  // namespace
}  // namespace kerbonix::templates
