// Resolving a listing's fields: one field into ranked (and split) candidates,
// all requested fields under the shared worker budget, the cached path, and
// the resolve_fields answer built from a resolution.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "resolution/runs/generation.hpp"
#include "resolution/runs/resolve_fields_result.hpp"
#include "resolution/scoring/tuning.hpp"

namespace kerbonix::resolution::runs {
namespace {

using Keys = std::vector<std::string>;

// The reference is put together as source:result, such as discogs:d1. It has to read the entry's
// own members, because the parameters have been moved from by then.
resolution::scoring::SourceEvidenceEntry evidence(std::string source, std::string result_id,
                                       std::map<std::string, std::string> fields, double score = 90) {
  resolution::scoring::SourceEvidenceEntry e;
  e.source = std::move(source);
  e.result_id = std::move(result_id);
  e.evidence_ref = e.source + ":" + *e.result_id;
  e.score = score;
  e.fields = std::move(fields);
  return e;
}

// One listing with evidence chosen per outcome: the label agrees once trimmed, the genre comes as
// a list to split, the colour contradicts the listing and the description has no source.
struct Fixture {
  ResolutionListingRow listing;
  ResolutionTemplate tmpl{"T1", R"([{"key":"record_label"},{"key":"genre","type":"tags"},{"key":"colour"}])"};
  ResolutionContext context;
  resolution::scoring::SourcePanelComparison comparison;

