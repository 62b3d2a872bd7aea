// KerboAI's title backed by the listing's other fields.

#include "auto_fill/inputs/text_corroboration.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kerbonix::auto_fill::inputs {
namespace {

using auto_fill::model::AutoFillPlanSnapshotCandidate;

AutoFillPlanSnapshotCandidate corroboration_candidate(std::string value, std::string source) {
  AutoFillPlanSnapshotCandidate c;
  c.value = std::move(value);
  c.source = std::move(source);
  return c;
}

// Values reach the builder in the order given here, so the order of candidates within a row is
// part of the input.
AutoFillFieldRow row(std::string path, std::vector<AutoFillPlanSnapshotCandidate> candidates) {
  AutoFillFieldRow r;
  r.field_path = std::move(path);
  r.candidates = std::move(candidates);
  return r;
}

// An album whose artist two sources back.
std::vector<AutoFillFieldRow> album(std::string title = "Abbey Road The Beatles LP") {
  // Tests edit this result by position: rows[0] is the title, rows[1] the artist and rows[2] the
  // description. Reordering the rows would silently change what those cases check. The title
  // contains the artist's name, which is what ties the two rows together.
  return {row("title", {corroboration_candidate(std::move(title), "kerboai")}),
          row("item_specifics.Artist", {corroboration_candidate("The Beatles", "kerboai"), corroboration_candidate("The Beatles", "discogs")}),
          row("description", {corroboration_candidate("  A classic. ", "kerboai")})};
}

TEST(FirstKerboAiValue, TheFirstNonBlankKerboAiValueTrimmed) {
  EXPECT_EQ(first_kerboai_value(std::vector{corroboration_candidate("x", "discogs"), corroboration_candidate("  ", "KerboAI"),
                                            corroboration_candidate(" Lamp ", "kerboai"), corroboration_candidate("Other", "kerboai")}),
            "Lamp");
  EXPECT_EQ(first_kerboai_value(std::vector{corroboration_candidate("x", "discogs")}), std::nullopt);
}

// The 2 counts the sources behind "The Beatles", kerboai and discogs. Title and description have
// one source each, so both entries carry support borrowed from the artist row. The text stored
// beside it is the KerboAI value in compact form: "  A classic. " becomes "aclassic".
TEST(TextFieldCorroboration, AnIdentifyingFieldInTheTitleLendsItsSupport) {
  const TextFieldCorroboration map = build_text_field_corroboration(album());
  EXPECT_EQ(map, (TextFieldCorroboration{{"title", {"abbeyroadthebeatleslp", 2}},
                                         {"description", {"aclassic", 2}}}));
  // The lookup trims and lower-cases the path and returns a pointer into the map itself, so the
  // map must outlive the result.
  EXPECT_EQ(find_text_field_corroboration(map, " Title "), &map.at("title"));
  // The artist row lends support but gets no entry of its own, so asking for it gives null.
  EXPECT_EQ(find_text_field_corroboration(map, "item_specifics.Artist"), nullptr);
}

TEST(TextFieldCorroboration, EachConditionThatFailsGivesNothing) {
  struct Case {
    const char* name;
    std::vector<AutoFillFieldRow> rows;
    std::vector<std::string> keys;  // of the map
  };
  // Rivals join the artist row, where "The Beatles" has two sources. Three sources for "Beatles
  // Tribute" outvote it and leave the map empty, while two only draw level and the artist still
  // counts.
  auto with_rival = [](std::vector<AutoFillPlanSnapshotCandidate> rivals) {
    auto rows = album();
    for (auto& c : rivals) rows[1].candidates.push_back(std::move(c));
    return rows;
  };
  const std::vector<Case> cases = {
      {"no title row", {album()[1]}, {}},
      {"no KerboAI title", {row("title", {corroboration_candidate("Abbey Road", "discogs")}), album()[1]}, {}},
      {"a rival with more sources",
       with_rival({corroboration_candidate("Beatles Tribute", "ebay"), corroboration_candidate("Beatles Tribute", "bestbuy"),
                   corroboration_candidate("Beatles Tribute", "wikidata")}),
       {}},
      {"a rival with as many sources",
       with_rival({corroboration_candidate("Beatles Tribute", "ebay"), corroboration_candidate("Beatles Tribute", "bestbuy")}),
       {"description", "title"}},
      {"a code no field explains", album("Abbey Road The Beatles CDP7464422"), {}},
      {"a code a field's words spell",
       [] {
         // The catalog number compacts to "cdp7464422", the same text as the title's code, so the
         // code is accounted for and the artist's support stands.
         auto rows = album("Abbey Road The Beatles CDP7464422");
         rows.push_back(row("item_specifics.Catalog Number", {corroboration_candidate("CDP 7 46442 2", "kerboai")}));
         return rows;
       }(),
       {"description", "title"}},
      {"only descriptive fields",
       {row("title", {corroboration_candidate("Red Lamp", "kerboai")}), row("item_specifics.Color", {corroboration_candidate("Red", "kerboai")})},
       {}},
      {"no KerboAI description", [] {
         // With only a discogs description there is no KerboAI text to support, so that entry
         // drops out without affecting the title's.
         auto rows = album();
         rows[2].candidates = {corroboration_candidate("A classic", "discogs")};
         return rows;
       }(),
       {"title"}},
      {"an item-specific title row is the title row",
       [] {
         auto rows = album();
         // Only the path changes. The resulting entry is still keyed "title", not by the
         // item-specific path.
         rows[0].field_path = "item_specifics.Title";
         return rows;
       }(),
       {"description", "title"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> keys;
    // Keys are compared in the map's iteration order, so an expected list must name "description"
    // before "title".
    for (const auto& [key, _] : build_text_field_corroboration(c.rows)) keys.push_back(key);
    EXPECT_EQ(keys, c.keys) << c.name;
  }
}

TEST(TextFieldCorroboration, TheTitleLengthLimitIsEightyCharacters) {
  // "The Beatles " is 12 characters; pad with a word to the limit.
  const std::string at_limit = "The Beatles " + std::string(68, 'x');
  ASSERT_EQ(at_limit.size(), 80u);
  EXPECT_EQ(build_text_field_corroboration(album(at_limit)).count("title"), 1u);
  // One more character makes 81. The whole map is empty, so a title over the limit costs the
  // description its entry too.
  EXPECT_TRUE(build_text_field_corroboration(album(at_limit + "x")).empty());
  // Characters, not bytes: 80 accented letters are 160 bytes.
  std::string accented = "The Beatles ";
  // Each round adds one character of two bytes, giving 12 + 68 = 80 characters in 12 + 136 = 148
  // bytes. A limit counted in bytes would reject this title.
  for (int i = 0; i < 68; ++i) accented += "\xC3\xA9";
  EXPECT_EQ(build_text_field_corroboration(album(accented)).count("title"), 1u);
}

}  // namespace
}  // namespace kerbonix::auto_fill::inputs
