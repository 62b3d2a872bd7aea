// The aspect names under which a listing's item specifics are sent.

#include "item_specifics/aspect_name_index.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace kerbonix::item_specifics {
namespace {

using ::testing::IsEmpty;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;

EbayCategoryAspect aspect(std::string name, bool allows_multiple) {
  EbayCategoryAspect out;
  out.name = std::move(name);
  out.allows_multiple = allows_multiple;
  return out;
}

TEST(AspectNameIndex, TheAspectsAloneWhenTheCategoryListsAny) {
  EbayCategoryRequirements requirements;
  requirements.required_specifics = {"Model"};
  requirements.optional_specifics = {"Year"};
  requirements.aspects = {aspect(" Brand", false), aspect("BRAND", true), aspect("Features", true), aspect("%%", true)};
  // The first of a key wins, its name as eBay spelled it; a name without a key
  // is skipped; the specifics lists are not read.
  EXPECT_THAT(
      index_item_aspect_names(requirements),
      UnorderedElementsAre(Pair("brand", AspectName{" Brand", false}), Pair("features", AspectName{"Features", true})));
}

TEST(AspectNameIndex, TheSpecificsListsWhenThereAreNoAspects) {
  EbayCategoryRequirements requirements;
  requirements.required_specifics = {"Record Label", "--"};
  requirements.optional_specifics = {"record label", "Year"};
  EXPECT_THAT(index_item_aspect_names(requirements),
              UnorderedElementsAre(Pair("record_label", AspectName{"Record Label", false}),
                                   Pair("year", AspectName{"Year", false})));
  EXPECT_THAT(index_item_aspect_names(EbayCategoryRequirements{}), IsEmpty());
}

}  // namespace
}  // namespace kerbonix::item_specifics
