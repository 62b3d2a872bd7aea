/*
 * Judges from a candidate's fields what type of item it describes and whether compared sources
 * describe another type. Field pairs become a profile of weighted identity and format signals,
 * with a second set of weights for trusted fields alone. Profiles are then compared on their
 * strong signals, and conflicting source records yield a mismatch only with trusted evidence on
 * both sides or with two source families. Phrases, signal orders, field lists and the score
 * threshold come from the resolver rules, so a signal missing from the order lists is not seen by
 * the functions that walk them.
 */
#include "resolution/scoring/item_type.hpp"

#include <algorithm>
#include <set>

#include "core/utf8_text.hpp"
#include "item_specifics/key_helpers.hpp"
#include "records/text_helpers.hpp"
#include "resolution/scoring/field_values.hpp"
#include "resolution/scoring/rules.hpp"
#include "sources/pipeline/source_selection_keys.hpp"

namespace kerbonix::resolution::scoring {

namespace {

// A signal is strong from this summed weight on; a fixed part of the method,
// not a tunable rule.
constexpr double kStrongSignalWeight = 2.0;

bool contains(const RuleList& list, std::string_view key) {
  return std::find(list.begin(), list.end(), key) != list.end();
}

// Keeps labels in first-seen order without repeats, so a phrase found in several fields is named
// once.
void add_label(SignalLabels& labels, const std::string& signal, const std::string& label) {
  auto& list = labels[signal];
  if (std::find(list.begin(), list.end(), label) == list.end()) list.push_back(label);
}

// A signal that was never added counts as not strong; find is used so that the lookup adds no
// entry.
bool strong(const SignalWeights& weights, std::string_view signal) {
  const auto it = weights.find(std::string(signal));
  return it != weights.end() && it->second >= kStrongSignalWeight;
}

std::vector<std::string> strong_formats(const ItemTypeProfile& profile) {
  std::vector<std::string> out;
  for (const auto& signal : load_resolver_rules().identity.format_signal_order) {
    if (strong(profile.format_weights, signal)) out.push_back(signal);
  }
  return out;
}

// Several records of one family count once, and records whose family key is empty do not count.
std::size_t distinct_families(const std::vector<const SourceComparisonRecord*>& records) {
  std::set<std::string> families;
  for (const auto* r : records) {
    std::string family = sources::pipeline::source_family_key(r->source_name);
    if (!family.empty()) families.insert(std::move(family));
  }
  return families.size();
}

const SourceComparisonRecord* highest_score(const std::vector<const SourceComparisonRecord*>& records) {
  const SourceComparisonRecord* best = nullptr;
  for (const auto* r : records) {
    if (!best || r->score > best->score) best = r;  // the first on equal scores
  }
  return best;
}

// The words of a normalised text (single spaces between them).
std::vector<std::string_view> words_of(std::string_view normalized) {
  std::vector<std::string_view> words;
  while (!normalized.empty()) {
    const auto space = normalized.find(' ');
    // Without a further space the length is npos, and substr then takes the whole rest. The words
    // are views, so the text passed in must outlive them.
    words.push_back(normalized.substr(0, space));
    if (space == std::string_view::npos) break;
    normalized.remove_prefix(space + 1);
  }
  return words;
}

struct PhraseNeedle {
  const ResolverProfilePhraseSignalRule* rule;
  std::string needle;              // the normalised phrase between spaces
  std::vector<std::string> words;  // the phrase's words
};

// The phrase rules in scanning order with their phrases normalised; the rules
// never change while the program runs, so this is done once.
const std::vector<PhraseNeedle>& profile_phrase_needles() {
  static const std::vector<PhraseNeedle> needles = [] {
    std::vector<PhraseNeedle> out;
    for (const auto* rule : profile_phrase_order()) {
      // Phrases go through the same normalisation as the scanned text; otherwise the two could not
      // be compared byte by byte.
      const std::string phrase = records::normalize_match_text(rule->phrase);
      // An empty phrase has no words, so it would pass the word test for every text.
      if (phrase.empty()) continue;
      std::vector<std::string> words;
      for (auto word : words_of(phrase)) words.emplace_back(word);
      out.push_back({rule, " " + phrase + " ", std::move(words)});
    }
    return out;
  }();
  return needles;
}

}  // namespace

// Weights add up over calls: two hits of 1.0 reach the strong limit of 2.0. If only one of them is
// trusted, the signal is strong overall but its trusted weight stays at 1.0.
void add_identity_signal(ItemTypeProfile& profile, const std::string& signal, const std::string& label, double weight,
                         bool trusted) {
  profile.identity_weights[signal] += weight;
  if (trusted) profile.trusted_identity_weights[signal] += weight;
  add_label(profile.identity_labels, signal, label);
}

void add_format_signal(ItemTypeProfile& profile, const std::string& signal, const std::string& label, double weight,
                       bool trusted) {
  profile.format_weights[signal] += weight;
  if (trusted) profile.trusted_format_weights[signal] += weight;
  add_label(profile.format_labels, signal, label);
}

// Returns true only if a matching rule added a signal; a rule without signals still masks its
// words. Needles are tried in rule order, so an earlier phrase takes the words it shares with a
// later one.
bool scan_profile_phrases(ItemTypeProfile& profile, std::string_view text, double weight, bool trusted) {
  const std::string normalized = records::normalize_match_text(text);
  if (normalized.empty()) return false;
  bool matched = false;
  // Masking only ever removes words, so a phrase with a word the text lacks
  // cannot match and needs no search.
  std::vector<std::string_view> text_words = words_of(normalized);
  std::ranges::sort(text_words);
  auto has_word = [&](const std::string& word) { return std::ranges::binary_search(text_words, word); };
  // Padded so that a phrase matches whole words only.
  std::string padded = " " + normalized + " ";
  for (const auto& [rule, needle, words] : profile_phrase_needles()) {
    if (!std::ranges::all_of(words, has_word)) continue;
    if (padded.find(needle) == std::string::npos) continue;
    // Mask the match so shorter phrases can't claim its words again.
    for (auto at = padded.find(needle); at != std::string::npos; at = padded.find(needle)) {
      // The replacement keeps a space on each side, so a neighbouring word can still match: " lp
      // lp " becomes " | lp " and then " | | ". The bar stops the words around the gap from
      // joining into a phrase the text never had.
      padded.replace(at, needle.size(), " | ");
    }
    padded = " " + std::string(trim_unicode_whitespace(padded)) + " ";
    if (rule->identity_signal) {
      add_identity_signal(profile, *rule->identity_signal, rule->label, weight, trusted);
      matched = true;
    }
    if (rule->format_signal) {
      add_format_signal(profile, *rule->format_signal, rule->label, weight, trusted);
      matched = true;
    }
  }
  return matched;
}

// A phrase in a strong field weighs 2.0 and is strong by itself, while one in another field needs
// a second hit. Pairs with an empty normalised key or a blank value are skipped.
ItemTypeProfile build_item_type_profile(const std::vector<std::pair<std::string, std::string>>& pairs) {
  const auto& identity = load_resolver_rules().identity;
  ItemTypeProfile profile;
  for (const auto& [raw_key, value] : pairs) {
    const std::string key = item_specifics::normalize_item_specific_key(raw_key);
    if (key.empty() || trim_unicode_whitespace(value).empty()) continue;
    const double weight = contains(identity.strong_signal_fields, key) ? 2.0 : 1.0;
    const bool trusted = contains(identity.trusted_signal_fields, key);
    // The presence of these keys is evidence in itself, so strong trusted signals are added
    // whatever the value says and whether or not the field is also scanned for phrases.
    if (key == "isbn" || key == "isbn_10" || key == "isbn_13") {
      add_identity_signal(profile, "creative_work", "book", 2.0, true);
      add_identity_signal(profile, "physical_media", "book", 2.0, true);
      add_format_signal(profile, "print", "book", 2.0, true);
    } else if (key == "model" || key == "model_number") {
      add_identity_signal(profile, "device_product", field_key_label(key), 2.0, true);
    }
    if (!contains(identity.signal_text_fields, key)) continue;
    if (key == "category_path") {
      const auto last = value.rfind('>');
      const std::string_view tail = last == std::string::npos ? std::string_view(value)
                                                              : std::string_view(value).substr(last + 1);
      // The last path segment is the most specific, so the whole path is scanned only if that
      // segment adds no signal. With "Music > Vinyl Records" the part after ">" is tried first; a
      // path ending in ">" has an empty tail and falls back to the whole.
      if (!scan_profile_phrases(profile, tail, weight, trusted)) scan_profile_phrases(profile, value, weight, trusted);
    } else {
      scan_profile_phrases(profile, value, weight, trusted);
    }
  }
  return profile;
}

std::string item_type_signal_text(const ItemTypeProfile& profile, bool format) {
  const auto& identity = load_resolver_rules().identity;
  const auto& order = format ? identity.format_signal_order : identity.identity_signal_order;
  const auto& labels = format ? profile.format_labels : profile.identity_labels;
  std::vector<std::string> collected;
  for (const auto& signal : order) {
    const auto it = labels.find(signal);
    if (it == labels.end()) continue;
    for (const auto& label : it->second) {
      if (std::find(collected.begin(), collected.end(), label) == collected.end()) collected.push_back(label);
    }
    // The limit is checked after a signal's labels are all added, so one signal with three labels
    // gives three.
    if (collected.size() >= 2) break;
  }
  if (collected.empty()) return "a different item type";
  return join_source_labels(std::move(collected));
}

// The result is the same with a and b exchanged. An entity page conflicts with the four other
// types tested, and a component conflicts with whole items. Physical media against a creative work
// alone is no conflict, since one item can be both.
bool identity_types_conflict(const ItemTypeProfile& a, const ItemTypeProfile& b) {
  const auto has = [](const ItemTypeProfile& p, std::string_view s) { return strong(p.identity_weights, s); };
  const auto any_work_or_thing = [&has](const ItemTypeProfile& p) {
    return has(p, "component_work") || has(p, "device_product") || has(p, "physical_media") ||
           has(p, "creative_work");
  };
  const auto any_whole = [&has](const ItemTypeProfile& p) {
    return has(p, "physical_media") || has(p, "creative_work") || has(p, "device_product");
  };
  if (has(a, "entity_page") && any_work_or_thing(b)) return true;
  if (has(b, "entity_page") && any_work_or_thing(a)) return true;
  if (has(a, "component_work") && any_whole(b)) return true;
  if (has(b, "component_work") && any_whole(a)) return true;
  // Two devices agree whatever media or work signals they also carry, so this must come before the
  // terms below.
  if (has(a, "device_product") && has(b, "device_product")) return false;
  // For one kind, a conflict means one side has it while the other is a device without it. When
  // both sides have the kind, this term is false.
  const auto term = [&](std::string_view kind) {
    if (has(a, kind) && (has(b, "device_product") || has(b, kind))) return !has(b, kind);
    return has(a, "device_product") && has(b, kind);
  };
  return term("physical_media") || term("creative_work");
}

// One shared strong format is enough to agree, even if each side has others. A side without a
// strong format gives no evidence, so there is no conflict.
bool format_types_conflict(const ItemTypeProfile& a, const ItemTypeProfile& b) {
  const auto first = strong_formats(a);
  const auto second = strong_formats(b);
  if (first.empty() || second.empty()) return false;
  return std::none_of(first.begin(), first.end(), [&second](const std::string& signal) {
    return std::find(second.begin(), second.end(), signal) != second.end();
  });
}

bool has_strong_trusted_format_signal(const ItemTypeProfile& profile) {
  for (const auto& signal : load_resolver_rules().identity.format_signal_order) {
    if (strong(profile.trusted_format_weights, signal)) return true;
  }
  return false;
}

// Trusted format evidence counts here too, so a profile without a trusted identity signal can
// still pass.
bool has_strong_trusted_signal(const ItemTypeProfile& profile) {
  for (const auto& signal : load_resolver_rules().identity.identity_signal_order) {
    if (strong(profile.trusted_identity_weights, signal)) return true;
  }
  return has_strong_trusted_format_signal(profile);
}

std::optional<ItemTypeMismatch> find_item_type_mismatch(const ItemTypeProfile& assessed,
                                                        const std::vector<SourceComparisonRecord>& records) {
  const double min_score = load_resolver_rules().thresholds.strong_comparison_source_min_score;
  std::vector<const SourceComparisonRecord*> identity_candidates;
  std::vector<const SourceComparisonRecord*> format_candidates;
  for (const auto& r : records) {
    // Written as a negation so that a NaN score is dropped as well.
    if (!(r.score >= min_score)) continue;
    // A record goes into one list at most: one that conflicts in both ways counts as an identity
    // conflict and does not support a format mismatch.
    if (identity_types_conflict(assessed, r.profile)) {
      identity_candidates.push_back(&r);
    } else if (format_types_conflict(assessed, r.profile)) {
      format_candidates.push_back(&r);
    }
  }
  // Candidates are enough if the assessed profile and at least one of them have trusted signals,
  // or if they come from two families. Two untrusted records of the same family therefore give no
  // mismatch. The record reported is the highest scored of all candidates, which need not be the
  // trusted one.
  const auto decide = [&assessed](const std::vector<const SourceComparisonRecord*>& candidates, bool format,
                                  auto trusted) -> std::optional<ItemTypeMismatch> {
    if (candidates.empty()) return std::nullopt;
    const bool trusted_pair =
        trusted(assessed) && std::any_of(candidates.begin(), candidates.end(),
                                         [&trusted](const auto* r) { return trusted(r->profile); });
    if (!trusted_pair && distinct_families(candidates) < 2) return std::nullopt;
    const auto* best = highest_score(candidates);
    return ItemTypeMismatch{best->label,
                            item_type_signal_text(assessed, format),
                            item_type_signal_text(best->profile, format),
                            best->value,
                            best->score,
                            format ? ItemTypeMismatchKind::format : ItemTypeMismatchKind::identity};
  };
  // Identity is decided first and wins; if its candidates lack support, the format candidates
  // still get their own decision.
  if (auto identity = decide(identity_candidates, false, [](const ItemTypeProfile& p) { return has_strong_trusted_signal(p); })) {
    return identity;
  }
  return decide(format_candidates, true, [](const ItemTypeProfile& p) { return has_strong_trusted_format_signal(p); });
}

// Example: "model_number" becomes "Model Number" and "isbn" becomes "Isbn". Only ASCII letters
// change case; other bytes are copied as they are, which keeps UTF-8 text intact.
std::string field_key_label(std::string_view key) {
  std::string spaced(key);
  std::replace_if(spaced.begin(), spaced.end(), [](char c) { return c == '-' || c == '.' || c == '_'; }, ' ');
  std::string out;
  for (const auto word : records::split_unicode_white_space(spaced)) {
    if (!out.empty()) out.push_back(' ');
    for (std::size_t i = 0; i < word.size(); ++i) {
      char c = word[i];
      if (i == 0 && c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
      if (i > 0 && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace kerbonix::resolution::scoring
