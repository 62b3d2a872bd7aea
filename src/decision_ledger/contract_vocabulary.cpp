/*
 * Turns loosely written statuses, scores, paths and reasons into a fixed vocabulary, with a
 * fallback where an input is blank or unknown. The functions keep no state between calls. Statuses
 * and stored strengths go through the same word normalization, but derive_next_best_action
 * compares its status exactly, so pass it one that normalize_decision_status has returned.
 */
#include "decision_ledger/contract_vocabulary.hpp"

#include <array>
#include <utility>

#include "core/utf8_text.hpp"
#include "records/text_helpers.hpp"

namespace kerbonix::decision_ledger {

namespace {

// Trimmed, A-Z lower-cased, spaces to underscores.
std::string normalize_word(std::string_view text) {
  // Trimming comes first so that outer spaces don't turn into underscores: " Needs Review " gives
  // "needs_review". Hyphens stay, so "needs-review" matches no entry of the table below.
  std::string out = ascii_lower(trim_unicode_whitespace(text));
  for (char& c : out) {
    if (c == ' ') c = '_';
  }
  return out;
}

struct StatusWord {
  std::string_view word;
  std::string_view status;
};

// Words must be written here in normalized form, or the exact comparison never finds them.
constexpr std::array<StatusWord, 9> kStatusWords{{
    {"auto_applied", kStatusAutoApplied},
    {"applied", kStatusAutoApplied},
    {"accepted", kStatusAutoApplied},
    {"review_not_required", kStatusAutoApplied},
    {"needs_review", kStatusNeedsReview},
    {"review", kStatusNeedsReview},
    {"review_required", kStatusNeedsReview},
    {"needs_manual_review", kStatusNeedsReview},
    {"blocked", kStatusBlocked},
}};

}  // namespace

std::string normalize_decision_status(std::string_view status, std::optional<double> final_score,
                                      std::optional<double> threshold) {
  const std::string word = normalize_word(status);
  for (const auto& entry : kStatusWords) {
    if (entry.word == word) return std::string(entry.status);
  }
  // Scores count only for a word the table lacks: 80 against a threshold of 80 is auto-applied,
  // while a missing score or threshold, or a NaN, falls through to review. Scores never yield
  // blocked.
  if (final_score && threshold && *final_score >= *threshold) return std::string(kStatusAutoApplied);
  return std::string(kStatusNeedsReview);
}

std::string derive_evidence_strength(const std::optional<std::string>& stored, std::optional<double> final_score) {
  // A stored strength that isn't blank wins over the score and is not checked against the known
  // strengths.
  if (stored && !trim_unicode_whitespace(*stored).empty()) return normalize_word(*stored);
  if (!final_score) return std::string(kNoEvidence);
  const double score = *final_score;
  // Lower bounds are inclusive: 90 is strong, 89.9 sufficient, 75 sufficient, 74.9 limited.
  if (score >= 90.0) return std::string(kStrongEvidence);
  if (score >= 75.0) return std::string(kSufficientEvidence);
  if (score > 0.0) return std::string(kLimitedEvidence);
  return std::string(kNoEvidence);  // 0 or less, or not a number
}

FieldResolutionNextBestAction derive_next_best_action(std::string_view status, std::string_view field_key,
                                                      const std::optional<std::string>& ui_path) {
  FieldResolutionNextBestAction action;
  const std::string_view path = ui_path ? trim_unicode_whitespace(*ui_path) : std::string_view{};
  action.ui_path = path.empty() ? std::string(kDefaultActionUiPath) : std::string(path);
  if (status == kStatusBlocked) {
    action.action_code = "resolve_blocked_field";
    action.label = "Resolve blocked " + std::string(field_key) + " evidence";
  } else if (status == kStatusAutoApplied) {
    action.action_code = "monitor_listing";
    action.label = "Monitor listing outcome";
  } else {
    // Any other status lands here too, including one not normalized, such as "Blocked".
    action.action_code = "review_field";
    action.label = "Review " + std::string(field_key) + " evidence";
  }
  return action;
}

std::string selected_value_or_placeholder(std::string_view value) {
  const std::string_view trimmed = trim_unicode_whitespace(value);
  return trimmed.empty() ? std::string(kEmptySelectedValue) : std::string(trimmed);
}

std::string normalize_selected_value(std::string_view selected) {
  std::string normalized = records::normalize_match_text(selected);
  // Text that match normalization empties keeps its trimmed, lower-cased form, so different values
  // of that sort don't all compare equal as "". Blank input still gives "".
  if (!normalized.empty()) return normalized;
  return ascii_lower(trim_unicode_whitespace(selected));
}

std::string contract_field_key(std::string_view field_path) {
  // Kept in a named local because `key` is a view that may point into it.
  const std::string stripped = records::strip_field_namespace_prefix(field_path);
  const std::string_view key = trim_unicode_whitespace(stripped);
  if (!key.empty()) return std::string(key);
  // Nothing was left after the prefix, so the whole path serves as the key.
  const std::string_view path = trim_unicode_whitespace(field_path);
  if (!path.empty()) return std::string(path);
  return std::string(kUnknownFieldKey);
}

std::string build_contract_because_summary(std::string_view field_path, std::string_view source,
                                           const std::vector<std::string>& reasons) {
  std::string joined;
  int kept = 0;
  for (const auto& reason : reasons) {
    const std::string_view trimmed = trim_unicode_whitespace(reason);
    // Blank reasons don't use up the limit of three: "a", " ", "b", "c", "d" gives "a; b; c".
    if (trimmed.empty()) continue;
    if (kept > 0) joined += "; ";
    joined += trimmed;
    if (++kept == 3) break;
  }
  if (!joined.empty()) return joined;
  const std::string path(trim_unicode_whitespace(field_path));
  const std::string from(trim_unicode_whitespace(source));
  // With no usable reason, the sentence names whichever of path and source isn't blank.
  if (!path.empty() && !from.empty()) return "Selected value for " + path + " from " + from + ".";
  if (!path.empty()) return "Selected value for " + path + ".";
  if (!from.empty()) return "Selected value from " + from + ".";
  return std::string(kDefaultBecauseSummary);
}

}  // namespace kerbonix::decision_ledger
