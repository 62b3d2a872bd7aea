/*
 * Reduces loosely spelled source names, candidate ids and persisted keys to the forms that source
 * results are compared by. Source names pass through `source_family_key`, which folds the text and
 * then consults an alias table loaded from embedded rules on first use; the other family helpers
 * build on it. Candidate ids become `SourceResultPartition` values, where the `results` kind
 * doubles as "no usable candidate", a convention `collect_cohort_scope_keys` relies on. Missing or
 * malformed rules are fatal, whereas unusable ids and keys just yield no match or no entry.
 */
#include "sources/pipeline/source_selection_keys.hpp"

#include <algorithm>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "core/result.hpp"
#include "core/unicode_case.hpp"
#include "core/utf8_text.hpp"
#include "platform/assets.hpp"
#include "records/decode.hpp"
#include "sources/pipeline/source_result_keys.hpp"

namespace kerbonix::sources::pipeline {

namespace {

// Trims Unicode whitespace but folds ASCII letters only, so "É" and "é" stay different here,
// unlike in `source_family_key`.
std::string trimmed_ascii_lower(std::string_view text) { return ascii_lower(trim_unicode_whitespace(text)); }

// The families come from the resolver rules the page shares (the same embedded
// bytes the resolver decodes); only the one table is read here, once.
const std::unordered_map<std::string, std::string>& source_family_table() {
  // The initialiser of a function-local static runs once, on the first call, even with several
  // threads. Table keys are stored as written, so one with capitals or outer blanks would never be
  // found by the folded lookup.
  static const std::unordered_map<std::string, std::string> table = [] {
    constexpr std::string_view kPath = "/resolver_rules.json";
    const auto assets = platform::embedded_assets();
    const auto asset = std::ranges::find_if(assets, [&](const auto& a) { return std::string_view(a.path) == kPath; });
    if (asset == assets.end()) fatal("shared resolver confidence rules must be embedded as /resolver_rules.json");
    auto document = records::parse_json_text(platform::asset_bytes(*asset));
    if (!document) fatal("shared resolver confidence rules must be valid JSON: " + document.error().message);
    const Json* families = nullptr;
    if (document->is_object() && document->contains("labels") && (*document)["labels"].is_object() &&
        (*document)["labels"].contains("sourceFamilyKeys")) {
      // Points into `document`, so the entries must be copied out before the lambda returns. It
      // stays null when any level of the path is missing, which the next check turns into one
      // fatal message.
      families = &(*document)["labels"]["sourceFamilyKeys"];
    }
    if (!families || !families->is_object()) fatal("shared resolver confidence rules must map source family keys");
    std::unordered_map<std::string, std::string> out;
    for (const auto& [key, value] : families->items()) {
      if (!value.is_string()) fatal("shared resolver confidence rules must map source family keys to texts");
      out[key] = value.get<std::string>();
    }
    return out;
  }();
  return table;
}

}  // namespace

// A name without a table entry comes back folded rather than rejected, so a non-empty result
// doesn't prove that the source is known; `is_source_family_key` decides that.
std::string source_family_key(std::string_view source) {
  std::string folded = unicode_lowercase(trim_unicode_whitespace(source));
  const auto& table = source_family_table();
  if (auto it = table.find(folded); it != table.end()) return it->second;
  return folded;
}

bool is_source_family_key(std::string_view source) {
  static const std::set<std::string, std::less<>> kFamilies = {"ebay",     "kerboai",   "discogs",  "bestbuy",
                                                               "wikidata", "wikimedia", "wikipedia"};
  return kFamilies.contains(source_family_key(source));
}

// Blank ids are skipped and spellings of one family collapse: "eBay" and " ebay " count once and
// fail the minimum of two. The source's own family must be among the supporting ones, and a single
// family outside the allowed set fails the whole list.
bool supporting_sources_valid(std::string_view source, std::span<const std::string> supporting_source_ids,
                              const std::set<std::string>& allowed_families) {
  if (allowed_families.empty()) return false;
  std::set<std::string> families;
  for (const auto& id : supporting_source_ids) {
    std::string family = source_family_key(id);
    if (!family.empty()) families.insert(std::move(family));
  }
  if (families.size() < 2 || !families.contains(source_family_key(source))) return false;
  return std::ranges::all_of(families, [&](const std::string& f) { return allowed_families.contains(f); });
}

SourceResultPartition normalize_candidate_key_for_source(SourceId source, const std::optional<std::string>& key) {
  if (!key) return SourceResultPartition::results();
  if (source == SourceId::discogs) {
    // Text that doesn't parse as a lot key falls through to the general id normalisation.
    if (auto lot = parse_discogs_lot_candidate_key(*key)) {
      return SourceResultPartition::discogs_lot_candidate(lot->lot_index, std::move(lot->candidate_key));
    }
  }
  auto normalized = normalize_source_result_id(source, *key);
  if (!normalized) return SourceResultPartition::results();
  return SourceResultPartition::candidate(std::move(*normalized));
}

// Both sides are normalised, so `key` may be raw text. An absent candidate id matches nothing, not
// even a blank key.
bool selection_matches_candidate_id(const SourceSelection& selection, std::string_view key) {
  if (!selection.candidate_id) return false;
  return trimmed_ascii_lower(*selection.candidate_id) == trimmed_ascii_lower(key);
}

// Keeps input order and duplicates; `sorted_source_family_keys` removes both.
std::vector<std::string> collect_source_family_keys(std::span<const std::string> sources) {
  std::vector<std::string> out;
  for (const auto& source : sources) {
    std::string family = source_family_key(source);
    if (!family.empty() && is_source_family_key(source)) out.push_back(std::move(family));
  }
  return out;
}

std::vector<std::string> sorted_source_family_keys(std::span<const std::string> sources) {
  std::vector<std::string> families = collect_source_family_keys(sources);
  std::ranges::sort(families);
  // `std::unique` drops only adjacent equals, so the sort has to come first.
  families.erase(std::unique(families.begin(), families.end()), families.end());
  return families;
}

void extend_source_family_key_set(const std::set<SourceId>& sources, std::set<std::string>& families) {
  for (SourceId source : sources) {
    const std::string_view text = source_id_text(source);
    if (is_source_family_key(text)) families.insert(source_family_key(text));
  }
}

// The explicit id wins; otherwise the first persisted key whose text before its first colon parses
// as a source decides. Keys without a colon are passed over.
std::optional<SourceId> source_id_from_scope_keys(std::string_view source_id,
                                                  std::span<const std::string> persist_keys) {
  if (auto source = parse_source_id(trim_unicode_whitespace(source_id))) return source;
  for (const auto& key : persist_keys) {
    const std::size_t colon = key.find(':');
    if (colon == std::string::npos) continue;
    if (auto source = parse_source_id(trim_unicode_whitespace(std::string_view(key).substr(0, colon)))) return source;
  }
  return std::nullopt;
}

std::vector<SourceResultPartition> collect_cohort_scope_keys(SourceId source, std::string_view candidate_key,
                                                             std::span<const std::string> persist_keys) {
  std::vector<std::string> keys(persist_keys.begin(), persist_keys.end());
  // Exceptions are off, so text that isn't JSON gives a discarded value. Only an object with a
  // string `resultKey` adds a key; a plain id in `candidate_key` adds none.
  Json candidate = Json::parse(candidate_key, nullptr, false);
  if (!candidate.is_discarded() && candidate.is_object()) {
    auto result_key = candidate.find("resultKey");
    if (result_key != candidate.end() && result_key->is_string()) keys.push_back(result_key->get<std::string>());
  }
  const std::string prefix = std::string(source_id_text(source)) + ":";
  std::vector<SourceResultPartition> out;
  // Drops unusable keys and repeats, keeping first-seen order.
  auto add = [&](std::string_view text) {
    auto partition = normalize_candidate_key_for_source(source, std::string(text));
    if (partition.kind == SourceResultPartition::Kind::results) return;
    if (std::ranges::find(out, partition) == out.end()) out.push_back(std::move(partition));
  };
  for (const auto& key : keys) {
    const std::string_view trimmed = trim_unicode_whitespace(key);
    // With the prefix "ebay:", the key " eBay:123 " is tried as "123" and then whole as
    // "eBay:123". ASCII folding keeps the length, so the prefix size also cuts the unfolded text
    // correctly.
    if (trimmed.size() >= prefix.size() && ascii_lower(trimmed.substr(0, prefix.size())) == prefix) {
      add(trimmed.substr(prefix.size()));
    }
    add(trimmed);
  }
  return out;
}

// A selection without a use origin counts as not observed; its metadata isn't consulted.
bool is_observed_selection(const SourceSelection& selection) {
  return selection.use_origin == SourceSelectionUseOrigin::observed;
}

// A missing context, a missing query source and a blank one all give none; otherwise the letter
// case is kept.
std::optional<std::string> snapshot_query_source(const SourceResultSnapshot& snapshot) {
  if (!snapshot.request_context || !snapshot.request_context->query_source) return std::nullopt;
  std::string_view trimmed = trim_unicode_whitespace(*snapshot.request_context->query_source);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace kerbonix::sources::pipeline
