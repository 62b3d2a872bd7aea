#pragma once
// One usable result of one source as the comparison of sources sees it: its
// canonical field values with the scores and counts that weigh them. Source
// evidence, the page's provenance candidates and the panel's comparison
// candidates all become entries of this one type.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kerbonix::resolution::scoring {

struct SourceEvidenceEntry {
  std::optional<double> score;
  std::optional<std::uint64_t> support_count;        // kept as given, 0 included
  std::optional<std::uint64_t> source_result_count;  // kept as given, 0 included
  std::string source;                                // trimmed, lower-cased
  std::vector<std::string> supporting_source_families;
  std::vector<std::string> reasons;
  std::optional<std::string> query_source;  // how the result was found (the panel's source hint)
  std::optional<std::string> evidence_ref;  // the entry key; prefixes the references of its values
  std::optional<std::string> created_at;
  std::optional<std::string> result_id;
  std::map<std::string, std::string> fields;  // field key -> value text, never empty
};

// The panel's name for the same record.
using SourcePanelComparisonEntry = SourceEvidenceEntry;

struct SourceEvidenceEntryInput {
  std::string_view source;
  std::optional<std::string_view> query_source;
  std::optional<double> score;  // kept only when finite
  std::optional<std::uint64_t> support_count;
  std::optional<std::uint64_t> source_result_count;
  std::optional<std::string_view> created_at;
  std::optional<std::string_view> evidence_ref;
};

// Appends one entry, or nothing when the source is blank or there are no field
// values. Texts trimmed (blank ones absent), the source lower-cased, reasons,
// families and result id empty.
void push_source_evidence_entry(std::vector<SourceEvidenceEntry>& entries, const SourceEvidenceEntryInput& input,
                                std::map<std::string, std::string> fields);

// eBay's own item references, which are no field values: its "item_id" field,
// or a value "v<digits>|<digits>|<digits>".
bool is_internal_source_reference(std::string_view source, std::string_view field_key, std::string_view value);

}  // namespace kerbonix::resolution::scoring
