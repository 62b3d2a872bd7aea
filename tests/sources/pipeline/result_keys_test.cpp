// Result keys: every spelling of a candidate that reaches the backend must meet
// the one key the pipeline compares by, and partitions must name one scope.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "sources/pipeline/source_result_keys.hpp"

namespace kerbonix::sources::pipeline {
namespace {

// Neighbouring cases differ in one detail to show where a source's rule turns. For Discogs a
// release wins over an earlier master, so "master 12 release 34" gives release:34. For eBay 123456
// is taken out of a URL or a v1 text, while the shorter 12345 is not, and the whole text stays
// behind "item:".
TEST(ResultKeys, OneKeyPerCandidateForEverySource) {
  struct Case {
    SourceId source;
    std::string input;
    std::optional<std::string> key;
  };
  using S = SourceId;
  const Case cases[] = {
      {S::kerboai, "  ", std::nullopt},
      {S::wikidata, "", std::nullopt},
      {S::kerboai, " ABC-12 ", "abc-12"},
      {S::discogs, "https://www.discogs.com/release/123-Artist-Title", "release:123"},
      {S::discogs, "Master 456", "master:456"},
      {S::discogs, "master 12 release 34", "release:34"},
      {S::discogs, "release-title 77", "release:77"},
      {S::discogs, "release", "release"},
      {S::discogs, "r123", "r123"},
      {S::bestbuy, "0006525", "6525"},
      {S::bestbuy, "+123", "123"},
      {S::bestbuy, "0", "0"},
      {S::bestbuy, "-5", "-5"},
      {S::bestbuy, "+", "+"},
      {S::bestbuy, "12AB", "12ab"},
      {S::bestbuy, "99999999999999999999", "99999999999999999999"},
      {S::ebay, "v1|123456|0", "item:123456"},
      {S::ebay, "https://www.ebay.com/itm/123456?x=1", "item:123456"},
      {S::ebay, "v1|12345|0", "item:v1|12345|0"},
      {S::ebay, "item:abc", "item:item:abc"},
      {S::wikipedia, "PAGE: 0042", "page:42"},
      {S::wikipedia, "page:abc", std::nullopt},
      {S::wikipedia, "page:", std::nullopt},
      {S::wikipedia, "page:0", std::nullopt},
      {S::wikipedia, "https://en.wikipedia.org/wiki/Caf%C3%A9_Racer", "title:café racer"},
      {S::wikipedia, "Title: café  racer", "title:café racer"},
      {S::wikipedia, "Foo_Bar", "title:foo bar"},
      {S::wikipedia, " \t ", std::nullopt},
      {S::wikipedia, "100%_Pure", "title:100% pure"},
      {S::wikipedia, "%FF", "title:%ff"},
      {S::wikipedia, "\xC4\xB0stanbul", "title:i\xCC\x87stanbul"},
      {S::wikidata, "https://www.wikidata.org/wiki/Q42", "entity:Q42"},
      {S::wikidata, "q42", "entity:Q42"},
      {S::wikidata, "entity:Q42", "entity:Q42"},
      {S::wikidata, "P31", "entity:P31"},
      {S::wikidata, "Q", "entity:Q"},
      {S::wikidata, "Q12a", "entity:Q12A"},
      {S::wikidata, "Q5 Q42", "entity:Q5"},
      {S::wikidata, "entity:", "entity:"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(normalize_source_result_id(c.source, c.input), c.key)
        << source_id_text(c.source) << " '" << c.input << "'";
  }
}

// Both parts of a lot key are folded: index 02 becomes 2 and the URL becomes release:77, so
// different spellings of one lot candidate share a key and a partition.
TEST(ResultKeys, ScopeKeysOfLotsAndCandidates) {
  using Kind = SourceResultPartition::Kind;
  auto lot = parse_candidate_scope_key(SourceId::discogs, " lot:02:https://discogs.com/release/77 ");
  ASSERT_TRUE(lot);
  EXPECT_EQ(lot->first, "lot:2:release:77");
  EXPECT_EQ(lot->second, SourceResultPartition::discogs_lot_candidate(2, "release:77"));

  // One lot-key reader for claims and selections alike: any ASCII case and a sign.
  auto upper = parse_candidate_scope_key(SourceId::discogs, "LOT:+3:Release 5");
  ASSERT_TRUE(upper);
  EXPECT_EQ(upper->first, "lot:3:release:5");

  // A faulty lot text is refused outright instead of being read as a plain candidate. The faults
  // are, in turn, an empty candidate, a negative index, no index, a space in the index, no
  // candidate part and an index beyond 64 bits.
  for (const char* refused : {"lot:1:", "lot:-1:release:5", "lot::release:5", "lot: 1:release:5", "lot:1",
                              "lot:99999999999999999999:release:5"}) {
    EXPECT_FALSE(parse_candidate_scope_key(SourceId::discogs, refused)) << refused;
    EXPECT_FALSE(parse_discogs_lot_candidate_key(refused)) << refused;
  }
  // A minus sign alone is no fault, only a value below zero is, so -0 passes as lot 0.
  auto minus_zero = parse_discogs_lot_candidate_key("lot:-0:release:1");
  ASSERT_TRUE(minus_zero);
  EXPECT_EQ(minus_zero->lot_index, 0);

  auto plain = parse_candidate_scope_key(SourceId::discogs, "Release 9");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->second.kind, Kind::candidate);
  EXPECT_EQ(plain->second.candidate_key, "release:9");

  // Lot texts are Discogs's alone.
  auto ebay = parse_candidate_scope_key(SourceId::ebay, "lot:1:123456");
  ASSERT_TRUE(ebay);
  EXPECT_EQ(ebay->second, SourceResultPartition::candidate("item:123456"));
  EXPECT_FALSE(parse_candidate_scope_key(SourceId::wikipedia, "page:0"));
}

// Words are trimmed and case-folded before the lookup, but inner characters count: "success!" and
// "no match" with a space give no status, where a search for a contained word would accept the
// first.
TEST(ResultKeys, StatusWordsAreWholeWords) {
  const std::pair<const char*, std::optional<SourceStatus>> cases[] = {
      {" OK ", SourceStatus::success},          {"matched", SourceStatus::success},
      {"NoMatch", SourceStatus::no_match},      {"error", SourceStatus::failed},
      {"not_connected", SourceStatus::unavailable}, {"settings_incomplete", SourceStatus::unavailable},
      {"idle", SourceStatus::idle},             {"success!", std::nullopt},
      {"no match", std::nullopt},               {"", std::nullopt},
  };
  for (const auto& [word, status] : cases) EXPECT_EQ(parse_source_status(word), status) << word;
}

// The selection's texts are tried in order; the first whose Wikipedia result
// id is a title comes back exactly as it was captured.
TEST(ResultKeys, TheFirstWikipediaTitleKeyAsGiven) {
  // "page:x" yields no key and is skipped like the page ids, whereas a bare "12" counts as a title
  // for Wikipedia. A "title:" with nothing after it is passed over as well.
  const std::pair<std::vector<std::string>, std::optional<std::string>> cases[] = {
      {{"page:12", " Title:Abbey Road ", "title:Let It Be"}, " Title:Abbey Road "},
      {{"page:12", "PAGE: 7", "  "}, std::nullopt},
      {{"page:x", "12"}, "12"},
      {{"title:", "title:x"}, "title:x"},
      {{}, std::nullopt},
  };
  for (const auto& [keys, expected] : cases) {
    EXPECT_EQ(find_wikipedia_title_key(keys), expected) << (keys.empty() ? std::string("no keys") : keys.front());
  }
}

}  // namespace
}  // namespace kerbonix::sources::pipeline
