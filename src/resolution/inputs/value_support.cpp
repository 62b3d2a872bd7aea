/*
 * Measures the backing of a value by reducing texts to tokens and comparing those. Candidates
 * whose token set holds the value's token are grouped by source family, and the groups are then
 * summed, so several candidates of one family count as one source. Candidates without a source
 * family are left out throughout. The functions keep no state between calls.
 */
#include "resolution/inputs/value_support.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "core/utf8_text.hpp"
#include "records/text_helpers.hpp"
#include "sources/pipeline/source_selection_keys.hpp"

namespace kerbonix::resolution::inputs {

namespace {

bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// The family a candidate speaks for, or empty when it speaks for none.
std::string supporting_family(std::string_view source) {
  if (!sources::pipeline::is_source_family_key(source)) return {};
  return sources::pipeline::source_family_key(source);
}

std::uint64_t saturating_sum(std::uint64_t a, std::uint64_t b) {
  // Testing against max - b avoids the overflow that a + b could cause: with b = 1, only a = max
  // exceeds max - 1, and the sum stays at max.
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

struct FamilySupport {
  // A family gets an entry only through a matching candidate, so its support is at least 1.
  std::uint64_t support = 1;
  std::optional<std::uint64_t> result_count;
  std::unordered_set<std::string> result_ids;
};

}  // namespace

std::string normalize_value_token(std::string_view text) { return records::lower_compact_alphanumeric(text); }

std::unordered_set<std::string> value_token_set(std::string_view text, bool multi_value) {
  std::unordered_set<std::string> tokens;
  const auto add = [&](std::string_view piece) {
    std::string token = normalize_value_token(piece);
    if (!token.empty()) tokens.insert(std::move(token));
  };
  if (!multi_value) {
    add(text);
    return tokens;
  }
  // The last piece has no comma after it, so the break follows the add. "Rock,,Pop" gives "rock"
  // and "pop"; the empty middle piece is dropped by add.
  for (;;) {
    const std::size_t comma = text.find(',');
    add(text.substr(0, comma));
    if (comma == std::string_view::npos) break;
    text.remove_prefix(comma + 1);
  }
  return tokens;
}

std::unordered_set<std::string> collect_supported_value_tokens(
    std::span<const auto_fill::model::AutoFillPlanSnapshotCandidate> candidates, bool multi_value) {
  std::unordered_set<std::string> tokens;
  for (const auto& candidate : candidates) {
    if (supporting_family(candidate.source).empty()) continue;
    tokens.merge(value_token_set(candidate.value, multi_value));
  }
  return tokens;
}

std::string compact_value_key(std::string_view text) {
  std::string out;
  for (char c : trim_unicode_whitespace(text)) {
    // Bytes of non-ASCII characters fail this test and vanish, so a text without ASCII letters or
    // digits gives an empty key.
    if (!is_ascii_alnum(c)) continue;
    out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  }
  return out;
}

ValueSourceSupport summarize_value_source_support(std::span<const auto_fill::model::AutoFillPlanSnapshotCandidate> candidates,
                                                  std::string_view value, bool multi_value) {
  ValueSourceSupport out;
  const std::string target = normalize_value_token(value);
  // Without a token nothing can match; the untouched result has zero counts and results_complete
  // false.
  if (target.empty()) return out;

  std::unordered_map<std::string, FamilySupport> families;
  for (const auto& candidate : candidates) {
    if (!value_token_set(candidate.value, multi_value).contains(target)) continue;
    std::string family = supporting_family(candidate.source);
    if (family.empty()) continue;
    FamilySupport& entry = families[std::move(family)];
    // Within a family the largest support is taken, not the sum: candidates with 2 and 3 give 3. A
    // missing or zero count is raised to 1.
    entry.support = std::max(entry.support, std::max<std::uint64_t>(candidate.support_count.value_or(1), 1));
    // A result count of zero is treated as not reported, which later makes the result incomplete.
    if (candidate.source_result_count && *candidate.source_result_count != 0) {
      entry.result_count = std::max(entry.result_count.value_or(0), *candidate.source_result_count);
    }
    if (candidate.result_id) {
      const std::string_view id = trim_unicode_whitespace(*candidate.result_id);
      if (!id.empty()) entry.result_ids.emplace(id);
    }
    if (candidate.score) {
      const double score = *candidate.score;
      // A stored NaN gives way to the next score, and a later NaN is skipped, so NaN remains only
      // if no matching candidate had a real score.
      if (!out.best_score || std::isnan(*out.best_score)) {
        out.best_score = score;
      } else if (!std::isnan(score)) {
        out.best_score = std::max(*out.best_score, score);
      }
    }
  }

  // Stays true when no family matched, as there was none to lack a count; read it together with
  // supporting_source_count.
  out.results_complete = true;
  for (const auto& [family, entry] : families) {
    // Distinct result ids can outnumber the stated support: ids a, b and c with a support of 1
    // count as 3.
    const std::uint64_t support =
        std::max<std::uint64_t>(std::max<std::uint64_t>(entry.support, entry.result_ids.size()), 1);
    out.total_support = saturating_sum(out.total_support, support);
    out.max_source_support = std::max(out.max_source_support, support);
    if (entry.result_count) {
      // A family cannot have fewer results than its support: 2 reported results with a support of
      // 3 add 3.
      out.supporting_result_count = saturating_sum(out.supporting_result_count, std::max(*entry.result_count, support));
    } else {
      out.results_complete = false;
    }
  }
  out.supporting_source_count = families.size();
  return out;
}

}  // namespace kerbonix::resolution::inputs
