// The program's fixed list orders, one table over all of them: each row sorts
// a small list (with ties) by the order its engine uses, and every order is
// checked to be a strict weak order over the row's elements, so that the
// standard sorts stay defined and a stable sort keeps tied elements in input
// order.

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "auto_fill/inputs/value_rows.hpp"
#include "auto_fill/model/decision_reads.hpp"
#include "auto_fill/plan/overlay.hpp"
#include "core/unicode_case.hpp"
#include "ebay/categories/candidate_gathering.hpp"
#include "ebay/categories/catalog_refinements.hpp"
#include "ebay/categories/condition_policies.hpp"
#include "item_specifics/key_helpers.hpp"
#include "kerboai/prompt.hpp"
#include "kerboai/source_values.hpp"
#include "resolution/scoring/canonical_fields.hpp"
#include "resolution/scoring/field_candidates.hpp"
#include "resolution/scoring/rules.hpp"
#include "source_coordinator/source_scope.hpp"
#include "sources/discogs/discogs_ranking.hpp"
#include "sources/discogs/lot_entries.hpp"
#include "sources/pipeline/source_selection_helpers.hpp"
#include "sources/pipeline/source_sort_orders.hpp"

namespace kerbonix {
namespace sort_orders_test_detail {

// One list: labelled elements in input order, the order over positions, and
// the labels as a stable sort leaves them.
struct OrderRow {
  // Goes into the trace of every failure from this row, so it should say which order broke.
  std::string name;
  // Position i here names the element that before sees as position i, and ties carry distinct
  // labels so that their final order can be told apart.
  std::vector<std::string> labels;
  // Takes positions, not values, so that rows over different element types fit in one vector. Both
  // arguments must be below labels.size().
  std::function<bool(std::size_t, std::size_t)> before;
  // Compared with the whole sorted list, so it has to hold each label once, tied ones in input
  // order.
  std::vector<std::string> expected;
};

// Hides the element type T behind an order over positions. T is spelled out at each call because a
// braced list gives the compiler nothing to deduce it from, while Before is deduced.
template <class T, class Before>
OrderRow order_row(std::string name, std::vector<std::pair<std::string, T>> elements, Before before,
                   std::vector<std::string> expected) {
  // Shared ownership keeps the values alive after this function returns and lets copies of the
  // row's std::function use one vector.
  auto values = std::make_shared<std::vector<T>>();
  std::vector<std::string> labels;
  // Labels and values are filled in step, which is what makes one position valid for both.
  for (auto& [label, value] : elements) {
    labels.push_back(label);
    values->push_back(std::move(value));
  }
  // The lambda holds its own copy of the comparator and indexes without a bounds check, so it
  // relies on callers staying within the labels.
  return OrderRow{std::move(name), std::move(labels),
                  [values, before](std::size_t a, std::size_t b) { return before((*values)[a], (*values)[b]); },
                  std::move(expected)};
}

// NaN compares false with every number, so a bare "greater than" would tie it with both 80 and 90
// although those two differ. Ties would then not carry over, and the rows using this value catch
// that.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Builds the table afresh. The returned rows own their values and comparators and refer to no
// local of this function, which any row added here must keep to.
std::vector<OrderRow> order_rows() {
  using P = SourceResultPartition;
  using sources::pipeline::SourceResultSelectionUseOriginUpdate;
  std::vector<OrderRow> rows;

  // The two kerboai entries tie and hold their input order. The closest pair is "wikidata" and
  // "wikipedia", decided at the fifth letter, d before p.
  rows.push_back(order_row<SourceId>(
      "sources of a batch by identifier text",
      {{"wikipedia", SourceId::wikipedia}, {"ebay", SourceId::ebay}, {"kerboai", SourceId::kerboai},
       {"bestbuy", SourceId::bestbuy}, {"kerboai again", SourceId::kerboai}, {"wikidata", SourceId::wikidata},
       {"discogs", SourceId::discogs}},
      source_id_text_before,
      {"bestbuy", "discogs", "ebay", "kerboai", "kerboai again", "wikidata", "wikipedia"}));

  // The raw texts would sort differently: "  Zeta " would lead because of its blanks, "Discogs"
  // would precede "bestbuy" because capitals have lower byte values, and "kerbo_ai" would precede
  // "kerboai" because an underscore is below "a". The expected list therefore needs the ids
  // compared in a cleaned form.
  rows.push_back(order_row<SourceResultSelectionUseOriginUpdate>(
      "use-origin updates by their source's text",
      {{"k1", {.sourceId = "kerboai"}}, {"d1", {.sourceId = "Discogs"}}, {"unknown", {.sourceId = "  Zeta "}},
       {"k2", {.sourceId = "kerbo_ai"}}, {"b1", {.sourceId = "bestbuy"}}},
      sources::pipeline::use_origin_update_before, {"b1", "d1", "k1", "k2", "unknown"}));

  // Padding keeps lot 3 before lot 12; a minus sign sorts before the digits.
  rows.push_back(order_row<P>("scopes by sort text",
                              {{"lot 12", P::discogs_lot(12)},
                               {"candidate b", P::candidate("b")},
                               {"lot 3 z", P::discogs_lot_candidate(3, "z")},
                               {"results", P::results()},
                               {"lot 3", P::discogs_lot(3)},
                               {"candidate a", P::candidate("a")},
                               {"lot -1 a", P::discogs_lot_candidate(-1, "a")},
                               {"candidate b again", P::candidate("b")}},
                              source_scope_before,
                              {"results", "candidate a", "candidate b", "candidate b again", "lot 3", "lot 12",
                               "lot -1 a", "lot 3 z"}));

  // Words and length are counted on the cleaned phrase. "San-Francisco!" counts as two words with
  // 13 letters and blanks, ahead of "los angeles" with 11. "New  York" has 9 raw characters
  // against 8 in "new york", yet stays behind it, because the doubled blank and the capitals don't
  // count.
  rows.push_back(order_row<std::string>(
      "resolver phrases, most words then longest first",
      {{"new york", "new york"}, {"york", "york"}, {"new york city", "new york city"},
       {"san francisco", "San-Francisco!"}, {"los angeles", "los angeles"}, {"New  York", "New  York"}},
      [](const std::string& a, const std::string& b) { return resolution::scoring::profile_phrase_before(a, b); },
      {"new york city", "san francisco", "los angeles", "new york", "New  York", "york"}));

  // Supplies the lower-cased text that catalog values carry beside their original spelling.
  auto counted = [](std::string value, std::int64_t count) {
    // Has to come before the next statement, which moves value away.
    std::string lower = unicode_lowercase(value);
    return ebay::categories::CatalogValueCount{std::move(value), std::move(lower), count};
  };
  // Red leads with 9. Among the values counted 5, "apple" precedes "blue", though the byte order
  // of the original spellings would put "Blue" first. "Blue" and "BLUE" share one lower-cased text
  // and stay in input order.
  rows.push_back(order_row<ebay::categories::CatalogValueCount>(
      "catalog aspect values by count, then lower-cased",
      {{"Blue", counted("Blue", 5)}, {"apple", counted("apple", 5)}, {"Red", counted("Red", 9)},
       {"BLUE", counted("BLUE", 5)}},
      ebay::categories::catalog_value_count_before, {"Red", "apple", "Blue", "BLUE"}));

  // Sets the two members the row varies and leaves the others at their defaults, so those cannot
  // decide a comparison.
  auto condition = [](std::int64_t id, std::string name) {
    ebay::api::EbayCategoryCondition c;
    c.condition_id = id;
    c.name = std::move(name);
    return c;
  };
  // Ids ascend, so both 1000 entries lead and tie. Within 3000 the name decides, which puts
  // "Refurbished" before "Used" against the input order.
  rows.push_back(order_row<ebay::api::EbayCategoryCondition>(
      "conditions by id, then name",
      {{"3000 Used", condition(3000, "Used")}, {"1000 New", condition(1000, "New")},
       {"3000 Refurbished", condition(3000, "Refurbished")}, {"1000 New again", condition(1000, "New")}},
      ebay::categories::category_condition_before, {"1000 New", "1000 New again", "3000 Refurbished", "3000 Used"}));

  // Sources, then total support, then complete rows with the larger support
  // per result, then the best score, then the key. The three rows at (2, 4)
  // are the case where comparing ratios only between complete rows would
  // loop: "ratio 4" before "ratio 2" before "incomplete" before "ratio 4".
  auto value_row = [](std::string key, std::uint64_t sources, std::uint64_t total, bool complete,
                      std::uint64_t results, std::optional<double> score) {
    // The calls below pass zero results only together with complete = false, so no complete row
    // here has a support ratio with a zero divisor.
    auto_fill::inputs::FieldValueRow row;
    row.value_key = std::move(key);
    row.support.supporting_source_count = sources;
    row.support.total_support = total;
    row.support.results_complete = complete;
    row.support.supporting_result_count = results;
    row.support.best_score = score;
    return row;
  };
  // Each row is placed so that a later criterion would disagree. "three sources" wins with a total
  // of just 1, "ratio 4" (4 / 1) beats "ratio 2" (4 / 2) although its key "z" is the later one,
  // and "incomplete" stays behind both despite its score of 90. An infinite score does not count
  // as the best: it follows 10.0, where a plain descending comparison would put it first.
  rows.push_back(order_row<auto_fill::inputs::FieldValueRow>(
      "Auto Fill value rows",
      {{"ratio 2", value_row("a", 2, 4, true, 2, std::nullopt)},
       {"incomplete", value_row("m", 2, 4, false, 2, 90.0)},
       {"ratio 4", value_row("z", 2, 4, true, 1, std::nullopt)},
       {"three sources", value_row("q", 3, 1, false, 0, std::nullopt)},
       {"more support", value_row("y", 2, 6, false, 0, std::nullopt)},
       {"low score", value_row("b", 1, 1, false, 0, 10.0)},
       {"infinite score", value_row("c", 1, 1, false, 0, std::numeric_limits<double>::infinity())},
       {"no score", value_row("d", 1, 1, false, 0, std::nullopt)}},
      auto_fill::inputs::field_value_row_before,
      {"three sources", "more support", "ratio 4", "ratio 2", "incomplete", "low score", "infinite score",
       "no score"}));

  // The last four have no usable index, tie with one another and keep their input order behind the
  // real indexes. So 1.5 is not cut to 1, and the largest unsigned value does not wrap to -1,
  // which would place it between -4 and 1.
  rows.push_back(order_row<Json>(
      "Discogs lot entries by index",
      {{"2", Json{{"index", 2}}},
       {"text", Json{{"index", "x"}}},
       {"1", Json{{"index", 1}}},
       {"missing", Json::object()},
       {"fraction", Json{{"index", 1.5}}},
       {"above signed", Json{{"index", std::numeric_limits<std::uint64_t>::max()}}},
       {"1 again", Json{{"index", 1}}},
       {"-4", Json{{"index", -4}}}},
      sources::discogs::lot_entry_before, {"-4", "1", "1 again", "2", "text", "missing", "fraction", "above signed"}));

  // The full Unicode lower case: "École" and "école" tie, and both sort
  // after every ASCII name.
  rows.push_back(order_row<std::string>(
      "item-specific names, lower-cased",
      {{"École", "École"}, {"zebra", "zebra"}, {"brand", "brand"}, {"école", "école"}, {"Artist", "Artist"},
       {"Brand", "Brand"}},
      [](const std::string& a, const std::string& b) { return item_specifics::item_specific_name_before(a, b); },
      {"Artist", "brand", "Brand", "zebra", "École", "école"}));

  // Takes source and support as optionals because the row has to tell an absent member from a
  // present one.
  auto evidence = [](std::optional<std::string> source, std::optional<std::int64_t> support,
                     std::map<std::string, std::string> values) {
    sources::pipeline::SourceEvidenceCandidate e;
    e.source_id = std::move(source);
    e.support_count = support;
    e.field_values = std::move(values);
    e.score = 12;  // plays no part
    return e;
  };
  // Source is compared first, then support, then values. "no source" and "blank source" are equal
  // on source, so the absent support beats 7 even though "no source" has values. Among the discogs
  // entries case and outer blanks make no difference: the two without support or values tie, a
  // filled value list follows an empty one, and the present support of 2 comes last.
  rows.push_back(order_row<sources::pipeline::SourceEvidenceCandidate>(
      "evidence signatures",
      {{"discogs", evidence("Discogs", std::nullopt, {})},
       {"no source", evidence(std::nullopt, std::nullopt, {{"z", "z"}})},
       {"blank source", evidence("   ", 7, {})},
       {"support 2", evidence(" discogs ", 2, {})},
       {"discogs again", evidence("discogs", std::nullopt, {})},
       {"with values", evidence("discogs", std::nullopt, {{" A ", " x "}})}},
      [](const auto& a, const auto& b) {
        return sources::pipeline::evidence_comparison_key(a) < sources::pipeline::evidence_comparison_key(b);
      },
      // A blank source counts as none; absent before present throughout.
      {"no source", "blank source", "discogs", "discogs again", "with values", "support 2"}));

  using TextPair = std::pair<std::string, std::string>;
  // Numbers inside the text get no special treatment: "10" precedes "2" because "1" is below "2",
  // and the capital "B" precedes both small letters.
  rows.push_back(order_row<TextPair>(
      "text pairs byte for byte",
      {{"b 1", {"b", "1"}}, {"B 2", {"B", "2"}}, {"a 2", {"a", "2"}}, {"a 10", {"a", "10"}}, {"b 1 again", {"b", "1"}}},
      std::less<TextPair>{}, {"B 2", "a 10", "a 2", "b 1", "b 1 again"}));

  // The canonical key is the same for all, so the row's result rests on the path and the flag.
  auto field = [](std::string path, bool canonical) {
    resolution::scoring::CanonicalSourceField f;
    f.canonical_key = "title";
    f.field_path = std::move(path);
    f.path_is_canonical = canonical;
    return f;
  };
  // The flag outranks the path: "title" precedes "a.title" because its path is canonical. Within
  // each group the path decides, and the two "a.title" fields tie.
  rows.push_back(order_row<resolution::scoring::CanonicalSourceField>(
      "source fields mapped to canonical keys",
      {{"z.title", field("z.title", false)}, {"title", field("title", true)}, {"a.title", field("a.title", false)},
       {"Brand", field("Brand", true)}, {"a.title again", field("a.title", false)}},
      resolution::scoring::canonical_source_field_before, {"Brand", "title", "a.title", "a.title again", "z.title"}));

  // The order is a template that needs just these two members, so the row can do without a full
  // decision record.
  struct DecisionRow {
    std::string created_at;
    std::string id;
  };
  // Both parts descend. Day 2 comes first, and at the same time stamp id "c" precedes "b". The two
  // "b" rows tie, so the earlier one in the list stays first.
  rows.push_back(order_row<DecisionRow>(
      "field decisions newest first",
      {{"day 1 b", {"2026-01-01T00:00:00.000Z", "b"}},
       {"day 2 a", {"2026-01-02T00:00:00.000Z", "a"}},
       {"day 1 c", {"2026-01-01T00:00:00.000Z", "c"}},
       {"day 1 b again", {"2026-01-01T00:00:00.000Z", "b"}}},
      auto_fill::model::newest_field_decision_first<DecisionRow>, {"day 2 a", "day 1 c", "day 1 b", "day 1 b again"}));

  // The higher count leads, but ids ascend as text, not as numbers, so "10" comes before "9" at
  // the shared count of 5.
  rows.push_back(order_row<ebay::categories::SampledCategoryCount>(
      "sampled categories by count, then id",
      {{"9", {"9", 5}}, {"10", {"10", 5}}, {"3", {"3", 7}}, {"10 again", {"10", 5}}},
      ebay::categories::sampled_category_before, {"3", "10", "10 again", "9"}));

  // Sets the path and id and leaves other members at their defaults.
  auto hidden = [](std::string path, std::string id) {
    auto_fill::inputs::AutoFillProjectionHiddenValue v;
    v.field_path = std::move(path);
    v.field_id = std::move(id);
    return v;
  };
  // "item_specifics.Brand" sorts before "title" although its id 9 is the largest, which shows that
  // the path is settled before the id is looked at.
  rows.push_back(order_row<auto_fill::inputs::AutoFillProjectionHiddenValue>(
      "overlay hidden values by path, then id",
      {{"title 2", hidden("title", "2")}, {"brand 9", hidden("item_specifics.Brand", "9")},
       {"title 1", hidden("title", "1")}, {"title 1 again", hidden("title", "1")}},
      auto_fill::plan::overlay_hidden_value_before, {"brand 9", "title 1", "title 1 again", "title 2"}));

  using PairList = sources::pipeline::EvidenceFieldPairs;
  // Lists compare pair by pair and a list that runs out first is the smaller, so "empty" leads and
  // "a=1" precedes "a=1 b=2". "A=9" comes between because its first name is already smaller than
  // "a".
  rows.push_back(order_row<PairList>("lists of text pairs, a prefix first",
                                     {{"a=1 b=2", {{"a", "1"}, {"b", "2"}}},
                                      {"a=1", {{"a", "1"}}},
                                      {"empty", {}},
                                      {"A=9", {{"A", "9"}}},
                                      {"a=1 again", {{"a", "1"}}}},
                                     std::less<PairList>{}, {"empty", "A=9", "a=1", "a=1 again", "a=1 b=2"}));

  auto hit = [](std::optional<double> score, std::optional<std::string> title) {
    sources::discogs::DiscogsSearchResult r;
    r.score = score;
    r.title = std::move(title);
    return r;
  };
  // A missing score and NaN both rank as 0, below 0.5 and above -1. The title then decides between
  // them: the absent one sorts before "A", which reverses their input order.
  rows.push_back(order_row<sources::discogs::DiscogsSearchResult>(
      "Discogs hits by score, then title",
      {{"0.5 B", hit(0.5, "B")},
       {"none A", hit(std::nullopt, "A")},
       {"NaN untitled", hit(kNaN, std::nullopt)},
       {"0.5 A", hit(0.5, "A")},
       {"-1 A", hit(-1, "A")},
       {"0.5 A again", hit(0.5, "A")}},
      sources::discogs::discogs_search_result_before,
      {"0.5 A", "0.5 A again", "0.5 B", "NaN untitled", "none A", "-1 A"}));

  // The value is the same for all candidates, leaving score and source to decide.
  auto candidate = [](double score, std::string source) {
    resolution::scoring::FieldValueCandidate c;
    c.score = score;
    c.source = std::move(source);
    c.value = "v";
    return c;
  };
  // The odd case and the leading blank are deliberate input for the matching: these entries still
  // have to match "discogs" and " KerboAI ". The lambda below copies the list because the row
  // outlives this function.
  const std::vector<std::string> preferred{"Discogs", " kerboai"};
  // Score comes before preference, so "90 zzz" leads from an unlisted source. At 80 the listed
  // sources go first, in the list's order, then the others by text. NaN ranks behind the real
  // scores here, and its two candidates still fall back to the source.
  rows.push_back(order_row<resolution::scoring::FieldValueCandidate>(
      "value candidates by score, preferred source, source",
      {{"NaN ebay", candidate(kNaN, "ebay")},
       {"80 ebay", candidate(80, "ebay")},
       {"80 KerboAI", candidate(80, " KerboAI ")},
       {"80 discogs", candidate(80, "discogs")},
       {"90 zzz", candidate(90, "zzz")},
       {"NaN bestbuy", candidate(kNaN, "bestbuy")},
       {"80 bestbuy", candidate(80, "bestbuy")},
       {"80 bestbuy again", candidate(80, "bestbuy")}},
      [preferred](const auto& a, const auto& b) { return resolution::scoring::value_candidate_before(a, b, preferred); },
      {"90 zzz", "80 discogs", "80 KerboAI", "80 bestbuy", "80 bestbuy again", "80 ebay", "NaN bestbuy", "NaN ebay"}));

  auto ai = [](std::optional<double> score) { return kerboai::KerboAiFieldCandidate{"title", "v", score}; };
  // A missing score, NaN and 0 tie, so these three stand in input order between 50 and -5. A
  // negative score therefore ranks below no score at all.
  rows.push_back(order_row<kerboai::KerboAiFieldCandidate>(
      "KerboAI candidates by score",
      {{"50", ai(50)}, {"none", ai(std::nullopt)}, {"70", ai(70)}, {"NaN", ai(kNaN)}, {"0", ai(0)},
       {"50 again", ai(50)}, {"-5", ai(-5)}},
      kerboai::kerboai_candidate_before, {"70", "50", "50 again", "none", "NaN", "0", "-5"}));

  // An underscore lies between the capitals and the small letters in ASCII, so "_under" comes
  // first only once "Artist" and "Zip" are lower-cased. "Émile" starts with a byte above ASCII and
  // ends up last.
  rows.push_back(order_row<TextPair>(
      "prompt item specifics by ASCII lower-cased name",
      {{"brand", {"brand", "x"}}, {"Artist", {"Artist", "y"}}, {"Émile", {"Émile", "u"}}, {"BRAND", {"BRAND", "z"}},
       {"_under", {"_under", "w"}}, {"Zip", {"Zip", "v"}}},
      kerboai::context_pair_before, {"_under", "Artist", "brand", "BRAND", "Zip", "Émile"}));

  return rows;
}

}  // namespace sort_orders_test_detail

namespace {

// To cover a new order, add a row to order_rows(); nothing here depends on the element type.
TEST(SortOrders, EachOrderSortsItsListStablyAndIsAStrictWeakOrder) {
  for (const auto& row : sort_orders_test_detail::order_rows()) {
    SCOPED_TRACE(row.name);
    const std::size_t n = row.labels.size();
    // Positions are sorted instead of elements, so the result can be turned back into labels.
    std::vector<std::size_t> order(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = i;
    std::stable_sort(order.begin(), order.end(), row.before);
    std::vector<std::string> sorted;
    for (std::size_t i : order) sorted.push_back(row.labels[i]);
    EXPECT_EQ(sorted, row.expected);

    // Neither one before the other is what the standard sorts treat as equal; the elements
    // themselves may differ, as "Blue" and "BLUE" do.
    auto tied = [&](std::size_t a, std::size_t b) { return !row.before(a, b) && !row.before(b, a); };
    // Tries all triples, n * n * n of them, which is 512 for a list of eight. The rows should stay
    // short for that reason.
    for (std::size_t a = 0; a < n; ++a) {
      EXPECT_FALSE(row.before(a, a)) << row.labels[a];
      for (std::size_t b = 0; b < n; ++b) {
        EXPECT_FALSE(row.before(a, b) && row.before(b, a)) << row.labels[a] << " / " << row.labels[b];
        for (std::size_t c = 0; c < n; ++c) {
          // Transitivity: without it the place of an element would depend on which pairs the sort
          // happens to compare.
          if (row.before(a, b) && row.before(b, c)) {
            EXPECT_TRUE(row.before(a, c)) << row.labels[a] << " < " << row.labels[b] << " < " << row.labels[c];
          }
          // Ties must carry over as well. This is the condition that a bare comparison with NaN
          // fails while passing the three checks above.
          if (tied(a, b) && tied(b, c)) {
            EXPECT_TRUE(tied(a, c)) << row.labels[a] << " ~ " << row.labels[b] << " ~ " << row.labels[c];
          }
        }
      }
    }
  }
}

// The evidence of one result read from two versions of a snapshot: the same
// entries in another order, under the id in another case, are the same lists.
TEST(SortOrders, EvidenceListsOfTwoVersionsCompareRegardlessOfEntryOrder) {
  // The result id and the field values are the two members this test varies.
  auto entry = [](std::string id, std::map<std::string, std::string> values) {
    sources::pipeline::SourceEvidenceCandidate e;
    e.result_id = std::move(id);
    e.field_values = std::move(values);
    return e;
  };
  sources::pipeline::SourceResultSnapshot before;
  // For "r1" the first two entries count, the second despite its trailing blank. The "r2" entry
  // belongs to another result, and the last one has no values and so adds no list.
  before.evidence = {entry("R1", {{"b", "2"}, {"a", "1"}}), entry("r1 ", {{"a", "1"}}), entry("r2", {{"a", "9"}}),
                     entry("r1", {})};
  sources::pipeline::SourceResultSnapshot after;
  after.evidence = {entry(" r1", {{"a", "1"}}), entry("R1", {{"a", "1"}, {"b", "2"}})};

  const auto lists = sources::pipeline::evidence_value_lists(before, "r1");
  // The shorter list comes first although its entry was second, so the lists are sorted, and the
  // pairs inside each run by name.
  EXPECT_EQ(lists, (std::vector<sources::pipeline::EvidenceFieldPairs>{{{"a", "1"}}, {{"a", "1"}, {"b", "2"}}}));
  EXPECT_EQ(lists, sources::pipeline::evidence_value_lists(after, "R1"));
  // A further entry adds a third list, so the comparison does notice a real change.
  after.evidence.push_back(entry("r1", {{"c", "3"}}));
  EXPECT_NE(lists, sources::pipeline::evidence_value_lists(after, "r1"));
}

}  // namespace
}  // namespace kerbonix
