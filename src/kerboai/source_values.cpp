/*
 * Turns a KerboAI answer into a ranked list of field candidates. Title, description and the two
 * value maps become dotted paths with trimmed values, which are sorted by path, stripped of
 * repeats and cut to the limit. Scores come from a flattened copy of the answer's confidence
 * object, and a second, stable sort puts the best first. The last function reduces such a list to
 * a plain path-to-value map.
 */
#include "kerboai/source_values.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

#include "core/utf8_text.hpp"

namespace kerbonix::kerboai {

namespace {

// Recurses through objects only, so arrays, strings and a bare number at the top level (whose path
// is empty) leave no score.
void walk_confidence(const Json& value, const std::string& path, std::map<std::string, double>& out) {
  if (value.is_object()) {
    for (const auto& [name, member] : value.items())
      walk_confidence(member, path.empty() ? name : path + "." + name, out);
    return;
  }
  if (!value.is_number()) return;
  double score = value.get<double>();
  if (!std::isfinite(score)) return;
  const std::string_view trimmed = trim_unicode_whitespace(path);
  if (trimmed.empty()) return;
  // 0.85 becomes 85 and 1 becomes 100, while 1.5 counts as already on the 0 to 100 scale and stays
  // 1.5. A negative score ends as 0.
  if (score > 0.0 && score <= 1.0) score *= 100.0;
  out[std::string(trimmed)] = std::clamp(score, 0.0, 100.0);
}

// An exact path wins. Otherwise "item_specifics.Brand" also finds a score the answer gave under
// plain "Brand".
std::optional<double> score_for(const std::map<std::string, double>& scores, const std::string& path) {
  if (auto it = scores.find(path); it != scores.end()) return it->second;
  for (std::string_view prefix : {"item_specifics.", "product_details."}) {
    if (!path.starts_with(prefix)) continue;
    if (auto it = scores.find(path.substr(prefix.size())); it != scores.end()) return it->second;
  }
  return std::nullopt;
}

}  // namespace

std::map<std::string, double> collect_confidence_scores(const Json& confidence) {
  std::map<std::string, double> out;
  walk_confidence(confidence, "", out);
  return out;
}

bool kerboai_candidate_before(const KerboAiFieldCandidate& a, const KerboAiFieldCandidate& b) {
  // A NaN read as 0 keeps the order total.
  auto score_of = [](const KerboAiFieldCandidate& c) { return c.score && !std::isnan(*c.score) ? *c.score : 0.0; };
  // Strictly greater, so equal scores compare false both ways and a stable sort leaves them in
  // their earlier order.
  return score_of(a) > score_of(b);
}

std::vector<KerboAiFieldCandidate> kerboai_field_candidates(const AnalyzeResponse& answer,
                                                            const ValueMap& product_detail_values,
                                                            const ValueMap& item_specific_values) {
  std::vector<KerboAiFieldCandidate> out;
  if (!answer.data) return out;
  const AnalyzeData& data = *answer.data;
  auto add = [&](std::string path, std::string_view value) {
    const std::string_view v = trim_unicode_whitespace(value);
    if (!v.empty()) out.push_back({std::move(path), std::string(v), std::nullopt});
  };
  if (data.title) add("title", *data.title);
  if (data.description) add("description", *data.description);
  for (const auto& [raw_name, value] : product_detail_values) {
    const std::string_view name = trim_unicode_whitespace(raw_name);
    // These two names belong to the answer's own title and description, and are skipped here even
    // when those are absent.
    if (name.empty() || name == "title" || name == "description") continue;
    add("product_details." + std::string(name), value);
  }
  for (const auto& [raw_name, value] : item_specific_values) {
    const std::string_view name = trim_unicode_whitespace(raw_name);
    if (name.empty()) continue;
    add("item_specifics." + std::string(name), value);
  }
  // Besides fixing the order, this brings equal paths together, which std::unique needs because it
  // compares neighbours only. One path with two different values keeps both.
  std::stable_sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.field_path < b.field_path; });
  out.erase(
      std::unique(out.begin(), out.end(),
                  [](const auto& a, const auto& b) { return a.field_path == b.field_path && a.value == b.value; }),
      out.end());
  // The cut comes before scoring, so the path and not the score decides what stays.
  if (out.size() > kMaxKerboAiCandidates) out.resize(kMaxKerboAiCandidates);

  const auto scores = data.confidence ? collect_confidence_scores(*data.confidence) : std::map<std::string, double>{};
  for (auto& candidate : out) candidate.score = score_for(scores, candidate.field_path);
  std::stable_sort(out.begin(), out.end(), kerboai_candidate_before);
  return out;
}

// If two candidates share a path, the later one in the list overwrites the earlier.
std::map<std::string, std::string> candidate_field_values(const std::vector<KerboAiFieldCandidate>& candidates) {
  std::map<std::string, std::string> out;
  for (const auto& c : candidates) {
    const std::string_view field = trim_unicode_whitespace(c.field_path);
    const std::string_view value = trim_unicode_whitespace(c.value);
    if (!field.empty() && !value.empty()) out[std::string(field)] = std::string(value);
  }
  return out;
}

}  // namespace kerbonix::kerboai
