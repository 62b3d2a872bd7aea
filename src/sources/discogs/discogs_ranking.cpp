/*
 * Classifies a typed query, scores each search hit against it and sorts the hits.
 * rank_discogs_search_results picks the source and the artist and title parts, then hands them to
 * score_discogs_search_result, which normalises the query once and compares it with every hit.
 * Points for kind, full title, title and artist are added to the source's base. For "Miles Davis -
 * Kind of Blue" with type "master", a master hit of the same title gets 44 + 3 + 18 + 20 + 14 =
 * 99.
 */
#include "sources/discogs/discogs_ranking.hpp"

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

#include "core/unicode_case.hpp"
#include "core/utf8_text.hpp"
#include "records/text_helpers.hpp"

namespace kerbonix::sources::discogs {

namespace {

bool ranking_is_digit(char c) { return c >= '0' && c <= '9'; }
bool ranking_is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Folds ASCII letters only. An empty expected kind matches nothing but an empty hit kind, so a
// search without a type normally earns no kind bonus.
bool ranking_same_ascii_text(std::string_view a, std::string_view b) {
  return a.size() == b.size() && ascii_lower(a) == ascii_lower(b);
}

double base_score_of(std::string_view source) {
  if (source == "barcode") return 62;
  if (source == "catalog_number") return 54;
  if (source == "text") return 44;
  if (source == "manual") return 36;
  if (source == "title") return 30;
  return 25;
}

// The set drops repeated words. Its views point into `text`, which must outlive it.
std::set<std::string_view> ranking_word_set(std::string_view text) {
  std::set<std::string_view> words;
  for (std::string_view word : records::split_unicode_white_space(text)) words.insert(word);
  return words;
}

// The two trimmed sides of the first " - ", when both are non-empty.
std::optional<std::pair<std::string_view, std::string_view>> split_artist_title(std::string_view text) {
  // Only the first separator splits: "A - B - C" gives "A" and "B - C". A hyphen without spaces
  // around it, as in "AC-DC", does not split.
  const std::size_t at = text.find(" - ");
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view left = trim_unicode_whitespace(text.substr(0, at));
  std::string_view right = trim_unicode_whitespace(text.substr(at + 3));
  if (left.empty() || right.empty()) return std::nullopt;
  return std::pair{left, right};
}

std::string_view title_or_empty(const DiscogsSearchResult& result) {
  return result.title ? std::string_view(*result.title) : std::string_view();
}

// The query in the form every hit is compared with, normalised once per search. `artist` lacks
// digit-only words while `full` keeps them; a part that was not given or was blank stays none.
struct PreparedQuery {
  std::string source;
  double base = 0;
  std::optional<std::string> artist;
  std::optional<std::string> title;
  std::optional<std::string> full;
};

PreparedQuery prepare_query(std::string_view source, std::optional<std::string_view> artist,
                            std::optional<std::string_view> title) {
  PreparedQuery q;
  q.source = std::string(source);
  q.base = base_score_of(source);
  const std::optional<std::string_view> trimmed_artist =
      artist ? std::optional(trim_unicode_whitespace(*artist)) : std::nullopt;
  const std::optional<std::string_view> trimmed_title =
      title ? std::optional(trim_unicode_whitespace(*title)) : std::nullopt;
  if (trimmed_artist && !trimmed_artist->empty()) q.artist = normalize_discogs_artist_text(*trimmed_artist);
  if (trimmed_title && !trimmed_title->empty()) q.title = normalize_discogs_match_text(*trimmed_title);
  // With no artist argument the title doubles as the full text, so a free-text query can earn both
  // the full-title and the title points. An artist that is given but blank leaves `full` unset.
  if (!artist) {
    q.full = q.title;
  } else if (trimmed_artist->size() > 0 && trimmed_title && !trimmed_title->empty()) {
    q.full = normalize_discogs_match_text(std::string(*trimmed_artist) + " - " + std::string(*trimmed_title));
  }
  return q;
}

void score_one(DiscogsSearchResult& result, const PreparedQuery& q, std::string_view expected_kind) {
  double score = q.base;
  std::vector<std::string> reasons{"source:" + q.source};
  if (ranking_same_ascii_text(expected_kind, result.kind)) {
    reasons.emplace_back("kind_match");
    score += 3;
  }
  const std::string_view trimmed = trim_unicode_whitespace(title_or_empty(result));
  // A hit without a title has nothing to compare and loses 10 points: a "manual" hit of another
  // kind ends at 26.
  if (trimmed.empty()) {
    result.score = std::clamp(score - 10, 0.0, 100.0);
    result.reasons = std::move(reasons);
    return;
  }
  // Without a separator the whole hit title is compared as the title and the hit has no artist
  // part.
  std::string_view title_part = trimmed;
  std::optional<std::string_view> artist_part;
  if (auto split = split_artist_title(trimmed)) {
    artist_part = split->first;
    title_part = split->second;
  }
  const std::string result_title = normalize_discogs_match_text(title_part);
  const std::optional<std::string> result_artist =
      artist_part ? normalize_discogs_artist_text(*artist_part) : std::nullopt;
  const std::string full_title = normalize_discogs_match_text(trimmed);

  if (q.full) {
    if (full_title == *q.full) {
      reasons.emplace_back("full_exact");
      score += 18;
    } else if (full_title.find(*q.full) != std::string::npos) {
      reasons.emplace_back("full_contains");
      score += 12;
    }
  }
  if (q.title && !q.title->empty()) {
    if (result_title == *q.title) {
      reasons.emplace_back("title_exact");
      score += 20;
    } else if (result_title.find(*q.title) != std::string::npos) {
      reasons.emplace_back("title_contains");
      score += 14;
    } else {
      // Reached only when neither equality nor containment held. Query "abbey road remastered"
      // against "abbey road" shares 2 of 3 words, 0.67, and earns 10; "abbey road live" against
      // "abbey road demos" shares 2 of 4, 0.5, and earns 6.
      const double overlap = token_overlap_ratio(*q.title, result_title);
      if (overlap >= 0.65) {
        reasons.emplace_back("title_overlap_strong");
        score += 10;
      } else if (overlap >= 0.35) {
        reasons.emplace_back("title_overlap_partial");
        score += 6;
      }
    }
  }
  // An artist made of digits only, such as "311", normalises to an empty text and is skipped here;
  // it still counts within `full`.
  if (q.artist && !q.artist->empty()) {
    if (result_artist && !result_artist->empty()) {
      if (*result_artist == *q.artist) {
        reasons.emplace_back("artist_exact");
        score += 14;
      } else {
        const double overlap = token_overlap_ratio(*q.artist, *result_artist);
        if (overlap >= 0.6) {
          reasons.emplace_back("artist_overlap_strong");
          score += 9;
        } else if (overlap >= 0.3) {
          reasons.emplace_back("artist_overlap_partial");
          score += 5;
        }
      }
    } else if (token_overlap_ratio(*q.artist, full_title) >= 0.3) {
      // The hit has no usable artist part, so its whole title is searched instead. "miles davis"
      // against "miles davis kind of blue" shares 2 of 5 words, 0.4, which is enough for these few
      // points.
      reasons.emplace_back("artist_in_full_title");
      score += 3;
    }
  }
  // The sum can pass 100: a "barcode" source given with matching artist, title and kind would
  // reach 62 + 3 + 18 + 20 + 14 = 117.
  result.score = std::clamp(score, 0.0, 100.0);
  result.reasons = std::move(reasons);
}

}  // namespace

std::string normalize_discogs_match_text(std::string_view text) {
  return records::normalize_match_text(unicode_lowercase(text));
}

std::optional<std::string> normalize_discogs_artist_text(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  const std::string normalized = normalize_discogs_match_text(*text);
  std::string out;
  for (std::string_view word : records::split_unicode_white_space(normalized)) {
    // Dropping number words makes "Nirvana (2)" and "Nirvana" equal, since the brackets have
    // already become separators.
    if (std::all_of(word.begin(), word.end(), ranking_is_digit)) continue;
    if (!out.empty()) out += ' ';
    out += word;
  }
  return out;
}

double token_overlap_ratio(std::string_view left, std::string_view right) {
  const std::set<std::string_view> a = ranking_word_set(left);
  const std::set<std::string_view> b = ranking_word_set(right);
  if (a.empty() || b.empty()) return 0;
  std::size_t common = 0;
  for (std::string_view word : a) common += b.contains(word) ? 1 : 0;
  // Words in both sets were counted twice in the sum, so they are taken off once: two sets of 3
  // sharing 2 give 4.
  const std::size_t all = a.size() + b.size() - common;
  return static_cast<double>(common) / static_cast<double>(all);
}

bool discogs_search_result_before(const DiscogsSearchResult& a, const DiscogsSearchResult& b) {
  // A NaN read as 0 keeps the order total.
  auto score_of = [](const DiscogsSearchResult& r) { return r.score && !std::isnan(*r.score) ? *r.score : 0.0; };
  const double sa = score_of(a);
  const double sb = score_of(b);
  if (sa != sb) return sa > sb;
  return title_or_empty(a) < title_or_empty(b);
}

std::vector<DiscogsSearchResult> score_discogs_search_result(std::vector<DiscogsSearchResult> results,
                                                             std::string_view query_source,
                                                             std::optional<std::string_view> artist,
                                                             std::optional<std::string_view> title,
                                                             std::string_view expected_kind) {
  const PreparedQuery q = prepare_query(query_source, artist, title);
  for (DiscogsSearchResult& result : results) score_one(result, q, expected_kind);
  if (results.size() >= 2) {
    // Hits equal in score and title keep the order in which they came.
    std::stable_sort(results.begin(), results.end(), discogs_search_result_before);
  }
  return results;
}

DiscogsSearchResponse rank_discogs_search_results(DiscogsSearchResponse response, std::string_view query,
                                                  std::optional<std::string_view> requested_type) {
  if (response.results.empty()) return response;
  const std::string_view trimmed = trim_unicode_whitespace(query);
  const std::string_view type = requested_type ? trim_unicode_whitespace(*requested_type) : std::string_view();
  std::string source = "manual";
  std::optional<std::string_view> artist;
  std::optional<std::string_view> title;
  if (!trimmed.empty()) {
    // White space is removed before the digit tests, so a barcode typed in groups, such as "5
    // 012345 678900", counts as 13 digits.
    std::string compact;
    for (std::string_view piece : records::split_unicode_white_space(trimmed)) compact += piece;
    const bool all_digits = !compact.empty() && std::all_of(compact.begin(), compact.end(), ranking_is_digit);
    const bool has_letter = std::any_of(compact.begin(), compact.end(), ranking_is_letter);
    const bool has_digit = std::any_of(compact.begin(), compact.end(), ranking_is_digit);
    // Digit runs of other lengths fall through: "1999" has no letter either, so it ends as a
    // free-text title. Barcode and catalogue queries set neither artist nor title, so their hits
    // differ only by the kind bonus and then by title order.
    if (all_digits && compact.size() >= 8 && compact.size() <= 14) {
      source = "barcode";
    } else if (trimmed.find(' ') == std::string_view::npos && has_letter && has_digit) {
      source = "catalog_number";
    } else {
      const std::string lowered_type = unicode_lowercase(type);
      std::optional<std::pair<std::string_view, std::string_view>> split;
      // When labels or artists are searched, a " - " is taken as part of the name and the query
      // stays whole.
      if (lowered_type != "label" && lowered_type != "artist") split = split_artist_title(trimmed);
      if (split) {
        source = "text";
        artist = split->first;
        title = split->second;
      } else {
        // The source stays "manual", and the missing artist makes prepare_query use this text as
        // the full text too.
        title = trimmed;
      }
    }
  }
  // `artist` and `title` are views into `query`, which outlives this call.
  response.results = score_discogs_search_result(std::move(response.results), source, artist, title, type);
  return response;
}

}  // namespace kerbonix::sources::discogs
