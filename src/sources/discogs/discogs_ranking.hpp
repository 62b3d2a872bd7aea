#pragma once
// Scoring and ordering Discogs search hits: every hit gets a score from 0 to
// 100 and the reason codes behind it, and the list is sorted best first.
//
// A query source names what was searched for and sets the base score:
// "barcode" 62, "catalog_number" 54, "text" (artist " - " title) 44,
// "manual" 36, "title" 30, anything else 25. Reasons are "source:<source>"
// first, then at most one each of kind, full-title, title and artist codes.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sources/discogs/discogs_records.hpp"

namespace kerbonix::sources::discogs {

// Full Unicode lower-casing, then every character other than an ASCII letter
// or digit is a separator; the words joined by single spaces ("Motörhead: Ace
// of Spades!" gives "mot rhead ace of spades").
std::string normalize_discogs_match_text(std::string_view text);
// The match text without the words made of digits only ("Blink-182" gives
// "blink", "10cc" stays); none stays none, a present text may become empty.
std::optional<std::string> normalize_discogs_artist_text(std::optional<std::string_view> text);
// Distinct words in common over distinct words in either; 0 when either is empty.
double token_overlap_ratio(std::string_view left, std::string_view right);

// The order of scored hits: the higher score first (absent or not a number
// counts as 0), then the title byte for byte (absent counts as empty).
bool discogs_search_result_before(const DiscogsSearchResult& a, const DiscogsSearchResult& b);

// Sets `score` and `reasons` on every hit (earlier ones replaced) and sorts
// them stably by that order.
std::vector<DiscogsSearchResult> score_discogs_search_result(std::vector<DiscogsSearchResult> results,
                                                             std::string_view query_source,
                                                             std::optional<std::string_view> artist,
                                                             std::optional<std::string_view> title,
                                                             std::string_view expected_kind);

// What a typed query is (barcode, catalogue number, "artist - title" text or
// free text), then the hits scored against it; the pagination is untouched.
DiscogsSearchResponse rank_discogs_search_results(DiscogsSearchResponse response, std::string_view query,
                                                  std::optional<std::string_view> requested_type);

}  // namespace kerbonix::sources::discogs
