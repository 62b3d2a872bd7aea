#pragma once
// An article's first sections with the HTML of each: the section list from
// the parse API, at most its first twelve entries (those with a heading), the
// texts fetched at most four at a time and taken in list order, each
// sanitised. The finished list is cached for a day; a list in which a text
// failed is answered but not stored.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/result.hpp"
#include "services/cloud_endpoints.hpp"
#include "services/http_client.hpp"
#include "sources/wikipedia/wikipedia_records.hpp"

namespace kerbonix {
struct AppState;
}

namespace kerbonix::sources::wikipedia {

inline constexpr std::size_t kWikipediaSectionsLooked = 12;
inline constexpr std::size_t kWikipediaSectionTextsAtOnce = 4;
// A section's HTML is sanitised up to this size; the rest is cut, and the
// note says so.
inline constexpr std::size_t kWikipediaSectionTextMaxBytes = std::size_t{2} * 1024 * 1024;
inline constexpr std::string_view kWikipediaSectionCutNote =
    "<p>(The rest of this section is longer than 2 MB and is not shown.)</p>";
// A section's reply, the HTML inside JSON with its quotes escaped, is read up
// to this; a longer one fails like any other text that can't be had.
inline constexpr std::size_t kWikipediaSectionReplyMaxBytes = 4 * kWikipediaSectionTextMaxBytes;

// sha256_hex_parts("sections", trimmed title, language).
std::string wikipedia_sections_cache_key(std::string_view trimmed_title, std::string_view language);

// The kept entries of a section list, in order, each with its index text
// (empty when the entry has none): at most the first twelve entries are
// looked at, and those whose trimmed `line` is empty are dropped.
std::vector<std::pair<WikipediaSection, std::string>> select_wikipedia_sections(
    const std::vector<WikipediaParseSectionItem>& items);

// One section's sanitised HTML ("" when the answer has no text; its first
// kWikipediaSectionTextMaxBytes and the note when it is longer), or
// "Wikipedia section text failed (<status>): <body>" and the like.
Result<std::string> fetch_wikipedia_section_text(const services::HttpClient& client,
                                                 const services::CloudIntegrationsAccess& access,
                                                 std::string_view language, std::string_view trimmed_title,
                                                 std::string_view index);

// The command's work: "Missing Wikipedia title." for a blank title, the cached
// list when fresh, else the list request and the texts.
Result<std::vector<WikipediaSection>> fetch_wikipedia_sections(AppState& state, std::string_view title,
                                                               std::optional<std::string_view> language);

}  // namespace kerbonix::sources::wikipedia
