// Auto Fill's field keys, value matching, clear changes and resolved-field
// list operations.

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "item_specifics/key_helpers.hpp"
#include "resolution/inputs/decision_fixtures.hpp"
#include "auto_fill/inputs/values.hpp"

namespace kerbonix::auto_fill::inputs {
namespace {

using auto_fill::model::AutoFillPlanSnapshotCandidate;
using auto_fill::model::AutoFillPlanSnapshotDecision;
using auto_fill::model::AutoFillPlanSnapshotField;

// Asks the production code for the alias group's key, so the expectations hold whichever name the
// group settles on.
std::string label_key() { return item_specifics::canonical_item_specific_key("Record Label"); }

// The key gives decisions about one field a common name. The condition and its two eBay columns
// share "condition" in whatever case they are written. An item specific gets the exact prefix plus
// its canonical key, and other paths are only trimmed. No key comes back for a blank path or for
// an item-specific name without a letter or digit.
TEST(AutoFillFieldKey, OneKeyPerField) {
  const std::string label = "item_specifics." + label_key();
  struct Case {
    const char* path;
    std::optional<std::string> key;
  };
  for (const Case& c : std::vector<Case>{
           {"  EBAY_Condition_ID ", "condition"},
           {"Condition", "condition"},
           {"ebay_condition_descriptors_json", "condition"},
           {"Title ", "Title"},  // case kept outside the condition
           {"item_specifics.Record Label", label},
           {"item_specifics.label", label},
           {"item_specifics.", std::nullopt},
           {"item_specifics.!!", std::nullopt},
           {"Item_Specifics.Brand", "Item_Specifics.Brand"},  // the prefix is case-sensitive
           {"   ", std::nullopt},
       }) {
    EXPECT_EQ(auto_fill_field_key(c.path), c.key) << c.path;
  }
}

TEST(AutoFillFieldPathsMatch, TrimmedBytesOrItemSpecificKeys) {
  struct Case {
    const char* a;
    const char* b;
    bool match;
  };
  for (const Case& c : std::vector<Case>{
           {"title ", " title", true},
           {"Title", "title", false},
           {"item_specifics.Record Label", "item_specifics.record label", true},
           {"item_specifics.Record Label", "item_specifics.Label", true},
           {"item_specifics.Brand", "item_specifics.Colour", false},
           {"item_specifics.!!", "item_specifics.??", false},  // no key on either side
           {"Item_Specifics.Brand", "item_specifics.Brand", false},
           {"brand", "item_specifics.brand", false},
       }) {
    EXPECT_EQ(auto_fill_field_paths_match(c.a, c.b), c.match) << c.a << " | " << c.b;
  }
}

TEST(AutoFillValues, PartsSplitAtCommasAndCompact) {
  EXPECT_EQ(auto_fill_value_parts("33 RPM, Vinyl"), (std::vector<std::string>{"33rpm", "vinyl"}));
  // The comma-separated pieces are blank, "--", "A-b" and empty. Only "A-b" leaves any letters, so
  // one part remains.
  EXPECT_EQ(auto_fill_value_parts(" , -- ,A-b,"), (std::vector<std::string>{"ab"}));
  EXPECT_TRUE(auto_fill_value_parts(",").empty());
}

// Either of two tests is enough: equal text once runs of white space are collapsed, or equal lists
// of compact parts. "Blue,  Red" and "blue, red" differ in case and pass only by their parts. For
// the parts to match there must be at least one, so "" and "," fail there and also differ as text.
TEST(AutoFillValues, MatchByWhitespaceOrParts) {
  struct Case {
    const char* a;
    const char* b;
    bool match;
  };
  for (const Case& c : std::vector<Case>{
           {"Blue,  Red", "blue, red", true},
           {"Blue  Jeans", " Blue Jeans ", true},
           {"Red, Blue", "Blue, Red", false},  // order counts
           {"Blue", "Blue, Red", false},
           {"", ",", false},  // neither has a part
           {"", "  ", true},  // both collapse to nothing
       }) {
    EXPECT_EQ(auto_fill_values_match(c.a, c.b), c.match) << c.a << " | " << c.b;
  }
}

TEST(AutoFillValues, ListComparisons) {
  const std::vector<std::string> abc = {"A", "B", "C"};
  // True when the text's parts are the first entries of the list, in order. "a, c" fails on its
  // second part, "a, b, c, d" is longer than the list, and "," has no part to lead with.
  EXPECT_TRUE(value_parts_lead("a, b", abc));
  EXPECT_FALSE(value_parts_lead("a, c", abc));
  EXPECT_FALSE(value_parts_lead("a, b, c, d", abc));
  EXPECT_FALSE(value_parts_lead(",", abc));
  // "--" compacts to nothing and is removed before the comparison, which makes "B" the first
  // entry.
  EXPECT_TRUE(value_parts_lead("b", std::vector<std::string>{"--", "B"}));  // empty entries drop out

  const std::vector<std::string> bc = {"b", "c"};
  EXPECT_TRUE(value_is_one_of(" C ", bc));
  // Both parts are in the list, but the text has to be a single value to be one of them.
  EXPECT_FALSE(value_is_one_of("b, c", bc));
  EXPECT_FALSE(value_is_one_of("d", bc));

  // Compares two texts in either direction: one must begin with all parts of the other and have
  // more. Equal lists therefore do not extend each other.
  EXPECT_FALSE(value_lists_extend("a, b", "a, b"));
  EXPECT_TRUE(value_lists_extend("a", "a, b"));
  // Here the first text is the longer one, with a, b, c against a, b, and the answer is still
  // true.
  EXPECT_TRUE(value_lists_extend("A, B, C", "a,b"));
  EXPECT_FALSE(value_lists_extend("b", "a, b"));
  // An empty list would trivially lead any other, so a text without parts is refused.
  EXPECT_FALSE(value_lists_extend("", "a"));
}

TEST(AutoFillValues, FlagText) {
  // The whole word has to match after trimming and lower-casing, so "y" and "truthy" do not pass
  // for "yes" and "true".
  for (const char* on : {" Yes ", "1", "ON", "true"}) EXPECT_TRUE(auto_fill_flag_text(std::string(on))) << on;
  for (const char* off : {"y", "0", "", "truthy"}) EXPECT_FALSE(auto_fill_flag_text(std::string(off))) << off;
  EXPECT_FALSE(auto_fill_flag_text(std::nullopt));
}

// Uses the same path matching as above, not the field key. The exclusion " title" removes "title "
// but leaves "Title", and "item_specifics.Label" also removes the alias "Record Label". The list
// is edited in place.
TEST(AutoFillPathLists, DropMatchingKeepsOrder) {
  const std::vector<std::string> exclusions = {" title", "item_specifics.Label"};
  std::vector<std::string> paths = {"price", "title ", "item_specifics.Record Label", "Title", "description"};
  drop_matching_paths(paths, exclusions);
  EXPECT_EQ(paths, (std::vector<std::string>{"price", "Title", "description"}));

  std::vector<std::pair<std::string, std::string>> values = {
      {"item_specifics.record label", "Acme"}, {"condition", "New"}, {"title", "Lamp"}};
  // The same rule looks only at the path of each pair, so values play no part in what is dropped.
  drop_matching_path_values(values, exclusions);
  EXPECT_EQ(values, (std::vector<std::pair<std::string, std::string>>{{"condition", "New"}}));
}

TEST(AutoFillPathLists, InventoryKeys) {
  std::vector<AutoFillPlanSnapshotField> fields(5);
  fields[0].field_path = " Title ";
  fields[1].field_path = "   ";  // skipped
  fields[2].field_path = "item_specifics.Label";
  fields[3].field_path = "item_specifics.Mood Colour";  // in no alias group
  fields[4].field_path = "title";
  // Five fields give four keys: the blank path is skipped, so positions here do not line up with
  // the fields. Unlike field keys, these are lower-cased and lose the item-specific prefix.
  // Repeats are kept, and "title" appears twice.
  EXPECT_EQ(field_inventory_keys(fields),
            (std::vector<std::string>{"title", label_key(), "item_specifics.mood colour", "title"}));
}

// Both sides are compared by field key. "item_specifics.label" in the set therefore covers the
// change to "Record Label", and "condition" covers the one to the condition id. The result keeps
// the order of the changes and carries each one over with its value.
TEST(AutoFillPathLists, ChangesOutsidePaths) {
  std::vector<ApplyFieldChange> changes(4);
  changes[0].field_path = "item_specifics.Record Label";
  changes[1].field_path = "ebay_condition_id";  // keyed "condition"
  changes[2].field_path = "price";
  changes[3].field_path = "  ";  // no key: always outside
  changes[2].value = "12.5";
  const std::vector<ApplyFieldChange> outside =
      changes_outside_paths(changes, std::set<std::string>{"condition", "item_specifics.label"});
  ASSERT_EQ(outside.size(), 2u);
  EXPECT_EQ(outside[0].field_path, "price");
  EXPECT_EQ(outside[0].value, "12.5");
  EXPECT_EQ(outside[1].field_path, "  ");
}

// Only the whole word "manual", trimmed and in any case, credits the user. Other origins, an empty
// one and a missing one included, fall to the system.
TEST(AutoFillActor, ManualOriginIsTheUsers) {
  const AutoFillDecisionActor user{"user", "user_override"};
  const AutoFillDecisionActor system{"system", "system_pick"};
  EXPECT_EQ(auto_fill_decision_actor(std::string(" MANUAL ")), user);
  for (const char* origin : {"auto", "manual-ish", ""}) {
    EXPECT_EQ(auto_fill_decision_actor(std::string(origin)), system) << origin;
  }
  EXPECT_EQ(auto_fill_decision_actor(std::nullopt), system);
}

TEST(AutoFillClearChange, EmptiesTheFieldAsTheSystem) {
  const ApplyFieldChange change = build_auto_fill_clear_change("item_specifics.Brand", "auto_unfilled_unsupported");
  EXPECT_EQ(change.field_path, "item_specifics.Brand");
  EXPECT_EQ(change.value, "");
  EXPECT_EQ(change.source, "auto_fill");
  EXPECT_EQ(change.reasons, std::vector<std::string>{"auto_unfilled_unsupported"});
  EXPECT_EQ(change.action, "cleared");
  EXPECT_EQ(change.actor, "system");
  EXPECT_EQ(change.decision_kind, "system_clear");
  EXPECT_FALSE(change.related_values.has_value());
  EXPECT_FALSE(change.score.has_value());

  const ApplyFieldChange condition = build_auto_fill_clear_change("condition", "auto_unfilled");
  // The listing keeps its condition in three places. Clearing the text alone would leave the old
  // id and descriptors behind, so the change resets those to "0" and "{}" as well.
  EXPECT_EQ(condition.related_values,
            (std::map<std::string, std::string>{{"ebay_condition_id", "0"}, {"ebay_condition_descriptors_json", "{}"}}));
  // The path is compared exactly here, unlike in the field key, so callers have to pass the
  // normalized "condition" to get the related resets.
  EXPECT_FALSE(build_auto_fill_clear_change("Condition", "auto_unfilled").related_values.has_value());
}

// The double space in the title is deliberate: later checks need a listing text that equals a
// decision's value only once white space is collapsed. The label is stored as "Record Label" so
// that it can be found through its alias.
listings::Listing values_sample_listing() {
  listings::Listing listing;
  listing.id = "listing-1";
  listing.title = "Blue  Jeans";
  listing.description = "Worn twice";
  listing.price = 12.5;
  listing.condition = "Used";
  listing.offer.condition_id = 3000;
  listing.offer.condition_descriptors_json = R"({"27501":"1"})";
  listing.item_specifics_json = R"({"Colour":"Navy","Record Label":"Acme","Speed":["33 RPM","45 RPM"]})";
  return listing;
}

TEST(CurrentListingFieldText, ColumnsAndItemSpecifics) {
  const listings::Listing listing = values_sample_listing();
  // Item specifics are read from this map and not from the listing's own JSON. "Label" and "Record
  // Label" share a canonical key, and the map's sorted order decides that "Label" answers first.
  const std::map<std::string, Json> specifics = {{"Colour", Json("Navy")},
                                                 {"Label", Json("First")},
                                                 {"Record Label", Json("Second")},
                                                 {"Weight", Json(2)}};
  struct Case {
    const char* path;
    std::optional<std::string> text;
  };
  for (const Case& c : std::vector<Case>{
           {" title ", "Blue  Jeans"},
           {"price", "12.5"},
           {"category_id", ""},  // no category: the empty text, not none
           {"ebay_condition_id", "3000"},
           {"ebay_condition_descriptors", R"({"27501":"1"})"},
           {"item_specifics.record label", "First"},  // first matching entry in key order
           {"item_specifics.weight", "2"},
           {"item_specifics.Brand", std::nullopt},
           {"Title", std::nullopt},  // exact spelling only
           {"notes", std::nullopt},
       }) {
    // None means the path names nothing that can be read, while an empty text means a known column
    // without a value. Callers have to keep the two apart.
    EXPECT_EQ(current_listing_field_text(listing, specifics, c.path), c.text) << c.path;
  }
  listings::Listing whole = listing;
  whole.price = 10;
  // A whole price is written without a decimal point, so it compares equal to a plain "10".
  EXPECT_EQ(current_listing_field_text(whole, {}, "price"), "10");
}

using resolution::inputs::testing::decision;

// Decisions come newest first, and the first one met for a field key settles that key even when it
// does not stand itself. A value stands when the system picked it, it is not blank and the listing
// still shows a matching text. The flag on each row tells the system's picks (true) from the
// user's.
TEST(StandingAutoFillValues, NewestDecisionOfAKeyDecides) {
  const listings::Listing listing = values_sample_listing();
  const std::vector<FieldDecisionRecord> decisions = {
      decision("description", "Worn twice", false),           // the user's, newest
      decision("description", "Worn twice", true),           // hidden by the user's
      decision(" title", "Blue Jeans", true),                 // differs only in white space
      decision("item_specifics.Colour", "Blue", true),        // the user changed it to Navy
      decision("item_specifics.Label", "Acme", true),         // stands under the listing's spelling
      decision("ebay_condition_id", "3000", true),            // not the condition itself
      decision("condition", "Used", true),                    // hidden: the id decision took the key first
      decision("price", "  ", true),                          // blank pick
  };
  const auto standing = collect_standing_auto_fill_values(listing, decisions);
  const std::string label = "item_specifics." + label_key();
  // Paths come back as field keys and values as the listing's current text. The title therefore
  // has the listing's two spaces, not the single one recorded in the decision.
  EXPECT_EQ(standing, (std::vector<std::pair<std::string, std::string>>{
                          {"title", "Blue  Jeans"}, {label, "Acme"}}));

  const std::vector<ApplyFieldChange> changes = build_auto_unfill_changes(listing, decisions);
  // Has to stop the test on a mismatch, because the loop indexes both lists together and relies on
  // one change per standing value in the same order.
  ASSERT_EQ(changes.size(), standing.size());
  for (std::size_t i = 0; i < changes.size(); ++i) {
    EXPECT_EQ(changes[i].field_path, standing[i].first);
    EXPECT_EQ(changes[i].value, "");
    EXPECT_EQ(changes[i].reasons, std::vector<std::string>{"auto_unfilled"});
  }
}

TEST(StandingAutoFillValues, ConditionStandsOnlyThroughItsOwnPath) {
  const listings::Listing listing = values_sample_listing();
  const std::vector<FieldDecisionRecord> own = {decision(" Condition ", "Used", true)};
  // " Condition " comes back as "condition". That exact spelling is what makes the clear change
  // below include the related resets.
  EXPECT_EQ(collect_standing_auto_fill_values(listing, own),
            (std::vector<std::pair<std::string, std::string>>{{"condition", "Used"}}));
  const std::vector<ApplyFieldChange> changes = build_auto_unfill_changes(listing, own);
  ASSERT_EQ(changes.size(), 1u);
  EXPECT_TRUE(changes[0].related_values.has_value());  // the id and descriptors are reset with it

  const std::vector<FieldDecisionRecord> descriptors = {decision("ebay_condition_descriptors", R"({"27501":"1"})", true)};
  // The descriptors still equal the listing's, so only the path keeps them from standing, although
  // they share the condition's key.
  EXPECT_TRUE(collect_standing_auto_fill_values(listing, descriptors).empty());
}

TEST(EmptyAutoFillClear, KeepsTheGivenOperationOrMakesAFreshOne) {
  const ApplyFieldValuesResult given = empty_auto_fill_clear_result("l-1", "2026-01-01T00:00:00Z", "op-7");
  EXPECT_EQ(given.listing_id, "l-1");
  EXPECT_EQ(given.updated_at, "2026-01-01T00:00:00Z");
  EXPECT_EQ(given.operation_id, "op-7");
  EXPECT_TRUE(given.applied.empty());
  EXPECT_TRUE(given.skipped_non_empty.empty());
  EXPECT_EQ(given.unchanged_count, 0u);

  const std::string first = empty_auto_fill_clear_result("l-1", "t", std::nullopt).operation_id;
  const std::string second = empty_auto_fill_clear_result("l-1", "t", std::nullopt).operation_id;
  // The fresh id is a UUID in its 36-character text form, in which index 14 holds the version
  // digit, here 4 for a random one.
  EXPECT_EQ(first.size(), 36u);
  EXPECT_EQ(first[14], '4');
  EXPECT_NE(first, second);
}

// Only value and source identify a candidate. A decision that repeats both is dropped even if its
// score, reasons or evidence differ, and the stored candidate with its support count is not
// replaced.
TEST(AutoFillCandidates, PushUniqueComparesTrimmedValueAndSource) {
  AutoFillPlanSnapshotCandidate existing;
  existing.value = "Acme";
  existing.source = "kerboai";
  existing.support_count = 3;
  std::vector<AutoFillPlanSnapshotCandidate> candidates = {existing};

  AutoFillPlanSnapshotDecision same{" Acme ", "kerboai ", 0.9, {"picked"}, std::nullopt, std::nullopt};
  push_unique_auto_fill_candidate(candidates, same);
  EXPECT_EQ(candidates.size(), 1u);

  // The same value from another source is a separate candidate, since each source's backing is
  // kept apart.
  AutoFillPlanSnapshotDecision other{"Acme", "discogs", 0.7, {"matched"}, "ev-1", Json::object()};
  push_unique_auto_fill_candidate(candidates, other);
  ASSERT_EQ(candidates.size(), 2u);
  const AutoFillPlanSnapshotCandidate& added = candidates[1];
  EXPECT_EQ(added.value, "Acme");
  EXPECT_EQ(added.source, "discogs");
  EXPECT_EQ(added.score, 0.7);
  EXPECT_EQ(added.reasons, std::vector<std::string>{"matched"});
  EXPECT_EQ(added.evidence_ref, "ev-1");
  EXPECT_EQ(added.confidence_formula_json, Json::object());
  // A decision has no counts or result id to pass on. They stay unset rather than zero or borrowed
  // from the candidate with the same value.
  EXPECT_FALSE(added.support_count.has_value());
  EXPECT_FALSE(added.source_result_count.has_value());
  EXPECT_FALSE(added.result_id.has_value());
}

// Each field gets an entry, even a blank one, so positions run without gaps from the given start:
// 7 for the first field and 7 + 3 = 10 for the fourth. A field without a key falls back to its own
// trimmed, lower-cased path, while a real key such as "Title" keeps its case.
TEST(AutoFillCandidates, IndexFieldKeysFromFirstPosition) {
  std::vector<AutoFillPlanSnapshotField> fields(4);
  fields[0].field_path = "EBAY_Condition_ID";
  fields[1].field_path = "";
  fields[2].field_path = "item_specifics.!!";  // no field key: trimmed, lower-cased path
  fields[3].field_path = " Title";
  EXPECT_EQ(index_field_keys(fields, 7), (std::vector<IndexedFieldKey>{{"condition", 7},
                                                                      {"", 8},
                                                                      {"item_specifics.!!", 9},
                                                                      {"Title", 10}}));
}

}  // namespace
}  // namespace kerbonix::auto_fill::inputs

