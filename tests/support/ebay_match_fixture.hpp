#pragma once
// The user's eBay match as the tests store it: match_type "selected", reason
// "user_selected", the given selected item and results, no selected fields.

#include <optional>
#include <utility>
#include <vector>

#include "ebay/api/ebay_results_records.hpp"

namespace kerbonix::testing {

inline ebay::api::EbayResultMatchInfo user_match(std::optional<ebay::api::EbayBrowseItemDetails> selected,
                                                 std::vector<ebay::api::EbayBrowseItemDetails> results) {
  ebay::api::EbayResultMatchInfo match;
  match.match_type = "selected";
  match.reason = "user_selected";
  match.selected = std::move(selected);
  match.selected_results = std::move(results);
  return match;
}

}  // namespace kerbonix::testing
