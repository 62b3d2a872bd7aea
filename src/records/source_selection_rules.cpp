/*
 * Folds candidate ids for matching and tells the user's selections from automatic ones. Ids are
 * folded in ASCII only, so other letters must agree exactly, while metadata texts and match types
 * get full Unicode lower-casing. Absent metadata, or a member that is not a string, matches
 * nothing, which leaves the decision to the match type.
 */
#include "records/source_selection_rules.hpp"

#include <nlohmann/json.hpp>

#include "core/unicode_case.hpp"
#include "core/utf8_text.hpp"

namespace kerbonix::records {

std::optional<std::string> source_selection_match_key(std::string_view id) {
  const std::string_view trimmed = trim_unicode_whitespace(id);
  if (trimmed.empty()) return std::nullopt;
  return ascii_lower(trimmed);
}

std::optional<std::string> source_selection_match_key(const std::optional<std::string>& id) {
  if (!id) return std::nullopt;
  return source_selection_match_key(std::string_view(*id));
}

bool selection_metadata_text_equals(const std::optional<Json>& metadata, std::string_view key,
                                    std::string_view expected) {
  if (!metadata || !metadata->is_object()) return false;
  const auto member = metadata->find(key);
  if (member == metadata->end() || !member->is_string()) return false;
  const std::string_view trimmed = trim_unicode_whitespace(member->get_ref<const std::string&>());
  // A blank text matches nothing, not even an empty `expected`.
  if (trimmed.empty()) return false;
  return unicode_lowercase(trimmed) == expected;
}

bool is_automatic_source_selection(const std::optional<std::string>& match_type,
                                   const std::optional<Json>& metadata) {
  if (selection_metadata_text_equals(metadata, "use_origin", "manual")) return false;
  if (selection_metadata_text_equals(metadata, "reason", "user_selected")) return false;
  if (selection_metadata_text_equals(metadata, "match_type", "manual")) return false;
  if (match_type) {
    const std::string folded = unicode_lowercase(trim_unicode_whitespace(*match_type));
    // The underscore matters: "title_manual" is the user's, "titlemanual" and "manually" are not.
    if (folded == "manual" || (folded.size() > 6 && folded.ends_with("_manual"))) return false;
  }
  return true;
}

}  // namespace kerbonix::records
