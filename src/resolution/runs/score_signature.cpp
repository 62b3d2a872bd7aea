/*
 * Turns the inputs of a scoring into digests, so that two requests or candidates can be compared
 * by a short text. Each input is first brought to a settled JSON form, with texts trimmed or
 * lowercased where that makes no difference and lists sorted where order carries no meaning, then
 * written canonically and hashed with SHA-256. The request signature nests the content hash and
 * the provider digest inside a larger object, so a change in either reaches it. Field names, null
 * rules and sort rules are all part of the result: changing one changes the digests, and values
 * stored under the old ones no longer match.
 */
#include "resolution/runs/score_signature.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <utility>

#include "common/canonical_json.hpp"
#include "common/hashing.hpp"
#include "core/unicode_case.hpp"
#include "core/utf8_text.hpp"
#include "records/text_helpers.hpp"
#include "resolution/runs/score_cohort.hpp"
#include "resolution/scoring/canonical_fields.hpp"
#include "resolution/scoring/rules.hpp"

namespace kerbonix::resolution::runs {
namespace {

std::string trimmed(std::string_view text) { return std::string(trim_unicode_whitespace(text)); }

std::string trimmed_lower(std::string_view text) { return unicode_lowercase(trim_unicode_whitespace(text)); }

// Keeps absent and empty apart: no text gives null, empty text gives "". The text is not trimmed,
// so a change in its whitespace changes the digest.
Json optional_text(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

// Trims but does not turn blank into null: "  " becomes "", which still differs from an absent
// text.
Json optional_trimmed(const std::optional<std::string>& text) {
  return text ? Json(trimmed(*text)) : Json(nullptr);
}

Json optional_count(const std::optional<std::uint64_t>& count) { return count ? Json(*count) : Json(nullptr); }

Json field_values_object(const resolution::scoring::FieldValueMap& values) {
  Json object = Json::object();
  for (const auto& [key, value] : values) object[key] = value;
  return object;
}

std::string canonical_text(const Json& value) {
  std::string out;
  write_canonical_json(value, out);
  return out;
}

// Matches lowercase words exactly; the caller has lowercased the whole text before asking.
bool is_stage_word(std::string_view word) {
  return word == "used" || word == "scored" || word == "visible" || word == "prepared" || word == "available";
}

bool is_identity_name(std::string_view word) {
  // all_of is true for an empty range, so without this check a text starting with a dot would
  // count as having a name.
  if (word.empty()) return false;
  return std::ranges::all_of(word, [](char c) {
    // Written as ASCII ranges so the locale plays no part; a byte of a multi-byte UTF-8 character
    // fails the test.
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
  });
}

// Sorted trimmed texts without exact repeats; blanks kept or dropped by the caller's rule.
std::vector<std::string> sorted_unique_trimmed(const std::vector<std::string>& texts, bool drop_blank) {
  std::vector<std::string> out;
  out.reserve(texts.size());
  for (const auto& text : texts) {
    auto key = trimmed(text);
    if (drop_blank && key.empty()) continue;
    out.push_back(std::move(key));
  }
  // std::unique removes only neighbouring repeats, so the sort has to come first. For example "
  // b", "a", "b" becomes "a", "b".
  std::ranges::sort(out);
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

// Covers the local input except its listing title, which takes effect through the resolved scoring
// title in the request object.
Json local_input_object(const resolution::scoring::ResolverPanelLocalInput& local) {
  Json object = Json::object();
  object["categoryId"] = optional_trimmed(local.category_id);
  object["categoryName"] = optional_trimmed(local.category_name);
  object["categoryPath"] = optional_trimmed(local.category_path);
  object["targetMarketplace"] = optional_trimmed(local.target_marketplace);
  object["comparisonCorpus"] = local.source_panel_comparison_candidates
                                   ? comparison_corpus_material(*local.source_panel_comparison_candidates)
                                   : Json(nullptr);
  object["fieldProvenance"] = field_provenance_material(local.field_provenance);
  if (local.target_category_field_keys) {
    Json keys = Json::array();
    // Blank keys are dropped here, so a list of blanks gives an empty array, still distinct from
    // the null of an absent list.
    for (auto& key : sorted_unique_trimmed(*local.target_category_field_keys, true)) keys.push_back(std::move(key));
    object["targetCategoryFieldKeys"] = std::move(keys);
  } else {
    object["targetCategoryFieldKeys"] = nullptr;
  }
  return object;
}

Json listing_object(const ScoreListingMaterial& listing, const resolution::scoring::ResolverPanelLocalInput* local) {
  Json object = Json::object();
  object["categoryId"] = optional_text(listing.category_id);
  object["categoryName"] = optional_text(listing.category_name);
  object["categoryPath"] = optional_text(listing.category_path);
  object["description"] = listing.description;
  // The last argument turns exceptions off, so bad JSON comes back as a discarded value.
  Json specifics = Json::parse(listing.item_specifics_json, nullptr, false);
  // Parsed JSON is hashed by content, so {"a": 1} and {"a":1} count as the same. Text that does
  // not parse goes in whole as a string, and a change in it still changes the signature.
  object["itemSpecifics"] = specifics.is_discarded() ? Json(listing.item_specifics_json) : std::move(specifics);
  // A corpus sent by the page stands in for the stored source material.
  const bool page_corpus = local != nullptr && local->source_panel_comparison_candidates.has_value();
  // With a page corpus, even an empty one, the stored provider texts and their timestamps do not
  // affect the signature; the corpus itself is signed under the local input.
  object["providerMaterial"] = page_corpus ? Json(nullptr) : Json(compute_provider_material_digest(listing));
  return object;
}

}  // namespace

std::string sha256_hex(std::string_view bytes) { return common::lower_hex(common::sha256_digest(bytes)); }

// Appends to out without clearing it, so the caller must pass an empty string to get the value's
// text alone.
void write_canonical_json(const Json& value, std::string& out) { out += common::canonical_json_string(value); }

// Taken by value, so callers can move their list in and get the same storage back sorted.
std::vector<Json> sort_json_values_canonically(std::vector<Json> values) {
  sort_json_values_by_text(values);
  return values;
}

// Removes a leading "name.stage." so that one piece of evidence keeps the same identity at every
// stage. " Kerboai.Scored.Title" is lowercased and trimmed, its dots are at 7 and 14, the middle
// word is "scored", and "title" remains. With fewer than two dots or another middle word, the
// whole lowercased text is returned.
std::string normalize_comparison_identity(std::string_view text) {
  std::string whole = trimmed_lower(text);
  const auto first = whole.find('.');
  if (first == std::string::npos) return whole;
  const auto second = whole.find('.', first + 1);
  if (second == std::string::npos) return whole;
  // The view borrows from whole, so whole must stay unchanged while the checks below use it.
  const std::string_view view = whole;
  if (is_identity_name(view.substr(0, first)) && is_stage_word(view.substr(first + 1, second - first - 1))) {
    // Only the first two parts go; later dots stay, so "a.used.b.c" becomes "b.c".
    return whole.substr(second + 1);
  }
  return whole;
}

std::string compute_score_content_hash(std::string_view stored_tuning_fingerprint,
                                       std::string_view category_metadata,
                                       const std::vector<std::string>& template_field_keys,
                                       const std::vector<SourceId>& available_sources) {
  std::vector<std::string> source_names;
  for (SourceId source : available_sources) source_names.emplace_back(source_id_text(source));
  // Sorted and stripped of repeats, so neither the order nor a doubled source changes the hash.
  std::ranges::sort(source_names);
  source_names.erase(std::unique(source_names.begin(), source_names.end()), source_names.end());

  Json object = Json::object();
  // Empty metadata is written as "none", so it hashes the same as metadata holding that very word.
  object["categoryMetadata"] = category_metadata.empty() ? std::string("none") : std::string(category_metadata);
  object["enabledSources"] = source_names;
  // Brings the scoring rules into the hash, so scores made under a different rules digest do not
  // match this request.
  object["rules"] = resolution::scoring::resolver_rules_digest();
  object["storedTuning"] = std::string(stored_tuning_fingerprint);
  // Blank keys are kept here, unlike the local input's field keys: one or more blanks leave a
  // single "" in the list.
  object["templateFieldKeys"] = sorted_unique_trimmed(template_field_keys, false);
  return sha256_hex(canonical_text(object));
}

std::string compute_provider_material_digest(const ScoreListingMaterial& listing) {
  // The order is part of the format: the seven stored source texts, then the three timestamps.
  Json material = Json::array({optional_text(listing.ai_raw_json), optional_text(listing.ai_specifics_raw_json),
                               optional_text(listing.discogs_summary_json),
                               optional_text(listing.wikipedia_summary_json),
                               optional_text(listing.wikidata_summary_json),
                               optional_text(listing.bestbuy_summary_json), optional_text(listing.ebay_results_json),
                               optional_text(listing.job_updated_at), optional_text(listing.bestbuy_updated_at),
                               optional_text(listing.ebay_results_updated_at)});
  // Absent texts are hashed as null and keep their place, so the same text moved from one source
  // to another gives a different digest.
  return sha256_hex(canonical_text(material));
}

std::string resolve_scoring_title(const ScoreListingMaterial& listing, std::optional<std::string_view> title_hint,
                                  const resolution::scoring::ResolverPanelLocalInput* local_input,
                                  std::optional<std::string_view> auto_fill_title) {
  // Only a view: it points into the caller's local input, which must stay alive through this call.
  std::optional<std::string_view> local_title;
  if (local_input != nullptr && local_input->listing_title) local_title = *local_input->listing_title;
  std::string title = resolution::scoring::resolve_listing_title_hint(listing.title, local_title, title_hint);
  // A title Auto Fill wrote from the sources is not the listing's own.
  if (auto_fill_title && !title.empty()) return records::text_unless_same_as(title, auto_fill_title);
  return title;
}

Json comparison_corpus_material(const std::vector<resolution::scoring::ResolverPanelComparisonCandidateInput>& candidates) {
  std::vector<Json> objects;
  objects.reserve(candidates.size());
  for (const auto& candidate : candidates) {
    Json object = Json::object();
    object["createdAt"] = optional_text(candidate.created_at);
    object["fieldValues"] = field_values_object(candidate.field_values);
    // The normalized identity is signed, so a corpus whose evidence merely moved from one stage to
    // another keeps its signature.
    object["identity"] =
        candidate.evidence_key ? Json(normalize_comparison_identity(*candidate.evidence_key)) : Json(nullptr);
    object["source"] = trimmed_lower(candidate.source);
    object["sourceHint"] = optional_trimmed(candidate.source_hint);
    object["sourceResultCount"] = optional_count(candidate.source_result_count);
    object["supportCount"] = optional_count(candidate.support_count);
    objects.push_back(std::move(object));
  }
  Json array = Json::array();
  // Sorted by content, so the order of the candidates has no effect. Repeats are not removed, so
  // the same candidate sent twice differs from once.
  for (auto& object : sort_json_values_canonically(std::move(objects))) array.push_back(std::move(object));
  return array;
}

Json field_provenance_material(
    const std::map<std::string, resolution::scoring::ResolverPanelEvidenceEntryInput>& field_provenance) {
  Json object = Json::object();
  for (const auto& [field_key, entry] : field_provenance) {
    std::vector<Json> candidates;
    // A missing candidate list and an empty one both end as an empty array, so here the two are
    // not told apart.
    if (entry.candidates) {
      for (const auto& candidate : *entry.candidates) {
        Json item = Json::object();
        item["createdAt"] = optional_text(candidate.created_at);
        item["evidenceRef"] = optional_text(candidate.evidence_ref);
        // JSON has no form for NaN or infinity, so such scores are signed as null, the same as a
        // missing score.
        item["score"] = candidate.score && std::isfinite(*candidate.score) ? Json(*candidate.score) : Json(nullptr);
        item["source"] = trimmed_lower(candidate.source);
        item["sourceResultCount"] = optional_count(candidate.source_result_count);
        item["supportCount"] = optional_count(candidate.support_count);
        item["value"] = optional_text(candidate.value);
        candidates.push_back(std::move(item));
      }
    }
    Json array = Json::array();
    for (auto& item : sort_json_values_canonically(std::move(candidates))) array.push_back(std::move(item));
    object[trimmed(field_key)] = std::move(array);
  }
  return object;
}

ScoreRequestSignature compute_score_request_signature(const ScoreSignatureInputs& inputs) {
  // Stands in when there is no listing, so the code below needs no null checks; being static, it
  // is built once and shared by all calls.
  static const ScoreListingMaterial kNoListing;
  const ScoreListingMaterial& listing = inputs.listing != nullptr ? *inputs.listing : kNoListing;
  ScoreRequestSignature signature;
  signature.content_hash = compute_score_content_hash(inputs.stored_tuning_fingerprint, inputs.category_metadata,
                                                      inputs.template_field_keys, inputs.available_sources);

  std::optional<std::string> hint;
  if (inputs.title_hint) {
    auto hint_text = trimmed(*inputs.title_hint);
    // Only a hint with text counts, so a blank hint signs the same as none.
    if (!hint_text.empty()) hint = std::move(hint_text);
  }
  std::optional<std::string_view> hint_view;
  // Points into the local hint, which must stay unchanged until the scoring title is resolved.
  if (hint) hint_view = *hint;
  std::optional<std::string_view> auto_fill_view;
  if (inputs.auto_fill_title) auto_fill_view = *inputs.auto_fill_title;

  Json request = Json::object();
  // The content hash is also returned on its own, so it can be compared without the listing and
  // the local input.
  request["content"] = signature.content_hash;
  request["effectiveTuning"] = inputs.effective_tuning_fingerprint;
  request["listing"] = listing_object(listing, inputs.local_input);
  // Null without a local input, which differs from a local input whose members are all empty.
  request["localInput"] = inputs.local_input != nullptr ? local_input_object(*inputs.local_input) : Json(nullptr);
  // The prefix stays "sr3:" while the object's schema number is 4; both are the format.
  request["schemaVersion"] = 4;
  // The title is signed after hint, local title and Auto Fill title have been weighed, so inputs
  // that lead to the same title make no difference here.
  request["scoringTitle"] = resolve_scoring_title(listing, hint_view, inputs.local_input, auto_fill_view);
  signature.request_signature = "sr3:" + sha256_hex(canonical_text(request));
  return signature;
}

// Covers what the candidate says and where it came from, but not its id. Stored rows and in-flight
// keys carry the id beside this hash, so equal content under two ids stays apart.
std::string compute_candidate_content_hash(const resolution::scoring::ResolverPanelCandidateInput& candidate) {
  Json object = Json::object();
  object["fieldValues"] = field_values_object(candidate.field_values);
  // Trimmed and lowercased, so " eBay" and "ebay" give the same hash, while the source hint below
  // keeps its letter case.
  object["source"] = trimmed_lower(candidate.source);
  object["sourceHint"] = optional_trimmed(candidate.source_hint);
  return sha256_hex(canonical_text(object));
}

}  // namespace kerbonix::resolution::runs