namespace kerbonix::auto_fill::inputs {
namespace {

// Some fields must not take values from a seller's listing, meaning candidates whose source is
// "ebay" after trimming and lower-casing. They are removed when either the stored path or the
// display path is excluded, so checking just one of the two would let some through.
TEST(AutoFillCandidates, SellerListingValuesLeaveByStoredOrDisplayPath) {
  auto from = [](std::string source, std::string value) {
    auto_fill::model::AutoFillPlanSnapshotCandidate c;
    c.source = std::move(source);
    c.value = std::move(value);
    return c;
  };
  // " eBay " with value "c" has to leave together with "a", which proves that the source is
  // normalized before the comparison.
  const std::vector<auto_fill::model::AutoFillPlanSnapshotCandidate> all = {from("ebay", "a"), from("discogs", "b"),
                                                                     from(" eBay ", "c"), from("kerboai", "d")};
  struct Case {
    const char* stored;
    const char* display;
    std::vector<std::string> kept;
  };
  const Case cases[] = {
      {"item_specifics.Color", "item_specifics.Color", {"a", "b", "c", "d"}},
      {"description", "description", {"b", "d"}},
      // Excluded only under the listing's spelling.
      {"item_specifics.Autograph Status", "item_specifics.Autographed", {"b", "d"}},
      {"item_specifics.Signed", "item_specifics.Signature", {"b", "d"}},
  };
  for (const Case& c : cases) {
    // The function removes candidates in place, so each case needs its own copy of the full list.
    auto candidates = all;
    retain_seller_listing_allowed_candidates(candidates, c.stored, c.display);
    std::vector<std::string> kept;
    for (const auto& candidate : candidates) kept.push_back(candidate.value);
    EXPECT_EQ(kept, c.kept) << c.stored << " / " << c.display;
  }
}

}  // namespace
}  // namespace kerbonix::auto_fill::inputs
