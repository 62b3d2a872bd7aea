#pragma once
// Shorter versions of a long listing title, asked of KerboAI as a text-only
// analysis. Nothing is stored: the options go back to the page, which decides.

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/listing_id.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "kerboai/analysis_records.hpp"

namespace kerbonix::db {
class Pool;
}

namespace kerbonix::analysis {

// eBay's title limit: longer titles are worth shortening.
inline constexpr std::size_t kShortTitleMaxCharacters = 80;
inline constexpr std::size_t kShortTitleMaxOptions = 3;
inline constexpr std::string_view kNoTitleProvidedNote = "No title provided.";
inline constexpr std::string_view kNoShorterTitleNote = "No shorter title options were returned.";

// "short-title:<listing part>:<16 hex digits of the title's SHA-256>".
std::string short_title_request_key(std::string_view listing_part, std::string_view collapsed_title);
std::string build_short_title_prompt(std::string_view collapsed_title, const std::optional<std::string>& category);
Json build_short_title_payload(std::string_view prompt);

// Options gathered so far, with their lower-cased keys.
struct TitleOptions {
  std::vector<std::string> options;
  std::set<std::string> seen;
};
// Each line of the text that reads as a title option, cleaned of list marks,
// quotes and "Option 1:"-style labels.
void add_title_options(TitleOptions& options, std::string_view given_title, std::string_view text);
// Strings in order; arrays element by element; objects by member name.
void collect_title_options_from_json(TitleOptions& options, std::string_view given_title, const Json& value);
// From the answer's title, description and item specifics, at most three.
std::vector<std::string> collect_title_options(const kerboai::AnalyzeResponse& analysis, std::string_view given_title);

kerboai::ShortTitleSuggestions short_title_suggestions_from_analysis(const kerboai::AnalyzeResponse& analysis,
                                                                     std::string_view given_title);

// The whole command: statuses "empty" and "not_needed" without a request,
// else "error", "invalid" or "ok" from the answer.
Result<kerboai::ShortTitleSuggestions> suggest_short_titles(db::Pool& pool, const ListingId& listing_id,
                                                            std::string_view title);

}  // namespace kerbonix::analysis
