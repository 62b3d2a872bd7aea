// The editor's form compared with the stored listing, one change per edit.

#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "listings/field_change_list.hpp"

namespace kerbonix::listings {
namespace {

// Checks how an edited form and a stored listing become a list of changes, each with a field path
// and its new text. stored_listing gives the baseline and same_form a form equal to it, so
// whatever a case yields comes from its own edit. paths cuts the results down to path and value
// for comparison, and a separate test pins the other fields of a change. The remaining tests cover
// the meta pairs, the parsing of item specifics, and the check for a touched category or item
// specific.
Listing stored_listing() {
  Listing l;
  l.id = "L1";
  l.title = "Lamp";
  l.description = "Brass";
  l.price = 10.0;
  l.condition = "Used";
  l.category_id = "267";
  l.item_specifics_json = R"({"Brand":"Acme","Color":"Red"})";
  l.status = "published";
  l.offer.sku = "SKU-1";
  l.terms.shipping_cost = 4.5;
  l.terms.shipping_free = 0;
  return l;
}

// The values are filled in by position, so their order must follow the members of
// ListingValueFields; two swapped fields of the same type would still compile and then show up as
// false changes.
ListingValueFields same_form(const Listing& l) {
  return ListingValueFields{l.title, l.description, l.price, l.condition, l.category_id, l.category_name,
                            l.category_path, l.item_specifics_json};
}

// The two parts of an ApplyFieldChange that the tables compare. The defaulted == lets EXPECT_EQ
// compare whole vectors, so the order of changes counts too.
struct Change {
  std::string path;
  std::string value;
  friend bool operator==(const Change&, const Change&) = default;
};

std::vector<Change> paths(const std::vector<ApplyFieldChange>& changes) {
  std::vector<Change> out;
  for (const auto& c : changes) out.push_back({c.field_path, c.value});
  return out;
}

// GoogleTest finds this through the argument's namespace, so it must stay in the same one as
// Change. Without it a failed comparison would print raw bytes.
void PrintTo(const Change& c, std::ostream* os) { *os << c.path << "=" << c.value; }

TEST(ValueChanges, EachEditGivesOneChangeAndUneditedFieldsNone) {
  struct Case {
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything.
    void (*edit)(ListingValueFields&);
    std::vector<Change> expected;
  };
  // An expected value of "" means the field was cleared or removed. Prices turn into text without
  // needless decimals: 12.0 gives "12" and 10.25 gives "10.25".
  const Case cases[] = {
      {"nothing", [](ListingValueFields&) {}, {}},
      {"trailing space kept", [](ListingValueFields& f) { f.title = "Lamp "; }, {{"title", "Lamp "}}},
      {"same price", [](ListingValueFields& f) { f.price = 10.0; }, {}},
      {"price within epsilon", [](ListingValueFields& f) { f.price = 10.0 + 1e-17; }, {}},
      {"whole price", [](ListingValueFields& f) { f.price = 12.0; }, {{"price", "12"}}},
      {"fraction price", [](ListingValueFields& f) { f.price = 10.25; }, {{"price", "10.25"}}},
      {"category cleared", [](ListingValueFields& f) { f.category_id.reset(); }, {{"category_id", ""}}},
      {"absent and empty name alike", [](ListingValueFields& f) { f.category_name = ""; }, {}},
      {"same item specific respelled", [](ListingValueFields& f) {
         // Names match without regard to case or outer spaces, and values are trimmed, so " brand
         // " with " Acme " equals the stored Brand.
         f.item_specifics_json = R"({" brand ":" Acme ","Color":"Red"})";
       }, {}},
      {"alias of the stored name, same value", [](ListingValueFields& f) {
         // Manufacturer counts as another name for the stored Brand, so this is neither an
         // addition nor a removal.
         f.item_specifics_json = R"({"Manufacturer":"Acme","Color":"Red"})";
       }, {}},
      {"alias of the stored name, new value", [](ListingValueFields& f) {
         // The change takes the form's spelling in its path, and no second change removes Brand.
         f.item_specifics_json = R"({"Manufacturer":"Zeta","Color":"Red"})";
       }, {{"item_specifics.Manufacturer", "Zeta"}}},
      {"removed item specific", [](ListingValueFields& f) { f.item_specifics_json = R"({"Brand":"Acme"})"; },
       {{"item_specifics.Color", ""}}},
      {"empty first spelling gives way", [](ListingValueFields& f) {
         // Both keys name the same item specific; the empty first one does not hide the filled
         // second, so it still reads Acme.
         f.item_specifics_json = R"({"Brand":"","brand":"Acme","Color":"Red"})";
       }, {}},
      {"not JSON removes every item specific", [](ListingValueFields& f) { f.item_specifics_json = "nope"; },
       {{"item_specifics.Brand", ""}, {"item_specifics.Color", ""}}},
      {"an array is no item specifics", [](ListingValueFields& f) { f.item_specifics_json = "[1]"; },
       {{"item_specifics.Brand", ""}, {"item_specifics.Color", ""}}},
      {"a list value counts as empty", [](ListingValueFields& f) {
         f.item_specifics_json = R"({"Brand":"Acme","Color":["Red"]})";
       }, {{"item_specifics.Color", ""}}},
      {"order of several edits", [](ListingValueFields& f) {
         // The edits are made in the reverse of the expected order, which shows that the order of
         // changes is fixed by the builder and not by the user.
         f.item_specifics_json = R"({"Brand":"Acme","Color":"Blue"})";
         f.category_path = "A > B";
         f.condition = "New";
         f.title = "Big lamp";
       }, {{"title", "Big lamp"}, {"condition", "New"}, {"category_path", "A > B"}, {"item_specifics.Color", "Blue"}}},
  };
  const Listing stored = stored_listing();
  for (const auto& c : cases) {
    // Each case gets a fresh form, so no edit carries over into the next.
    ListingValueFields form = same_form(stored);
    c.edit(form);
    EXPECT_EQ(paths(build_listing_value_changes(stored, form)), c.expected) << c.name;
  }
}

TEST(ValueChanges, EveryChangeCarriesTheManualEditMarker) {
  ListingValueFields form = same_form(stored_listing());
  form.title = "Other";
  const auto changes = build_listing_value_changes(stored_listing(), form);
  ASSERT_EQ(changes.size(), 1u);
  const auto& c = changes.front();
  EXPECT_EQ(c.source, "manual");
  EXPECT_EQ(c.reasons, std::vector<std::string>{"manual_user_edit"});
  EXPECT_EQ(c.action, "applied");
  EXPECT_EQ(c.actor, "user");
  EXPECT_EQ(c.decision_kind, "user_override");
  EXPECT_EQ(c.trace_artifact_kind, "trace_artifact");
  EXPECT_FALSE(c.score || c.candidates || c.related_values || c.stale);
}

TEST(MetaChanges, ComparedAsTrimmedTextsInPairOrder) {
  const Listing stored = stored_listing();
  // Each pair is a column name and its new value. Changes keep the order of the pairs and get
  // "meta." before the name; the stored flag 0 against 1 gives "1", while 4.5 against 4.5 gives
  // nothing.
  const std::vector<MetaPair> pairs{
      {"status", Json("published ")},          // trimmed: no change
      {"ebay_sku", Json("SKU-2")},             // changed
      {"ebay_shipping_cost", Json(4.5)},       // same number
      {"ebay_shipping_free", Json(1)},         // flags as numbers
      {"  ", Json("skipped")},                 // no column
      {"ebay_promotion_general_campaign_id", Json(nullptr)},  // null and absent alike
      {"ebay_paypal_email", Json("")},         // empty and absent alike
  };
  EXPECT_EQ(paths(build_listing_meta_changes(stored, pairs)),
            (std::vector<Change>{{"meta.ebay_sku", "SKU-2"}, {"meta.ebay_shipping_free", "1"}}));
}

TEST(ItemSpecificValues, ScalarsAsTextOthersEmpty) {
  // Null, arrays and objects keep their key with an empty text instead of being dropped, which is
  // why a list value counts as a removal in the table above.
  const auto values = parse_item_specific_values(R"({"A":" x ","B":true,"C":12,"D":1.5,"E":null,"F":[1],"G":{}})");
  const std::map<std::string, std::string> expected{{"A", "x"}, {"B", "true"}, {"C", "12"}, {"D", "1.5"},
                                                    {"E", ""},  {"F", ""},     {"G", ""}};
  EXPECT_EQ(values, expected);
  // Text that is not a JSON object, or not valid JSON, gives an empty map.
  EXPECT_TRUE(parse_item_specific_values("[]").empty());
  EXPECT_TRUE(parse_item_specific_values("{").empty());
}

// A revise sends the item specifics again only when the category or one of
// them changed: the path is matched exactly, the prefix with its dot.
TEST(RevisedFields, CategoryOrItemSpecificsTouched) {
  // The bare prefix "item_specifics." is enough, but "item_specifics" without the dot is not. A
  // capital letter, a leading space or a "meta." in front also prevents a match.
  const std::pair<std::vector<std::string>, bool> cases[] = {
      {{"item_specifics.Brand"}, true},
      {{"item_specifics."}, true},
      {{"title", "category_id"}, true},
      {{"category_name"}, false},
      {{"item_specifics"}, false},
      {{"Item_specifics.Brand", " category_id", "meta.category_id"}, false},
      {{}, false},
  };
  for (const auto& [paths, touched] : cases) {
    std::vector<ApplyFieldChange> changes;
    // The value is the same throughout, since only the path decides.
    for (const auto& path : paths) changes.push_back(make_manual_field_change(path, "x"));
    // The last case has no paths, and front() must not be called on an empty vector.
    EXPECT_EQ(touches_category_or_item_specifics(changes), touched) << (paths.empty() ? "" : paths.front());
  }
}

}  // namespace
}  // namespace kerbonix::listings
