// A new listing's first values, read from its template's JSON columns.

#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "listings/template_defaults.hpp"
#include "records/encode.hpp"
#include "records/text_helpers.hpp"

namespace kerbonix::listings {
namespace {

// Parses template settings, field lists and field sources given as JSON text and checks the
// starting values that come out of them. Each test walks a table of inputs, and the failing input
// is printed with the check. Bad JSON or a value of the wrong kind is no error here: it yields the
// fallback for that value.
TEST(TemplateListingDefaults, TakenWhenOfTheRightKindElseTheFallbacks) {
  struct Case {
    const char* settings;
    double price;
    const char* condition;
    std::optional<std::string> category_id;
  };
  // Each value is judged on its own. A whole number is accepted as a price, but the text "12" is
  // not. An empty string is still text, so it replaces the condition "Used" and gives a category
  // id that is present but empty, unlike a missing one.
  const Case cases[] = {
      {"not json", 0.0, "Used", std::nullopt},
      {"[1,2]", 0.0, "Used", std::nullopt},
      {R"({"price": 12})", 12.0, "Used", std::nullopt},
      {R"({"price": "12"})", 0.0, "Used", std::nullopt},
      {R"({"price": -3.5, "condition": ""})", -3.5, "", std::nullopt},
      {R"({"condition": 3, "category_id": ""})", 0.0, "Used", ""},
      {R"({"category_id": 267})", 0.0, "Used", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto d = parse_template_listing_defaults(c.settings);
    EXPECT_EQ(d.price, c.price) << c.settings;
    EXPECT_EQ(d.condition, c.condition) << c.settings;
    EXPECT_EQ(d.category_id, c.category_id) << c.settings;
  }
}

TEST(TemplateTextDefaults, TitleAndItemSpecifics) {
  struct Case {
    const char* settings;
    const char* fields;
    const char* sources;
    const char* title;
    const char* item_specifics;
  };
  // A repeated key keeps its last default, so "S" then "L" gives "L", and entries without a text
  // key are skipped. A template steps in only when the stored value is blank and the mode is
  // exactly "template"; "ai" and "Template" leave it empty. Blankness is tested on trimmed text,
  // but the chosen text keeps its spaces, as in " Lot " and " T ".
  const Case cases[] = {
      {"{}", "[]", "{}", "", "{}"},
      {"{}", "not json", "{}", "", "{}"},
      {"{}", R"({"key":"Size"})", "{}", "", "{}"},
      {"{}", R"([{"key":"Size"},{"key":"Brand"}])", "{}", "", R"({"Brand":"","Size":""})"},
      {"{}", R"([{"key":"Size","default_value":"S"},{"key":"Size","default_value":"L"}])", "{}", "", R"({"Size":"L"})"},
      {"{}", R"([{"key":7},{"default_value":"x"}])", "{}", "", "{}"},
      {"{}", R"([{"key":"Artist","default_value":"  "}])", R"({"item:Artist":{"mode":"template","template":"{artist}"}})",
       "", R"({"Artist":"{artist}"})"},
      {"{}", R"([{"key":"Artist"}])", R"({"item:Artist":{"mode":"ai","template":"{artist}"}})", "", R"({"Artist":""})"},
      {R"({"title":" Lot "})", "[]", R"({"title":{"mode":"template","template":"T"}})", " Lot ", "{}"},
      {R"({"title":"   "})", "[]", R"({"title":{"mode":"template","template":" T "}})", " T ", "{}"},
      {R"({"title":"   "})", "[]", R"({"title":{"mode":"Template","template":"T"}})", "", "{}"},
      {R"({"title":"   "})", "[]", R"({"title":{"mode":"template","template":"  "}})", "", "{}"},
  };
  for (const auto& c : cases) {
    const auto d = build_template_title_and_item_specifics(c.settings, c.fields, c.sources);
    EXPECT_EQ(d.title, c.title) << c.settings << " " << c.fields << " " << c.sources;
    // Compared as text, where the keys come out sorted: "Brand" stands before "Size" although the
    // fields list "Size" first.
    EXPECT_EQ(records::json_text(d.item_specifics), c.item_specifics) << c.fields << " " << c.sources;
  }
}

TEST(TemplateTextDefaults, NonBlankTrimmedText) {
  EXPECT_EQ(records::trim_optional_text("   "), std::nullopt);
  // Only the ends are trimmed; the space inside stays.
  EXPECT_EQ(records::trim_optional_text(" a b "), "a b");
}

}  // namespace
}  // namespace kerbonix::listings
