/*
 * Checks that two lists of source references are equal only if they have the same length and the
 * same kind and triple at each position.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "resolution/provenance/record_helpers.hpp"

namespace kerbonix::resolution::provenance {
namespace {

TEST(ResolutionSourceRefs, CompareKindAndTriplePositionByPosition) {
  // a and b differ only in the middle string, while a and bare share their kind and differ only in
  // having a triple.
  const ResolutionSourceRef a{1, std::array<std::string, 3>{"discogs", "r1", "x"}};
  const ResolutionSourceRef b{1, std::array<std::string, 3>{"discogs", "r2", "x"}};
  const ResolutionSourceRef bare{1, std::nullopt};
  const ResolutionSourceRef other_kind{2, std::nullopt};
  struct Case {
    std::vector<ResolutionSourceRef> left, right;
    bool equal;
  };
  const Case cases[] = {
      {{}, {}, true},
      {{a, bare}, {a, bare}, true},
      {{a, bare}, {bare, a}, false},  // order counts
      {{a}, {b}, false},
      {{a}, {a, a}, false},
      {{bare}, {other_kind}, false},
      {{a}, {bare}, false},
  };
  // Trying both orders covers a list that is too short on either side.
  for (const auto& c : cases) {
    EXPECT_EQ(eq_resolution_source_refs(c.left, c.right), c.equal);
    EXPECT_EQ(eq_resolution_source_refs(c.right, c.left), c.equal);
  }
}

}  // namespace
}  // namespace kerbonix::resolution::provenance