  Fixture() {
    listing.id = "L1";
    listing.description = "An LP.";
    listing.scoring.title = "Blue Train LP";
    listing.scoring.item_specifics_json = R"({"Record Label":" Blue Note ","Colour":"Black"})";
    context.tuning = resolution::scoring::build_resolver_tuning({});
    context.evidence_entries = {
        evidence("discogs", "d1",
                 {{"title", "Blue Train"}, {"record_label", "Blue Note"}, {"genre", "Jazz, Hard Bop, jazz"}}),
        evidence("ebay", "e1", {{"title", "Blue Train Vinyl"}, {"record_label", "Blue Note"}, {"genre", "Jazz"}}),
        evidence("wikidata", "w1", {{"colour", "Blue"}}),
    };
    context.evidence_sources = {"discogs", "ebay", "wikidata"};
    rebuild();
  }
  // The comparison is derived from the context and the listing, so a test that edits either has to
  // call this again before resolving. It starts over from the request each time rather than adding
  // to the old comparison.
  void rebuild() {
    comparison = prepare_resolution_request(context, listing);
    // The caller adds the template's keys.
    comparison = resolution::scoring::with_requested_field_keys(std::move(comparison), {"record_label", "genre", "colour"});
  }
};

// The pointer goes into the given resolution and is valid while that lives. Null means the key was
// not resolved, and a caller that dereferences it at once relies on the key being there.
const FieldResolution* field_of(const ResolvedListingFields& r, std::string_view key) {
  for (const auto& f : r.fields) {
    if (f.key == key) return &f;
  }
  return nullptr;
}

TEST(SingleFieldResolution, PathsAndKeysWithNothingToResolve) {
  const Fixture fx;
  const auto label = resolve_single_field(3, "record_label", fx.context, fx.comparison, true, false, {});
  ASSERT_TRUE(label);
  EXPECT_EQ(label->field.path, "item_specifics.record_label");
  EXPECT_EQ(label->index, 3u);
  EXPECT_EQ(label->ranked_count, label->field.candidates.size());
  ASSERT_FALSE(label->field.candidates.empty());
  EXPECT_EQ(label->field.candidates.front().value, "Blue Note");

  const auto title = resolve_single_field(0, "title", fx.context, fx.comparison, true, false, {"title"});
  ASSERT_TRUE(title);
  EXPECT_EQ(title->field.path, "title");
  EXPECT_FALSE(title->field.split_candidates);  // never split, whatever the keys say

  // The key holds no letter or digit, so there is no field to name and the result is empty instead
  // of a field with an empty path.
  EXPECT_FALSE(resolve_single_field(0, "?!-", fx.context, fx.comparison, true, false, {}));
}

TEST(SingleFieldResolution, MultiValuedFieldsSplitPerCandidate) {
  const Fixture fx;
  const auto genre = resolve_single_field(0, "genre", fx.context, fx.comparison, true, false, {"genre"});
  ASSERT_TRUE(genre);
  ASSERT_TRUE(genre->field.split_candidates);
  // A multiset keeps equal values apart, so the Jazz of each source is counted; a set would hide
  // whether one had been lost.
  std::multiset<std::string> split;
  for (const auto& c : *genre->field.split_candidates) split.insert(c.value);
  // "Jazz, Hard Bop, jazz" gives Jazz and Hard Bop once; the other source's
  // Jazz stays beside them.
  EXPECT_EQ(split, (std::multiset<std::string>{"Hard Bop", "Jazz", "Jazz"}));
  // Splitting leaves the ranked list alone: Hard Bop appears there just as a part of a longer
  // text, not as a candidate of its own.
  for (const auto& c : genre->field.candidates) EXPECT_NE(c.value, "Hard Bop");

  // Not a tag field: no split.
  const auto plain = resolve_single_field(0, "genre", fx.context, fx.comparison, true, false, {});
  ASSERT_TRUE(plain);
  EXPECT_FALSE(plain->field.split_candidates);
}

TEST(ResolutionGeneration, WorkerSlotsFollowTheBudgetAndOrderIsKept) {
  const Fixture fx;
  struct Case {
    std::uint64_t free_slots;
    unsigned parallelism;
    std::uint64_t taken;
  };
  std::optional<Keys> sequential_keys;
  // The slots taken are the smallest of the free slots, the parallelism and the five fields: 7
  // free and 8 allowed give 5, 7 free and 1 allowed give 1. With none free the run takes 0 and
  // still has to succeed.
  for (const Case& c : std::vector<Case>{{7, 8, 5}, {1, 8, 1}, {0, 8, 0}, {7, 1, 1}, {3, 8, 3}}) {
    ResolutionWorkerBudget budget(c.free_slots);
    // The 99 is a value no case expects, so the row for 0 passes just when the run really writes
    // its count.
    std::uint64_t taken = 99;
    const auto run = run_resolution_generation({}, fx.listing, fx.tmpl, fx.context, fx.comparison,
                                               {.budget = &budget, .parallelism = c.parallelism, .slots_taken = &taken});
    ASSERT_TRUE(run) << run.error();
    EXPECT_EQ(taken, c.taken) << c.free_slots << "/" << c.parallelism;
    EXPECT_EQ(budget.free_slots(), c.free_slots);  // given back
    Keys keys;
    for (const auto& f : run->resolution->fields) keys.push_back(f.key);
    // description, title, then the item specifics in byte order, however many workers ran.
    EXPECT_EQ(keys, (Keys{"description", "title", "colour", "genre", "record_label"}));
    EXPECT_EQ(run->timings.field_count, 5u);
    std::uint64_t ranked = 0;
    for (const auto& f : run->resolution->fields) ranked += f.candidates.size();
    EXPECT_EQ(run->timings.candidate_count, ranked);
    EXPECT_EQ(run->resolution->listing_id, "L1");
  }
}

TEST(ResolutionGeneration, CachedPathGeneratesOnceUntilInputsOrFieldsChange) {
  Fixture fx;
  ResolutionCache cache;
  // The signatures are plain markers here. Nothing ties them to the listing's content, so the test
  // alone decides when the inputs count as changed.
  resolution::inputs::ResolutionInputSignatures sig;
  sig.assessed_inputs_signature = "assessed:1";
  sig.authority_signature = "authority:1";
  ResolveFieldsOptions no_explain;
  no_explain.include_explanation_payloads = false;

  const auto first = resolve_listing_fields_cached(cache, no_explain, fx.listing, fx.tmpl, fx.context, fx.comparison, sig);
  ASSERT_TRUE(first) << first.error();
  // Stored with explanations whatever the caller asked.
  EXPECT_TRUE(field_of(*first->resolution, "record_label")->candidates.front().confidence_formula);

  const auto again = resolve_listing_fields_cached(cache, {}, fx.listing, fx.tmpl, fx.context, fx.comparison, sig);
  ASSERT_TRUE(again);
  // Comparing addresses shows that the stored object itself is shared, not an equal one built
  // again; the total time of 0 goes with no work being done.
  EXPECT_EQ(again->resolution.get(), first->resolution.get());
  EXPECT_EQ(again->timings.total, 0u);

  auto moved = sig;
  moved.authority_signature = "authority:2";
  const auto after_change =
      resolve_listing_fields_cached(cache, {}, fx.listing, fx.tmpl, fx.context, fx.comparison, moved);
  ASSERT_TRUE(after_change);
  // The first result is still held, so its address can't have been reused, and a different pointer
  // means a newly generated resolution.
  EXPECT_NE(after_change->resolution.get(), first->resolution.get());

  // A target the stored result lacks misses even with equal signatures.
  ResolveFieldsOptions more;
  // A target is admitted when the template, the category or the listing knows it, so the listing
  // gets a Style too and the comparison is rebuilt. The signatures stay as they were, which leaves
  // the missing field as the one cause of the miss.
  more.target_item_specific_keys = Keys{"Style"};
  fx.listing.scoring.item_specifics_json = R"({"Record Label":" Blue Note ","Colour":"Black","Style":"Bop"})";
  fx.rebuild();
  const auto wider = resolve_listing_fields_cached(cache, more, fx.listing, fx.tmpl, fx.context, fx.comparison, moved);
  ASSERT_TRUE(wider);
  EXPECT_NE(wider->resolution.get(), after_change->resolution.get());
  EXPECT_TRUE(field_of(*wider->resolution, "style"));
}

TEST(ResolveFieldsAnswer, CurrentValuesDecisionsAndSuggestions) {
  const Fixture fx;
  ResolveFieldsOptions options;
  options.review_threshold = 80;
  const auto run = run_resolution_generation(options, fx.listing, fx.tmpl, fx.context, fx.comparison);
  ASSERT_TRUE(run) << run.error();
  const ResolveFieldsResult result = build_resolve_fields_result(*run->resolution, fx.listing, options);
  EXPECT_EQ(result.listing_id, "L1");
  ASSERT_EQ(result.fields.size(), run->resolution->fields.size());

  std::set<std::string> suggested;
  for (const auto& s : result.suggestions) suggested.insert(s.field_path);
  for (const auto& field : result.fields) {
    // The two go together both ways: no decision without candidates, and no candidates left
    // undecided.
    ASSERT_EQ(field.candidates.empty(), !field.decision.has_value()) << field.field_path;
    if (field.field_path == "item_specifics.record_label") {
      // The listing stores the label with blanks around it; the current value comes back trimmed,
      // so it equals the decision and gives no suggestion.
      EXPECT_EQ(field.current_value, "Blue Note");
      ASSERT_TRUE(field.decision);
      EXPECT_EQ(field.decision->value, "Blue Note");
    }
    if (field.field_path == "description") {
      EXPECT_FALSE(field.decision);
      EXPECT_TRUE(field.review_needed);  // no candidate agrees with anything
    }
    for (const auto& c : field.candidates) {
      ASSERT_TRUE(c.score);
      EXPECT_GE(*c.score, 0);
      EXPECT_LE(*c.score, 100);
    }
    if (field.decision) {
      // The decision's explanation carries the review verdict.
      ASSERT_TRUE(field.decision->confidence_formula_json);
      const Json& formula = *field.decision->confidence_formula_json;
      EXPECT_EQ(formula.at("threshold"), 80.0);
      EXPECT_EQ(formula.at("review_needed"), field.review_needed);
      EXPECT_EQ(formula.at("contender_count"), field.candidates.size());
    }
  }
  // Same value once trimmed: no suggestion; a different colour is suggested.
  EXPECT_FALSE(suggested.contains("item_specifics.record_label"));
  EXPECT_TRUE(suggested.contains("item_specifics.colour"));
  // The loop checks nothing if no colour suggestion exists, which is why its presence is tested
  // just before.
  for (const auto& s : result.suggestions) {
    if (s.field_path != "item_specifics.colour") continue;
    EXPECT_EQ(s.current_value, "Black");
    EXPECT_EQ(s.value, "Blue");
    EXPECT_EQ(s.source, "wikidata");
  }

  // The JSON form has exactly the three members, in order.
  const Json encoded = records::encode(result);
  ASSERT_TRUE(encoded.is_object());
  // Sorted by name, fields would come before listing_id, so this also holds the JSON type to
  // keeping insertion order.
  Keys members;
  for (const auto& [k, v] : encoded.items()) members.push_back(k);
  EXPECT_EQ(members, (Keys{"listing_id", "fields", "suggestions"}));
}

TEST(ResolveFieldsAnswer, ExplanationsOffLeaveOnlyTheReviewAnnotation) {
  const Fixture fx;
  ResolveFieldsOptions options;
  options.include_explanation_payloads = false;
  const auto run = run_resolution_generation(options, fx.listing, fx.tmpl, fx.context, fx.comparison);
  ASSERT_TRUE(run);
  const auto result = build_resolve_fields_result(*run->resolution, fx.listing, options);
  // If no field had a decision, the checks after the continue would not run and the test would
  // pass without testing them; this flag rules that out.
  bool saw_decision = false;
  for (const auto& field : result.fields) {
    // The switch strips formulas from the candidates; the decision is checked apart because the
    // review may still annotate it.
    for (const auto& c : field.candidates) EXPECT_FALSE(c.confidence_formula_json) << field.field_path;
    if (!field.decision) continue;
    saw_decision = true;
    // No threshold: an annotation only where review is needed.
    EXPECT_EQ(field.decision->confidence_formula_json.has_value(), field.review_needed) << field.field_path;
    if (field.decision->confidence_formula_json) {
      EXPECT_FALSE(field.decision->confidence_formula_json->contains("inputs"));
    }
  }
  EXPECT_TRUE(saw_decision);
}

}  // namespace
}  // namespace kerbonix::resolution::runs
