/*
 * Reduces field values to the forms scoring compares, and picks or cleans the forms it shows.
 * Matching works on reduced text: ASCII words with their joins, or one compact key in which case,
 * blanks and punctuation no longer count. Choosing a representative goes the other way: it keeps
 * written forms apart, groups only those equal after whitespace is collapsed, and ranks the groups
 * with the casing class as one of the steps. Apart from the resolver rules read by the score
 * clamp, the results depend only on the arguments.
 */
#include "resolution/scoring/field_values.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include <unicode/uchar.h>

#include "core/unicode_case.hpp"
#include "core/utf8_text.hpp"
#include "item_specifics/key_helpers.hpp"
#include "records/text_helpers.hpp"
#include "resolution/scoring/rules.hpp"

namespace kerbonix::resolution::scoring {

namespace {

bool is_ascii_digit(char c) { return c >= '0' && c <= '9'; }
bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

constexpr std::size_t kShortWord = 4;
constexpr std::size_t kLongestJoin = 24;
constexpr std::size_t kWordsPerJoin = 3;

}  // namespace

// Example: "AC/DC 25" gives ac, dc, 25, then the joins acdc25 and dc25; acdc is left out because
// it has no digit. A byte that is no ASCII letter or digit ends the word, so a non-ASCII character
// acts as a separator.
std::vector<std::string> value_match_tokens(std::string_view text) {
  std::vector<std::string> words;
  std::string current;
  for (const char c : text) {
    if (is_ascii_letter(c) || is_ascii_digit(c)) {
      current.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    } else if (!current.empty()) {
      words.push_back(std::move(current));
      // A moved-from string has unspecified content, so it is cleared before the next word is
      // collected.
      current.clear();
    }
  }
  if (!current.empty()) words.push_back(std::move(current));

  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  for (const auto& word : words) {
    if (seen.insert(word).second) out.push_back(word);
  }
  // Joins run over words rather than out, so a repeated word still has its true neighbours.
  for (std::size_t start = 0; start < words.size(); ++start) {
    std::string join = words[start];
    bool has_short = words[start].size() < kShortWord;
    for (std::size_t next = start + 1; next < words.size() && next < start + kWordsPerJoin; ++next) {
      join += words[next];
      // Another word could only lengthen the join, so the search from this start ends here.
      if (join.size() > kLongestJoin) break;
      has_short = has_short || words[next].size() < kShortWord;
      const bool has_letter = std::any_of(join.begin(), join.end(), is_ascii_letter);
      const bool has_digit = std::any_of(join.begin(), join.end(), is_ascii_digit);
      if (has_short && join.size() >= kShortWord && has_letter && has_digit && seen.insert(join).second) {
        out.push_back(join);
      }
    }
  }
  return out;
}

// The branches exclude one another, so a single prefix goes: "item:item:color" is normalised from
// "item:color". The length removed must equal the length of the prefix text tested beside it.
std::string normalized_key_from_field_path(std::string_view path) {
  std::string_view rest = trim_unicode_whitespace(path);
  if (rest.empty()) return {};
  if (rest.size() >= 15 && rest.starts_with("item_specifics.")) {
    rest.remove_prefix(15);
  } else if (rest.size() >= 16 && rest.starts_with("product_details.")) {
    rest.remove_prefix(16);
  } else if (rest.size() >= 5 && rest.starts_with("item:")) {
    rest.remove_prefix(5);
  }
  return item_specifics::normalize_item_specific_key(rest);
}

std::string compact_match_key(std::string_view text) {
  return records::lower_compact_alphanumeric(records::collapse_whitespace(text));
}

namespace {

// The loop relies on next_code_point moving offset forward even when it yields nothing; such
// positions are skipped.
std::vector<char32_t> code_points(std::string_view text) {
  std::vector<char32_t> out;
  std::size_t offset = 0;
  while (offset < text.size()) {
    if (auto c = next_code_point(text, offset)) out.push_back(*c);
  }
  return out;
}

bool is_upper(char32_t c) { return u_isUUppercase(static_cast<UChar32>(c)); }
bool is_lower(char32_t c) { return u_isULowercase(static_cast<UChar32>(c)); }
bool is_alphabetic(char32_t c) { return u_isUAlphabetic(static_cast<UChar32>(c)); }
// The number categories are added so that digits and fraction signs are not counted as
// punctuation.
bool is_alphanumeric(char32_t c) {
  const auto category = u_charType(static_cast<UChar32>(c));
  return is_alphabetic(c) || category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER ||
         category == U_OTHER_NUMBER;
}

}  // namespace

// Two capitals followed by a small letter inside one word make the whole text irregular, as in
// "DVDs". Otherwise "sony" is uniform, "SONY" is regular because the all-capitals rule starts at
// five letters, and "NIKON" is uniform. Letters without case count as letters but not as capitals,
// so two or more of them alone are uniform.
TextCasing text_casing_class(std::string_view text) {
  for (const auto word : records::split_unicode_white_space(text)) {
    const auto points = code_points(word);
    if (points.size() < 3) continue;
    for (std::size_t i = 0; i + 2 < points.size(); ++i) {
      if (is_upper(points[i]) && is_upper(points[i + 1]) && is_lower(points[i + 2])) return TextCasing::irregular;
    }
  }
  std::size_t letters = 0, upper = 0, lower = 0;
  for (const char32_t c : code_points(text)) {
    if (!is_alphabetic(c)) continue;
    ++letters;
    if (is_upper(c)) ++upper;
    if (is_lower(c)) ++lower;
  }
  if (letters < 2) return TextCasing::regular;
  if (upper == 0) return TextCasing::uniform;
  if (letters >= 5 && lower == 0) return TextCasing::uniform;
  return TextCasing::regular;
}

std::optional<std::string> choose_representative_value(const std::vector<CandidateValueRef>& values) {
  struct Group {
    std::set<std::string> sources;
    std::set<std::string> results;
    std::optional<double> best_score;
  };
  // The key keeps case and punctuation, so "AC/DC" and "ac/dc" compete as separate groups.
  std::map<std::string, Group> groups;
  for (std::size_t position = 0; position < values.size(); ++position) {
    const auto& ref = values[position];
    std::string text = records::collapse_whitespace(ref.value);
    if (text.empty()) continue;
    auto& group = groups[text];
    group.sources.insert(ref.source);
    // One result counts once; a value without a result id is a result of its own.
    const std::string_view result_id = ref.result_id ? trim_unicode_whitespace(*ref.result_id) : std::string_view();
    std::string result_key = ref.source;
    // The zero byte keeps source and id apart, so "a" with id "bc" and "ab" with id "c" stay two
    // results.
    result_key.push_back('\0');
    if (result_id.empty()) {
      result_key += "#" + std::to_string(position);
    } else {
      result_key += result_id;
    }
    group.results.insert(std::move(result_key));
    // Non-finite scores are ignored; a NaN here would break the strict ordering used below.
    if (ref.score && std::isfinite(*ref.score) && (!group.best_score || *ref.score > *group.best_score)) {
      group.best_score = *ref.score;
    }
  }
  const auto punctuation = [](const std::string& text) {
    std::size_t count = 0;
    for (const char32_t c : code_points(text)) {
      if (!is_alphanumeric(c) && !is_unicode_white_space(c)) ++count;
    }
    return count;
  };
  const std::string* best = nullptr;
  const Group* best_group = nullptr;
  // A total order: each step decides only on a tie of the ones before, the
  // text itself last.
  const auto better = [&](const std::string& a, const Group& ga, const std::string& b, const Group& gb) {
    if (ga.sources.size() != gb.sources.size()) return ga.sources.size() > gb.sources.size();
    const auto ca = text_casing_class(a), cb = text_casing_class(b);
    // The enum runs from worst to best, so the greater class wins.
    if (ca != cb) return ca > cb;
    if (ga.results.size() != gb.results.size()) return ga.results.size() > gb.results.size();
    // More marks win: "AC/DC" with one beats "ACDC" with none.
    const auto pa = punctuation(a), pb = punctuation(b);
    if (pa != pb) return pa > pb;
    if (ga.best_score.has_value() != gb.best_score.has_value()) return ga.best_score.has_value();
    if (ga.best_score && *ga.best_score != *gb.best_score) return *ga.best_score > *gb.best_score;
    return a < b;
  };
  for (const auto& [text, group] : groups) {
    if (!best || better(text, group, *best, *best_group)) {
      best = &text;
      best_group = &group;
    }
  }
  if (!best) return std::nullopt;
  return *best;
}

void set_clamped_score_field(Json& object, std::optional<double> score) {
  if (!score) {
    object.erase("score");
    return;
  }
  const auto& caps = load_resolver_rules().caps;
  // A comparison with NaN is false, which selects the floor; std::max with the score as first
  // argument would keep the NaN.
  const double floored = *score >= caps.score_floor ? *score : caps.score_floor;
  object["score"] = std::min(caps.score_ceiling, floored);
}

// Example: ("name", "Foo Bar") followed by ("title", "foo-bar") keeps only the title entry, at its
// own position. The value is compared in compact form, and entries under other keys are passed
// through untouched.
std::vector<SourceFieldEntry> dedupe_title_brand_aliases(const std::vector<SourceFieldEntry>& entries) {
  std::vector<bool> kept(entries.size(), true);
  std::unordered_map<std::string, std::pair<std::size_t, int>> holders;  // alias key -> (position, rank)
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::string key = unicode_lowercase(trim_unicode_whitespace(entries[i].first));
    std::string group;
    int rank = 0;
    if (key == "title" || key == "name") {
      group = "title_name";
      rank = key == "title" ? 0 : 1;
    } else if (key == "brand" || key == "manufacturer") {
      group = "brand_manufacturer";
      rank = key == "brand" ? 0 : 1;
    } else {
      continue;
    }
    const std::string value_key = records::lower_compact_alphanumeric(entries[i].second);
    // Values with an empty compact form would all share one alias key and be dropped as repeats of
    // each other, so they are kept.
    if (value_key.empty()) continue;
    const std::string alias_key = group + "::" + value_key;
    const auto [it, inserted] = holders.try_emplace(alias_key, i, rank);
    if (inserted) continue;
    // The preferred key has rank 0 and takes over from a holder of rank 1; on equal rank the
    // earlier entry stays.
    if (rank < it->second.second) {
      kept[it->second.first] = false;
      it->second = {i, rank};
    } else {
      kept[i] = false;
    }
  }
  std::vector<SourceFieldEntry> out;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (kept[i]) out.push_back(entries[i]);
  }
  return out;
}

std::string join_source_labels(std::vector<std::string> labels) {
  std::vector<std::string> kept;
  for (const auto& label : labels) {
    const std::string_view trimmed = trim_unicode_whitespace(label);
    if (!trimmed.empty()) kept.emplace_back(trimmed);
  }
  std::sort(kept.begin(), kept.end());
  // std::unique removes only neighbouring repeats, so the sort has to come first.
  kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
  if (kept.empty()) return {};
  if (kept.size() == 1) return kept.front();
  if (kept.size() == 2) return kept[0] + " and " + kept[1];
  std::string out;
  for (std::size_t i = 0; i + 1 < kept.size(); ++i) out += kept[i] + ", ";
  return out + "and " + kept.back();
}

}  // namespace kerbonix::resolution::scoring
