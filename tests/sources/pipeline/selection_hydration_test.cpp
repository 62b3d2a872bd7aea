// Restoring stored selections: each selection takes the stored evidence of
// every key it is known by, and keeps as aliases only the keys that no other
// selection of the source shares or is known by.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "sources/pipeline/selection_hydration.hpp"
#include "store_db.hpp"

namespace kerbonix::sources::pipeline {
namespace hydration_test_detail {

// Source and evidence kind are fixed, so the cases vary only the title and the result id. The
// result id is the key that has to match a selection, written as a title, a page number or an
// address.
SourceEvidenceCandidate page_evidence(std::string result_id, std::string title) {
  return kerbonix::testing::titled_evidence("wikipedia", std::move(result_id), "cached_result", std::move(title));
}

// The title becomes the candidate id, while any further keys of the selection have to come from
// the metadata.
SourceSelection page_pick(std::string title, Json metadata) {
  SourceSelection s;
  s.candidate_id = std::move(title);
  s.metadata = std::move(metadata);
  s.use_origin = SourceSelectionUseOrigin::manual;
  return s;
}

// Keeps the order of the evidence, and turns a missing id into an empty string so that such an
// entry shows up in a comparison instead of vanishing.
std::vector<std::string> result_ids(const std::vector<SourceEvidenceCandidate>& evidence) {
  std::vector<std::string> ids;
  for (const auto& e : evidence) ids.push_back(e.result_id.value_or(""));
  return ids;
}

}  // namespace hydration_test_detail

namespace {

using namespace hydration_test_detail;

TEST(SelectionHydration, EvidenceByEveryKeyAndOnlyAliasesNoOtherSelectionClaims) {
  SourceSelectionAuthority authority;
  // Both pages captured the same address; the first also asked for the second's title.
  authority.selections = {
      page_pick("Blue Train", Json{{"title", "Blue Train"},
                                   {"requested_title", "Giant Steps"},
                                   {"url", "https://en.wikipedia.org/wiki/Shared_Page"},
                                   {"page_id", 11}}),
      page_pick("Giant Steps",
                Json{{"title", "Giant Steps"}, {"url", "https://en.wikipedia.org/wiki/Shared_Page"}, {"page_id", 22}}),
  };
  // "Blue_Train" belongs to the title "Blue Train" despite the underscore, and "page:11" to the
  // page_id 11. "Unrelated" matches no key and must end up in neither selection.
  authority.selected_evidence = {page_evidence("Blue_Train", "Blue Train"), page_evidence("page:11", "Blue Train"),
                                 page_evidence("Giant Steps", "Giant Steps"),
                                 page_evidence("https://en.wikipedia.org/wiki/Shared_Page", "Shared"),
                                 page_evidence("Unrelated", "Other")};

  auto rebuilt = rebuild_persisted_selection_authority(SourceId::wikipedia, authority);
  // Stops the test here on failure, because the lines below dereference the result and index into
  // it.
  ASSERT_TRUE(rebuilt) << rebuilt.error();
  ASSERT_EQ(rebuilt->size(), 2u);
  const auto& blue = (*rebuilt)[0];
  const auto& giant = (*rebuilt)[1];
  EXPECT_EQ(blue.result_id, "title:blue train");
  EXPECT_EQ(giant.result_id, "title:giant steps");
  // Four entries arrive in their stored order: by title, by page number, by requested title and by
  // address. The last two also go to the second selection, so evidence may be shared where an
  // alias may not.
  EXPECT_EQ(result_ids(blue.evidence), (std::vector<std::string>{"Blue_Train", "page:11", "Giant Steps",
                                                                 "https://en.wikipedia.org/wiki/Shared_Page"}));
  EXPECT_EQ(result_ids(giant.evidence),
            (std::vector<std::string>{"Giant Steps", "https://en.wikipedia.org/wiki/Shared_Page"}));
  // The shared address and the other page's own key are nobody's alias.
  EXPECT_EQ(blue.aliases, (std::vector<std::string>{"page:11"}));
  // No stored evidence has the id page:22, so this alias comes from the page_id in the metadata
  // alone.
  EXPECT_EQ(giant.aliases, (std::vector<std::string>{"page:22"}));
}

TEST(SelectionHydration, ASelectionWithoutCapturedValuesIsRefused) {
  SourceSelectionAuthority authority;
  authority.selections = {page_pick("Blue Train", Json{{"title", "Blue Train"}})};
  auto bare = page_evidence("Blue Train", "Blue Train");
  // The entry still matches the selection by its id, but without field values it does not count as
  // captured evidence.
  bare.field_values.clear();
  // The second entry has values but belongs to another page, so it cannot stand in for the bare
  // one.
  authority.selected_evidence = {bare, page_evidence("Other Page", "Other")};
  auto rebuilt = rebuild_persisted_selection_authority(SourceId::wikipedia, authority);
  ASSERT_FALSE(rebuilt);
  EXPECT_EQ(rebuilt.error().message,
            "Persisted wikipedia selection title:blue train has no captured evidence.");
}

}  // namespace
}  // namespace kerbonix::sources::pipeline
