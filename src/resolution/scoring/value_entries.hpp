#pragma once
// One source's value for a field, reduced to what comparing sources needs: its
// family, label, trimmed value, counts and evidence reference; the bucket that
// groups such entries, and the keys that identify them.

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "resolution/scoring/field_candidates.hpp"

namespace kerbonix::resolution::scoring {

struct ValueEntry {
  std::optional<std::uint64_t> source_result_count;  // absent for 0
  std::string family;
  std::string label;
  std::string value;  // trimmed
  std::optional<std::string> evidence_ref;
  std::optional<std::string> created_at;
  std::uint64_t support_count = 1;  // at least 1
  bool result_aware = false;        // a count above 0 was given
  bool current = false;             // carries the value under assessment
};

struct ValueBucket {
  std::string key;  // "bucket-<n>", 1-based in creation order
  std::string representative_value;
  std::vector<ValueEntry> entries;
};

// None when the source has no family or the value is blank; counts of 0 are
// read as absent.
std::optional<ValueEntry> build_value_entry(const FieldValueCandidate& candidate, bool current);

// Lower-cased, then only ASCII letters and digits.
std::string normalized_entry_value(std::string_view value);

// Family, value and either the evidence reference or the counts, NUL-joined.
std::string value_entry_key(const ValueEntry& entry);
// Family and value, NUL-joined.
std::string family_value_key(const ValueEntry& entry);

// Counts each source result once per family: false for a result-aware entry
// whose (family, trimmed reference) was seen already.
bool is_first_family_result(std::set<std::pair<std::string, std::string>>& seen, const ValueEntry& entry);

// One label per family (its first entry's), in family key order.
std::vector<std::string> bucket_family_labels(const std::vector<ValueEntry>& entries);

// The candidate has a value and belongs to another family.
bool is_other_family_candidate(std::string_view family, const FieldValueCandidate& candidate);

}  // namespace kerbonix::resolution::scoring
