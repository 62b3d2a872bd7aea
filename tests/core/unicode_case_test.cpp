// Case mapping and canonical normalisation over well-formed and ill-formed
// UTF-8: the valid stretches are mapped, stray bytes stay where they were.

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/unicode_case.hpp"

namespace kerbonix {
namespace {

TEST(UnicodeNormalisation, ComposesAndDecomposesAroundStrayBytes) {
  struct Case {
    std::string text;
    std::string nfc;
    std::string nfd;
  };
  const std::vector<Case> cases{
      {"plain ascii", "plain ascii", "plain ascii"},
      {"Poke\u0301mon", "Pok\u00e9mon", "Poke\u0301mon"},
      {"Pok\u00e9mon", "Pok\u00e9mon", "Poke\u0301mon"},
      {"Vie\u0302\u0323t", "Vi\u1ec7t", "Vie\u0323\u0302t"},  // marks reordered by class
      {"Ko\u0304\u0323ken", "K\u1ecd\u0304ken", "Ko\u0323\u0304ken"},  // no letter holds both
      {"\u212b", "\u00c5", "A\u030a"},  // the angstrom sign is the letter
      {"\u24b6 \uff21", "\u24b6 \uff21", "\u24b6 \uff21"},  // compatibility forms stay
      {"e\xff\u0301", "e\xff\u0301", "e\xff\u0301"},  // a stray byte parts letter and accent
      {"\xc3\xa9\xc3", "\u00e9\xc3", "e\u0301\xc3"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(unicode_nfc(c.text), c.nfc) << c.text;
    EXPECT_EQ(unicode_nfd(c.text), c.nfd) << c.text;
  }
}

TEST(UnicodeCase, FullMappingsAroundStrayBytes) {
  EXPECT_EQ(unicode_lowercase("\u0130STANBUL"), "i\u0307stanbul");
  EXPECT_EQ(unicode_uppercase("stra\u00dfe\xff"), "STRASSE\xff");
  EXPECT_EQ(unicode_lowercase("\u24b6\xc0\uff21"), "\u24d0\xc0\uff41");
}

}  // namespace
}  // namespace kerbonix
