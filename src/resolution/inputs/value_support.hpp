#pragma once
// How well one value of a resolved field is backed by the field's candidates:
// by how many outside source families, by how many of their results, with what
// best score. Auto Fill weighs it against its support rules, and the review of
// a picked value reads the same figures, so both judge a value alike.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>

#include "auto_fill/model/plan_snapshot_records.hpp"

namespace kerbonix::resolution::inputs {

struct ValueSourceSupport {
  // Every supporting family reported a positive result count; false for a
  // value that yields no token.
  bool results_complete = false;
  // Per supporting family the larger of its result count and its support, summed.
  std::uint64_t supporting_result_count = 0;
  std::optional<double> best_score;
  std::uint64_t supporting_source_count = 0;  // distinct families
  std::uint64_t total_support = 0;
  std::uint64_t max_source_support = 0;
  friend bool operator==(const ValueSourceSupport&, const ValueSourceSupport&) = default;
};

// A value's support worked out once beforehand, under the value's token.
struct ValueSupportRow {
  std::string value_key;
  ValueSourceSupport support;
};

// White space collapsed, lower-cased, only ASCII letters and digits kept
// ("Sony Music" and "sony-music" both give "sonymusic"); may be empty.
std::string normalize_value_token(std::string_view text);

// The tokens of a value: of each comma-separated piece when multi-valued, else
// of the whole text; empty tokens left out.
std::unordered_set<std::string> value_token_set(std::string_view text, bool multi_value);

// The tokens that candidates of outside source families offer.
std::unordered_set<std::string> collect_supported_value_tokens(
    std::span<const auto_fill::model::AutoFillPlanSnapshotCandidate> candidates, bool multi_value);

// Trimmed, ASCII letters lower-cased, only ASCII letters and digits kept.
std::string compact_value_key(std::string_view text);

// The support of `value` (never split, even in a multi-valued field) among the
// candidates. Manual and user input never support a value.
ValueSourceSupport summarize_value_source_support(std::span<const auto_fill::model::AutoFillPlanSnapshotCandidate> candidates,
                                                  std::string_view value, bool multi_value);

}  // namespace kerbonix::resolution::inputs
