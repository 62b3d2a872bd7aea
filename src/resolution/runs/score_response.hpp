#pragma once
// The one shape panel scores reach the page in, freshly scored or read back
// from the stored cohort: each confidence is signed over its full text, then its
// bulky explanation parts are moved into one table shared by the whole answer
// and replaced by references to it, identical parts stored once.

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"
#include "core/result.hpp"
#include "resolution/scoring/panel_records.hpp"
#include "settings/source_automation_gates.hpp"

namespace kerbonix::resolution::runs {

inline constexpr std::string_view kPayloadRefKey = "__resolverPanelPayloadRef";

// Held only while one answer is assembled; its payloads become the answer's
// "explanationPayloads" in insertion order.
class ExplanationPayloadTable {
 public:
  // The payload's index, appending it unless an equal one (same canonical text) is held.
  std::size_t intern(Json payload);
  const std::vector<Json>& payloads() const { return payloads_; }
  Json take_payloads_array();

 private:
  std::vector<Json> payloads_;
  std::map<std::string, std::size_t, std::less<>> index_by_digest_;
};

struct CompactedConfidence {
  Json confidence;            // null without a result; otherwise members in ascending order at every depth
  Json confidence_signature;  // SHA-256 hex of the full record text, or null
};

// Signs the result over its record text (declared member order, explanations
// included), then moves "sourceValues", "scoreBreakdown" and "fieldMath" of each
// field object into the table, whatever their value, null included.
Result<CompactedConfidence> compact_confidence_explanations(
    ExplanationPayloadTable& table, const std::optional<resolution::scoring::ResolverPanelConfidenceResult>& confidence);

// The value without the three explanation parts of its field objects.
Json strip_confidence_explanations(Json value);

// {"schemaVersion": 1, "entries", "explanationPayloads", then "scoreOutcome"
// and "scoreRevision" only when given}.
Json score_response_envelope(Json entries, ExplanationPayloadTable& table, std::optional<Json> score_outcome,
                             const std::optional<std::string>& score_revision);

// The families of the listing's available sources that a score may compare.
std::set<std::string> collect_available_source_families(const settings::SourceAvailability& sources);

// The distinct families, ascending, that a score rests on among the allowed
// ones: its own source's (none when the source is not known) and those its
// counted fields name. None when fewer than two remain: such a score compares
// nothing.
std::optional<std::vector<std::string>> collect_comparison_source_family_ids(
    std::optional<std::string_view> source,
    const std::optional<resolution::scoring::ResolverPanelConfidenceResult>& confidence,
    const std::set<std::string>& allowed_families);

}  // namespace kerbonix::resolution::runs
