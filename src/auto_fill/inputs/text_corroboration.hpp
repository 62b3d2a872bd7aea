#pragma once
// Support for KerboAI's title and description taken from the listing's other
// fields: a short title made of KerboAI values that the sources back, at least
// one of them an identifier, counts as backed by as many sources as its
// weakest identifier. Built once per plan over the plan's field rows.

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "auto_fill/model/plan_snapshot_records.hpp"
#include "auto_fill/inputs/field_merge.hpp"

namespace kerbonix::auto_fill::inputs {

struct CorroboratedText {
  std::string normalized_value;  // lower-cased ASCII letters and digits of the KerboAI value
  std::uint64_t support = 0;
  friend bool operator==(const CorroboratedText&, const CorroboratedText&) = default;
};

// At most "title" and "description".
using TextFieldCorroboration = std::map<std::string, CorroboratedText>;

// Titles longer than this (in characters) are never corroborated.
inline constexpr std::size_t kMaxCorroboratedTitleLength = 80;

// The trimmed value of the first KerboAI candidate whose value is not blank.
std::optional<std::string> first_kerboai_value(std::span<const auto_fill::model::AutoFillPlanSnapshotCandidate> candidates);

TextFieldCorroboration build_text_field_corroboration(std::span<const AutoFillFieldRow> rows);

// The entry of a row, looked up by its field path trimmed and ASCII
// lower-cased; null for every field but the title and the description.
const CorroboratedText* find_text_field_corroboration(const TextFieldCorroboration& corroboration,
                                                      std::string_view field_path);

}  // namespace kerbonix::auto_fill::inputs
