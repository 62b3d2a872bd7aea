/*
 * Reduces the many spellings of a result id, such as an address, a bare number or a prefixed key,
 * to one text per source, so that equal candidates compare equal as plain strings.
 * normalize_source_result_id trims the text and passes it to the rule of its source, except that
 * Wikipedia text goes in untrimmed because that rule collapses white space itself. A Discogs lot
 * key wraps such a key with a lot index, and parse_candidate_scope_key tries that form before a
 * plain key. No state is shared, and a blank text gives no key.
 */
#include "sources/pipeline/source_result_keys.hpp"

#include <charconv>

#include "common/url_text.hpp"
#include "core/unicode_case.hpp"
#include "core/utf8_text.hpp"
#include "records/text_helpers.hpp"

namespace kerbonix::sources::pipeline {
namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Changes just the bytes a to z, so multi-byte UTF-8 sequences pass through intact and the length
// stays the same.
std::string ascii_upper(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// The prefix must be given in lower case, because just the text is folded before the comparison.
bool starts_with_ascii_ci(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && ascii_lower(text.substr(0, prefix.size())) == prefix;
}

// An optional "+" or "-" and at least one digit, nothing else, in range.
std::optional<std::int64_t> parse_signed_decimal(std::string_view text) {
  std::string_view digits = text;
  bool negative = false;
  // The sign comes off first because std::from_chars refuses a leading "+". At most one is
  // removed, so "+-5" leaves "-5" and fails the digit check below.
  if (!digits.empty() && (digits.front() == '+' || digits.front() == '-')) {
    negative = digits.front() == '-';
    digits.remove_prefix(1);
  }
  if (digits.empty()) return std::nullopt;
  for (char c : digits) {
    if (!is_digit(c)) return std::nullopt;
  }
  // Read with the sign so that the most negative value is still in range.
  const std::string signed_text = (negative ? "-" : "") + std::string(digits);
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(signed_text.data(), signed_text.data() + signed_text.size(), value);
  // A number beyond 64 bits sets ec, so overflow gives none and not a clipped value.
  if (ec != std::errc() || end != signed_text.data() + signed_text.size()) return std::nullopt;
  return value;
}

// "Release/0249-x7" becomes "release:0249": the first digit run after the word counts, and leading
// zeros stay. A text without either word, or with no digits after it, is kept in lower case.
std::optional<std::string> discogs_key(std::string_view trimmed) {
  const std::string lower = ascii_lower(trimmed);
  // "release" is tried before "master" wherever the two stand in the text. In "master/12/release"
  // no digits follow "release", so the loop moves on and gives "master:12".
  for (std::string_view word : {std::string_view("release"), std::string_view("master")}) {
    const std::size_t at = lower.find(word);
    if (at == std::string::npos) continue;
    std::string_view rest = std::string_view(lower).substr(at + word.size());
    while (!rest.empty() && !is_digit(rest.front())) rest.remove_prefix(1);
    while (!rest.empty() && !is_digit(rest.back())) rest.remove_suffix(1);
    if (rest.empty()) continue;
    std::size_t run = 0;
    while (run < rest.size() && is_digit(rest[run])) ++run;
    return std::string(word) + ":" + std::string(rest.substr(0, run));
  }
  return lower;
}

std::string bestbuy_key(std::string_view trimmed) {
  // Printing the parsed number drops a plus sign and leading zeros, so "+00123" and "123" share
  // the key "123". Zero, negative and overflowing numbers fall through and stay text.
  if (auto number = parse_signed_decimal(trimmed); number && *number > 0) return std::to_string(*number);
  return ascii_lower(trimmed);
}

// Looks for an item number of six or more digits: "v1|123456789|0" gives "item:123456789". Shorter
// runs are passed over, and a text without a long enough run is kept whole in lower case behind
// "item:".
std::string ebay_key(std::string_view trimmed) {
  if (trimmed.starts_with("v1|")) {
    std::string_view field = trimmed.substr(3);
    field = field.substr(0, field.find('|'));
    bool digits = field.size() >= 6;
    for (char c : field) digits = digits && is_digit(c);
    // A second field that is short or not all digits is no failure; the scan below then searches
    // the whole text, the leading "v1" included.
    if (digits) return "item:" + std::string(field);
  }
  for (std::size_t i = 0; i < trimmed.size();) {
    if (!is_digit(trimmed[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < trimmed.size() && is_digit(trimmed[end])) ++end;
    if (end - i >= 6) return "item:" + std::string(trimmed.substr(i, end - i));
    i = end;
  }
  return "item:" + ascii_lower(trimmed);
}

std::optional<std::string> wikipedia_key(std::string_view text) {
  std::string collapsed = records::collapse_whitespace(text);
  if (starts_with_ascii_ci(collapsed, "page:")) {
    const std::string_view rest = trim_unicode_whitespace(std::string_view(collapsed).substr(5));
    if (rest.empty()) return std::nullopt;
    for (char c : rest) {
      if (!is_digit(c)) return std::nullopt;
    }
    const auto number = parse_signed_decimal(rest);
    // The digit check above lets no sign through, so zero and overflow are what remains to refuse.
    // "page:007" gives "page:7".
    if (!number || *number == 0) return std::nullopt;
    return "page:" + std::to_string(*number);
  }
  std::string title = records::collapse_whitespace(collapsed);
  if (title.empty()) return std::nullopt;
  if (starts_with_ascii_ci(title, "title:")) title.erase(0, 6);
  const std::string lower = ascii_lower(title);
  // Folding ASCII keeps byte positions, so an offset found in the lower-case copy is valid in
  // title. The cut comes before percent decoding, so an encoded slash does not count as part of
  // "/wiki/".
  if (const std::size_t at = lower.rfind("/wiki/"); at != std::string::npos) title.erase(0, at + 6);
  if (auto decoded = common::percent_decode_utf8(title)) title = std::move(*decoded);
  // Runs after decoding so that an underscore written as %5F becomes a space too.
  for (char& c : title) {
    if (c == '_') c = ' ';
  }
  // Lowercasing can leave character sequences that are not composed, so the text is composed again
  // afterwards; otherwise two equal titles could differ in bytes.
  title = unicode_nfc(unicode_lowercase(unicode_nfc(title)));
  title = records::collapse_whitespace(title);
  if (title.empty()) return std::nullopt;
  return "title:" + title;
}

std::string wikidata_key(std::string_view trimmed) {
  std::string upper = ascii_upper(trimmed);
  // Removes the prefix that this function adds itself, so that a finished key fed back in does not
  // gain a second one.
  if (upper.size() >= 7 && upper.starts_with("ENTITY:")) upper.erase(0, 7);
  auto is_token_char = [](char c) { return is_digit(c) || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  for (std::size_t i = 0; i < upper.size();) {
    if (!is_token_char(upper[i])) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < upper.size() && is_token_char(upper[end])) ++end;
    const std::string_view token = std::string_view(upper).substr(i, end - i);
    // A token is a whole run of letters and digits, so "wiki/q42" yields "entity:Q42" while "Q42X"
    // is no match. The first matching token wins.
    bool entity = token.size() >= 2 && token.front() == 'Q';
    for (char c : token.substr(1)) entity = entity && is_digit(c);
    if (entity) return "entity:" + std::string(token);
    i = end;
  }
  return "entity:" + upper;
}

}  // namespace

std::optional<std::string> normalize_source_result_id(SourceId source, std::string_view text) {
  if (source == SourceId::wikipedia) {
    if (text.empty()) return std::nullopt;
    return wikipedia_key(text);
  }
  const std::string_view trimmed = trim_unicode_whitespace(text);
  if (trimmed.empty()) return std::nullopt;
  switch (source) {
    case SourceId::kerboai: return ascii_lower(trimmed);
    case SourceId::discogs: return discogs_key(trimmed);
    case SourceId::bestbuy: return bestbuy_key(trimmed);
    case SourceId::ebay: return ebay_key(trimmed);
    case SourceId::wikidata: return wikidata_key(trimmed);
    case SourceId::wikipedia: break;
  }
  return std::nullopt;
}

std::optional<std::string> find_wikipedia_title_key(std::span<const std::string> keys) {
  for (const std::string& key : keys) {
    const auto form = normalize_source_result_id(SourceId::wikipedia, key);
    // Text without a prefix also counts, since it normalises to a title, whereas "page:12" is
    // skipped. The caller gets its own spelling back, not the normalised form.
    if (form && form->starts_with("title:")) return key;
  }
  return std::nullopt;
}

std::optional<DiscogsLotCandidateKey> parse_discogs_lot_candidate_key(std::string_view text) {
  const std::string lower = ascii_lower(trim_unicode_whitespace(text));
  if (lower.size() <= 3 || !lower.starts_with("lot:")) return std::nullopt;
  // The search starts after "lot:", and just this colon splits index from id, so the id may hold
  // colons: "LOT:+2:release:55" gives index 2 and "release:55".
  const std::size_t colon = lower.find(':', 4);
  if (colon == std::string::npos) return std::nullopt;
  const auto index = parse_signed_decimal(std::string_view(lower).substr(4, colon - 4));
  if (!index || *index < 0) return std::nullopt;
  auto key = normalize_source_result_id(SourceId::discogs, std::string_view(lower).substr(colon + 1));
  if (!key) return std::nullopt;
  return DiscogsLotCandidateKey{*index, std::move(*key)};
}

std::string discogs_lot_candidate_key_text(std::int64_t lot_index, std::string_view candidate_key) {
  return "lot:" + std::to_string(lot_index) + ":" + std::string(candidate_key);
}

std::optional<std::pair<std::string, SourceResultPartition>> parse_candidate_scope_key(SourceId source,
                                                                                        std::string_view text) {
  const std::string_view trimmed = trim_unicode_whitespace(text);
  if (source == SourceId::discogs) {
    if (auto lot = parse_discogs_lot_candidate_key(trimmed)) {
      // Rebuilding the text from the parsed parts makes "LOT:+2:Release/55" and "lot:2:release:55"
      // the same key. It must happen before the candidate key is moved into the partition.
      std::string key_text = discogs_lot_candidate_key_text(lot->lot_index, lot->candidate_key);
      return std::pair{std::move(key_text),
                       SourceResultPartition::discogs_lot_candidate(lot->lot_index, std::move(lot->candidate_key))};
    }
    // A text in the lot form that is no valid lot key names no candidate.
    if (ascii_lower(trimmed.substr(0, 4)) == "lot:") return std::nullopt;
  }
  auto key = normalize_source_result_id(source, trimmed);
  if (!key) return std::nullopt;
  return std::pair{*key, SourceResultPartition::candidate(*key)};
}

std::optional<SourceStatus> parse_source_status(std::string_view text) {
  // Several stored words fold into one status, for example "ready" and "matched" into success. An
  // unlisted word gives none, which leaves the choice of a default to the caller.
  const std::string word = unicode_lowercase(trim_unicode_whitespace(text));
  if (word == "idle") return SourceStatus::idle;
  if (word == "running") return SourceStatus::running;
  if (word == "ok" || word == "ready" || word == "success" || word == "matched") return SourceStatus::success;
  if (word == "empty") return SourceStatus::empty;
  if (word == "no_match" || word == "nomatch") return SourceStatus::no_match;
  if (word == "error" || word == "failed") return SourceStatus::failed;
  if (word == "unavailable" || word == "not_connected" || word == "settings_incomplete") {
    return SourceStatus::unavailable;
  }
  return std::nullopt;
}

}  // namespace kerbonix::sources::pipeline
