/*
 * Checks the small, pure helpers the coordinator is built from: reading source ids, giving result
 * scopes a sort key, equality and overlap, trimming and lowercasing text, handing out claim
 * tickets, and filtering candidate keys by overrides and clears. The tests call a helper with
 * literal input and compare the answer, mostly from a table whose rows are the rule itself. They
 * share no state, and the claim ticket test builds its own coordinator, so they can run in any
 * order. A changed row is a changed rule for whoever stores, sorts or locks by these values.
 */
#include <limits>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include <gtest/gtest.h>

#include "source_coordinator/source_coordinator.hpp"
#include "source_coordinator/source_key_filters.hpp"
#include "core/unicode_case.hpp"
#include "core/utf8_text.hpp"

namespace kerbonix::source_coordinator {
namespace {

using P = SourceResultPartition;

// Outer white space, including a no-break space, and letter case don't matter, and the listed
// hyphen and underscore spellings are accepted. An inner space or a mere beginning such as "wiki"
// gives no id instead of a near match.
TEST(SourceId, ParsesTheKnownSpellingsOnly) {
  const std::pair<const char*, std::optional<SourceId>> cases[] = {
      {"kerboai", SourceId::kerboai},   {" Kerbo_AI ", SourceId::kerboai},
      {"kerbo-ai", SourceId::kerboai},  {"DISCOGS", SourceId::discogs},
      {"best-buy", SourceId::bestbuy},  {"Best_Buy", SourceId::bestbuy},
      {"bestbuy", SourceId::bestbuy},   {"\u00A0ebay\t", SourceId::ebay},
      {"wikipedia", SourceId::wikipedia}, {"wikidata", SourceId::wikidata},
      {"best buy", std::nullopt},       {"", std::nullopt},
      {"kerbo ai", std::nullopt},       {"wiki", std::nullopt},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parse_source_id(text), expected) << text;
  // The text written for an id must parse back to the same id. Walking kAllSourceIds makes a
  // source added there fail here until the parser knows its text.
  for (SourceId source : kAllSourceIds)
    EXPECT_EQ(parse_source_id(source_id_text(source)), source);
}

TEST(SourceId, TextOrderIsTheLockOrder) {
  std::vector<SourceId> sources(std::begin(kAllSourceIds), std::end(kAllSourceIds));
  // The order comes from the text and not from the enum values, so renaming a source's text moves
  // its place. Code that locks several sources in one common order can't end up waiting in a
  // circle.
  sort_source_ids_by_text(sources);
  std::vector<std::string_view> texts;
  for (SourceId s : sources) texts.push_back(source_id_text(s));
  EXPECT_EQ(texts, (std::vector<std::string_view>{"bestbuy", "discogs", "ebay", "kerboai",
                                                  "wikidata", "wikipedia"}));
}

// A key is the digit of the kind, a colon and the data of the kind. Lot numbers are padded to 20
// characters with the minus sign counted in: 7 gets 19 zeros, -7 a sign and 18 zeros, and the
// smallest 64-bit value fills all 20 without padding.
TEST(ScopeSortKey, Texts) {
  const std::pair<P, const char*> cases[] = {
      {P::results(), "0:results"},
      {P::candidate("release:1"), "1:release:1"},
      {P::discogs_lot(7), "2:00000000000000000007"},
      {P::discogs_lot(-7), "2:-0000000000000000007"},
      {P::discogs_lot(std::numeric_limits<std::int64_t>::min()), "2:-9223372036854775808"},
      {P::discogs_lot_candidate(12, "k"), "3:00000000000000000012:k"},
  };
  for (const auto& [scope, text] : cases) EXPECT_EQ(source_scope_sort_key(scope), text);
  // Padding keeps lots in numeric order and every candidate before every lot.
  EXPECT_LT(source_scope_sort_key(P::discogs_lot(9)), source_scope_sort_key(P::discogs_lot(10)));
  EXPECT_LT(source_scope_sort_key(P::candidate("zzz")), source_scope_sort_key(P::discogs_lot(0)));
}

// Members that don't belong to a scope's kind may hold leftovers, and equality must look past
// them.
TEST(ScopeEquality, ComparesOnlyTheDataOfTheKind) {
  P odd_results = P::results();
  odd_results.candidate_key = "left over";
  odd_results.lot_index = 4;
  EXPECT_EQ(odd_results, P::results());
  // Equal scopes must hash alike, otherwise an unordered container could keep two entries for one
  // scope.
  EXPECT_EQ(SourceResultPartitionHash{}(odd_results), SourceResultPartitionHash{}(P::results()));
  P odd_candidate = P::candidate("a");
  odd_candidate.lot_index = 9;
  EXPECT_EQ(odd_candidate, P::candidate("a"));
  EXPECT_NE(P::candidate("a"), P::candidate("A"));
  EXPECT_NE(P::discogs_lot_candidate(1, "a"), P::discogs_lot_candidate(2, "a"));
  // The kind alone tells these apart: a whole lot is not the same scope as a candidate with an
  // empty key in that lot.
  EXPECT_NE(P::discogs_lot(1), P::discogs_lot_candidate(1, ""));
  const std::vector<P> list = {P::candidate("a"), P::discogs_lot(3)};
  EXPECT_TRUE(source_scope_keys_contain(P::discogs_lot(3), list));
  EXPECT_FALSE(source_scope_keys_contain(P::discogs_lot(4), list));
  EXPECT_FALSE(source_scope_keys_contain(P::results(), {}));
}

struct OverlapCase {
  P a;
  P b;
  bool overlaps;
};

// A whole lot overlaps itself, the candidates inside it and each plain candidate, but not another
// lot. Two candidate scopes of the same kind don't overlap even when they are equal, and the
// results scope overlaps nothing in the table.
TEST(ScopeOverlap, TableAndSymmetry) {
  const OverlapCase cases[] = {
      {P::candidate("a"), P::candidate("a"), false},
      {P::candidate("a"), P::candidate("b"), false},
      {P::candidate("a"), P::discogs_lot(5), true},
      {P::candidate("a"), P::discogs_lot_candidate(5, "a"), true},
      {P::discogs_lot(2), P::discogs_lot(2), true},
      {P::discogs_lot(2), P::discogs_lot(3), false},
      {P::discogs_lot(2), P::discogs_lot_candidate(2, "x"), true},
      {P::discogs_lot(2), P::discogs_lot_candidate(3, "x"), false},
      {P::discogs_lot_candidate(2, "x"), P::discogs_lot_candidate(2, "x"), false},
      {P::discogs_lot_candidate(2, "x"), P::discogs_lot_candidate(2, "y"), false},
      {P::results(), P::results(), false},
      {P::results(), P::candidate("a"), false},
      {P::results(), P::discogs_lot(1), false},
      {P::results(), P::discogs_lot_candidate(1, "a"), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(source_scopes_overlap(c.a, c.b), c.overlaps)
        << source_scope_sort_key(c.a) << " / " << source_scope_sort_key(c.b);
    // Each pair is asked both ways round, so the table needs a mixed pair in one order only.
    EXPECT_EQ(source_scopes_overlap(c.b, c.a), c.overlaps)
        << source_scope_sort_key(c.b) << " / " << source_scope_sort_key(c.a);
  }
}

TEST(UnicodeText, TrimsWhiteSpaceOnlyAtTheEnds) {
  EXPECT_EQ(trim_unicode_whitespace(" \t\n\u00A0L 1\u2003\u3000\u0085"), "L 1");
  EXPECT_EQ(trim_unicode_whitespace("\u200BL"), "\u200BL") << "zero width space is no white space";
  EXPECT_EQ(trim_unicode_whitespace("   "), "");
  EXPECT_EQ(trim_unicode_whitespace(""), "");
  // Stray or overlong bytes are kept as they are.
  EXPECT_EQ(trim_unicode_whitespace("\xC2 L \xA0"), "\xC2 L \xA0");
  // The bytes C0 A0 would be an overlong spelling of a plain space, so a lenient decoder would
  // trim them. In the check before, C2 and A0 are the two halves of a no-break space, torn apart
  // and therefore kept.
  EXPECT_EQ(trim_unicode_whitespace("\xC0\xA0L"), "\xC0\xA0L");
}

TEST(UnicodeText, LowerCasesFully) {
  EXPECT_EQ(unicode_lowercase("ÄBC İ ΣΑΣ"), "äbc i̇ σας");
  EXPECT_EQ(ascii_lower("ÄBC"), "Äbc");
  EXPECT_EQ(unicode_lowercase("AB\xFF"), "ab\xFF") << "invalid UTF-8 keeps its bytes";
  EXPECT_EQ(unicode_lowercase(""), "");
}

TEST(ClaimTicket, StartsAtOneAndSaturatesAtTheLargestValue) {
  SourceCoordinator coordinator;
  EXPECT_EQ(next_claim_ticket(coordinator), 1u);
  EXPECT_EQ(next_claim_ticket(coordinator), 2u);
  constexpr auto kLargest = std::numeric_limits<std::uint64_t>::max();
  // The counter holds the last ticket handed out, so starting one below the largest value the next
  // call returns exactly the largest.
  coordinator.claim_ticket.store(kLargest - 1);
  EXPECT_EQ(next_claim_ticket(coordinator), kLargest);
  EXPECT_EQ(next_claim_ticket(coordinator), kLargest);
  // Only the returned ticket saturates. The second call still adds one to the stored counter,
  // which wraps from the largest value to 0.
  EXPECT_EQ(coordinator.claim_ticket.load(), 0u);
}

TEST(LotCandidateKeys, PrefixTrimAndLowerCase) {
  // A blank key names no candidate: it must not become the bare lot prefix,
  // which would clear an override no candidate has.
  const std::vector<std::string> keys = {"  AbC ", "Release:12", "ÉTÉ", "abc", "", " \t "};
  // Six keys give three entries: "  AbC " and "abc" fall together after trimming and lowercasing,
  // and the two blank ones are dropped. The lot number is written plainly here, without the
  // padding of the sort key.
  EXPECT_EQ(lot_candidate_keys(keys, 1),
            (std::set<std::string>{"lot:1:abc", "lot:1:release:12", "lot:1:été"}));
  const std::vector<std::string> one = {"x"};
  EXPECT_EQ(lot_candidate_keys(one, -3), (std::set<std::string>{"lot:-3:x"}));
  EXPECT_TRUE(lot_candidate_keys({}, 0).empty());
}

TEST(KeysKeptByMatchOverrides, EmptyOverridesKeepEverything) {
  const std::vector<std::string> keys = {"Release:1", " release:2", "master:3"};
  int calls = 0;
  auto normalize = [&calls](SourceId source, std::string_view key) -> std::optional<std::string> {
    ++calls;
    EXPECT_EQ(source, SourceId::discogs);
    auto trimmed = ascii_lower(trim_unicode_whitespace(key));
    if (trimmed.starts_with("master")) return std::nullopt;
    return trimmed;
  };
  EXPECT_EQ(keys_kept_by_match_overrides(keys, SourceId::discogs, {}, normalize),
            (std::set<std::string>(keys.begin(), keys.end())));
  // Without overrides the keys come back before normalize is asked, so even "master:3", which it
  // would reject, is kept.
  EXPECT_EQ(calls, 0);
  // "Release:1" normalizes to a key that isn't listed. "master:3" is listed word for word but
  // still goes, because the comparison uses the normalized form and it has none.
  EXPECT_EQ(keys_kept_by_match_overrides(keys, SourceId::discogs, {"release:2", "master:3"},
                                         normalize),
            (std::set<std::string>{" release:2"}))
      << "kept as given; a key without an override form is dropped";
}

// A selection survives when there is none, when it is blank, or when its trimmed and lowercased
// key isn't among the cleared ones. " A " is compared as "a", and the umlaut row needs Unicode
// lowercasing, as ASCII rules would leave it unchanged.
TEST(SelectionKeptAfterClearing, Rule) {
  const std::set<std::string> cleared = {"a", "ä"};
  EXPECT_TRUE(selection_kept_after_clearing(std::nullopt, cleared));
  EXPECT_TRUE(selection_kept_after_clearing(" \t ", cleared));
  EXPECT_TRUE(selection_kept_after_clearing("", cleared));
  EXPECT_FALSE(selection_kept_after_clearing(" A ", cleared));
  EXPECT_FALSE(selection_kept_after_clearing("Ä", cleared));
  EXPECT_TRUE(selection_kept_after_clearing("b", cleared));
  EXPECT_TRUE(selection_kept_after_clearing("a", {}));
}

TEST(SourceKeys, LotItemsAndScopeOrder) {
  struct LotCase {
    std::optional<std::int64_t> lot;
    const char* key;
    bool matches;
  };
  // The colon after the number is part of the prefix, which keeps lot 1 from taking "lot:10:x".
  // Without a lot, a key matches unless it starts with "lot:", so the bare word "lot" passes.
  const LotCase lots[] = {
      {1, "lot:1:x", true}, {1, "lot:1", false}, {1, "lot:10:x", false}, {10, "lot:10:x", true},
      {std::nullopt, "lot", true}, {std::nullopt, "lot:", false}, {std::nullopt, "ebay:1", true},
      {0, "ebay:1", false},
  };
  for (const auto& c : lots) EXPECT_EQ(matches_lot_item_key(c.lot, c.key), c.matches) << c.key;

  EXPECT_EQ(source_scope_sort_key(P::results()), "0:results");
  EXPECT_EQ(source_scope_sort_key(P::candidate("k")), "1:k");
  EXPECT_EQ(source_scope_sort_key(P::discogs_lot(7)), "2:00000000000000000007");
  EXPECT_EQ(source_scope_sort_key(P::discogs_lot(-7)), "2:-0000000000000000007");
  EXPECT_EQ(source_scope_sort_key(P::discogs_lot_candidate(12, "c")), "3:00000000000000000012:c");
  // The candidate key is the highest Unicode code point, yet it still sorts before a lot because
  // the kind digit decides first.
  EXPECT_LT(source_scope_sort_key(P::candidate("\xF4\x8F\xBF\xBF")), source_scope_sort_key(P::discogs_lot(0)));

  // The sets a and b hold the same members inserted in a different order. The last check compares
  // a with a smaller set whose member it contains, which must not count as equal.
  const std::unordered_set<int> a{1, 2}, b{2, 1}, c{1, 3};
  EXPECT_TRUE(source_sets_equal(a, b));
  EXPECT_FALSE(source_sets_equal(a, c));
  EXPECT_FALSE(source_sets_equal(a, std::unordered_set<int>{1}));
}

}  // namespace
}  // namespace kerbonix::source_coordinator
