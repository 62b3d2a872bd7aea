// What a resolution resolves: the ordered list of requested fields, the title
// hint it may use, the evidence that stands in for a source's stored columns,
// the tag-valued keys, and the threshold levels of the auto-use sweep.

#include <gtest/gtest.h>

#include <limits>
#include <set>
#include <string>
#include <vector>

#include "item_specifics/category_aspect_index.hpp"
#include "resolution/runs/threshold_levels.hpp"
#include "resolution/runs/request.hpp"
#include "resolution/scoring/tuning.hpp"

namespace kerbonix::resolution::runs {
namespace {

using Keys = std::vector<std::string>;

ResolutionListingRow listing_with(std::string title, std::string item_specifics_json = "{}") {
  ResolutionListingRow row;
  row.id = "L1";
  row.scoring.title = std::move(title);
  row.scoring.item_specifics_json = std::move(item_specifics_json);
  return row;
}

ResolutionContext context_with(item_specifics::CategoryAspectIndex index = {}) {
  ResolutionContext context;
  context.tuning = resolution::scoring::build_resolver_tuning({});
  context.category_aspect_index = std::move(index);
  return context;
}

Keys requested(const ResolutionListingRow& listing, const ResolutionTemplate& tmpl, const ResolutionContext& context,
               const ResolveFieldsOptions& options = {}) {
  const auto comparison = prepare_resolution_request(context, listing);
  return collect_requested_field_keys(listing, tmpl, context, comparison, options);
}

TEST(RequestedFieldKeys, PlainFieldsFirstThenItemSpecificsInByteOrder) {
  const ResolutionContext context = context_with();
  // Nothing asked for: description and title, in that order.
  EXPECT_EQ(requested(listing_with("A record"), {"T1", "[]"}, context), (Keys{"description", "title"}));
  // Template keys that are not an array contribute nothing.
  EXPECT_EQ(requested(listing_with("A record"), {"T1", R"({"key":"Brand"})"}, context),
            (Keys{"description", "title"}));

  // Template keys and the listing's own item specifics, normalised and merged;
  // title and description in the template stay plain fields.
  const ResolutionTemplate tmpl{"T1", R"([{"key":"Record Label"},{"key":"title"},{"key":"  "},{"key":"Brand"}])"};
  EXPECT_EQ(requested(listing_with("A record", R"({"Colour":"Blue","brand":"X"})"), tmpl, context),
            (Keys{"description", "title", "brand", "colour", "record_label"}));
}

TEST(RequestedFieldKeys, TargetsAdmittedOnlyWhenTheListingKnowsThem) {
  item_specifics::CategoryAspectIndex index;
  item_specifics::register_category_aspect_name(index, "Genre");
  const ResolutionContext context = context_with(index);
  ResolveFieldsOptions options;
  options.target_item_specific_keys = Keys{"Format", "record label", "genre", "Style"};
  const ResolutionTemplate tmpl{"T1", R"([{"key":"Record Label"}])"};
  const Keys keys = requested(listing_with("A record", R"({"Style":"Bop"})"), tmpl, context, options);
  // Format is known to nothing; the others come from the template, the
  // category and the listing.
  EXPECT_EQ(std::ranges::count(keys, "format"), 0);
  for (const char* key : {"record_label", "genre", "style"}) EXPECT_EQ(std::ranges::count(keys, key), 1) << key;
  EXPECT_EQ(keys.front(), "description");
}

TEST(ResolutionRequest, TitleHintDroppedWhenItOnlyRepeatsAutoFillsPick) {
  ResolutionContext context = context_with();
  context.auto_fill_title = "Blue Note   LP";
  EXPECT_EQ(prepare_resolution_request(context, listing_with("  Blue Note LP ")).listing_title, "");
  EXPECT_EQ(prepare_resolution_request(context, listing_with(" Blue Note EP ")).listing_title, "Blue Note EP");
  context.auto_fill_title.reset();
  EXPECT_EQ(prepare_resolution_request(context, listing_with("Blue Note LP")).listing_title, "Blue Note LP");
}

TEST(ResolutionRequest, EvidenceReplacesTheStoredColumnsOfItsSources) {
  ResolutionListingRow listing = listing_with("A record");
  listing.scoring.discogs_summary_json = R"({"fields":{"label":"Blue Note"},"match":{"query_source":"barcode"}})";
  listing.scoring.wikipedia_summary_json = R"({"fields":{"label":"Verve"}})";
  resolution::scoring::SourceEvidenceEntry entry;
  entry.source = "discogs";
  entry.result_id = "r1";
  entry.fields = {{"label", "Impulse!"}};

  const auto comparison = prepare_source_panel_comparison(listing, resolution::scoring::build_resolver_tuning({}), {entry},
                                                          {" Discogs ", ""});
  EXPECT_TRUE(comparison.discogs_fields.empty());
  EXPECT_FALSE(comparison.discogs_query_source);
  EXPECT_TRUE(comparison.excluded_sources.contains("discogs"));
  EXPECT_FALSE(comparison.excluded_sources.contains(""));
  ASSERT_EQ(comparison.entries.size(), 1u);  // only the given evidence, none built from the listing
  EXPECT_EQ(comparison.entries.front().result_id, "r1");
  EXPECT_EQ(comparison.wikipedia_fields, prepare_source_panel_comparison(listing, resolution::scoring::build_resolver_tuning({}),
                                                                         {}, {})
                                             .wikipedia_fields);
}

TEST(TagFieldKeys, TemplateTagsAndMultiValuedAspects) {
  item_specifics::CategoryAspectIndex index;
  index.multi_value_keys = {"style"};
  const ResolutionTemplate tmpl{
      "T1", R"([{"type":"tags","key":"Genre"},{"type":"tags","key":"!!"},{"type":"text","key":"Colour"},)"
            R"({"type":"Tags","key":"Mood"},{"type":"tags"},"tags"])"};
  EXPECT_EQ(collect_tag_field_keys(tmpl, index), (std::set<std::string>{"genre", "style"}));
  EXPECT_EQ(collect_tag_field_keys({"T1", "not json"}, {}), std::set<std::string>{});
}

TEST(ScoreThresholdLevels, OneLevelPerChangeOfTheUsableSet) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  std::vector<resolution::scoring::SourceEvidenceEntry> entries;
  for (auto [score, result_id] : std::vector<std::pair<std::optional<double>, std::optional<std::string>>>{
           {72.4, "a"}, {72.9, "b"}, {88.0, "c"}, {100.0, "d"}, {150.0, "e"}, {-4.0, "f"},
           {nan, "g"}, {std::nullopt, "h"}, {55.0, std::nullopt}}) {
    resolution::scoring::SourceEvidenceEntry e;
    e.source = "ebay";
    e.score = score;
    e.result_id = result_id;
    entries.push_back(e);
  }
  // -4 clamps to 0 and adds 1; 100 and above add nothing; no id or no finite
  // score adds nothing.
  EXPECT_EQ(collect_score_threshold_levels(entries), (std::vector<std::uint8_t>{0, 1, 73, 89}));
  EXPECT_EQ(collect_score_threshold_levels({}), (std::vector<std::uint8_t>{0}));
}

}  // namespace
}  // namespace kerbonix::resolution::runs
