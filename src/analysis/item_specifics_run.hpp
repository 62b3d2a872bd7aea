#pragma once
// KerboAI asked to fill named item specifics of one listing from its photos,
// with what the page already knows as hints. A listing that already holds an
// answer for the same category, primary analysis and photos gets that answer
// back without a request; otherwise the new answer is merged over the earlier
// one and stored (item_specifics_save.hpp).

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/listing_id.hpp"
#include "core/result.hpp"
#include "kerboai/analysis_records.hpp"
#include "services/app_state.hpp"

namespace kerbonix::platform {
class AppHandle;
}

namespace kerbonix::analysis {

inline constexpr std::string_view kNoItemSpecificsRequestedMessage = "No item specifics requested.";
inline constexpr std::string_view kSavedItemSpecificsSignaturePrefix = "kerboai:item-specifics-saved:";
inline constexpr std::size_t kMaxKnownItemSpecificPairs = 50;
inline constexpr std::size_t kMaxKnownItemSpecificValueBytes = 200;

struct ItemSpecificsRequest {
  ListingId listing_id;
  std::vector<std::string> specifics;
  bool only_empty = false;
  std::optional<std::string> category_id;
  std::optional<std::string> category_name;
  std::optional<std::string> category_path;
  std::optional<std::string> known_title;
  std::optional<std::string> known_description;
  std::optional<std::map<std::string, std::string>> known_item_specifics;
};

using KnownPairs = std::vector<std::pair<std::string, std::string>>;

// Trimmed, blank ones dropped, by name, at most fifty.
KnownPairs known_item_specific_pairs(const std::optional<std::map<std::string, std::string>>& known);
std::string build_item_specifics_prompt(std::string_view category_text, const std::optional<std::string>& known_title,
                                        const std::optional<std::string>& known_description,
                                        const KnownPairs& known_pairs);

Result<kerboai::AnalyzeItemSpecificsAnswer> analyze_item_specifics(const AppState& state, platform::AppHandle& app,
                                                                   const ItemSpecificsRequest& request);

}  // namespace kerbonix::analysis
