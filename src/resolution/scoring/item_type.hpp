#pragma once
// What kind of thing a source's data describes (an article about a band, a
// song, an album, a disc, a device) and in which format, read from phrases of
// its field texts and from its identifier keys; and whether two sources
// describe different kinds of thing.

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kerbonix::resolution::scoring {

using SignalWeights = std::map<std::string, double>;
using SignalLabels = std::map<std::string, std::vector<std::string>>;

struct ItemTypeProfile {
  SignalWeights identity_weights;
  SignalWeights format_weights;
  SignalLabels identity_labels;  // distinct, in first-seen order
  SignalLabels format_labels;
  SignalWeights trusted_identity_weights;
  SignalWeights trusted_format_weights;
};

// One comparison source as the cross-source checks see it.
struct SourceComparisonRecord {
  std::string source_name;  // trimmed, lower-cased
  std::string label;
  std::optional<std::string> value;
  ItemTypeProfile profile;
  double score = 0;  // 1000 for a source whose stored data the context holds
};

// A stored source's own data as the cross-source checks compare it: its field
// values and the kind of item they describe.
struct StoredSourceRecord {
  std::string source_name;  // trimmed, lower-cased
  std::string label;
  std::vector<std::pair<std::string, std::string>> fields;  // normalised keys, in key order, each once
  ItemTypeProfile profile;
};
using StoredSourceRecords = std::vector<StoredSourceRecord>;

enum class ItemTypeMismatchKind { identity, format };

struct ItemTypeMismatch {
  std::string label;
  std::string own_type_text;
  std::string other_type_text;
  std::optional<std::string> other_value;
  double score = 0;
  ItemTypeMismatchKind kind = ItemTypeMismatchKind::identity;
};

ItemTypeProfile build_item_type_profile(const std::vector<std::pair<std::string, std::string>>& pairs);

// Adds the matches of the text's phrases, longer phrases first, each claiming
// its words; true when a phrase with a signal matched.
bool scan_profile_phrases(ItemTypeProfile& profile, std::string_view text, double weight, bool trusted);

void add_identity_signal(ItemTypeProfile& profile, const std::string& signal, const std::string& label, double weight,
                         bool trusted);
void add_format_signal(ItemTypeProfile& profile, const std::string& signal, const std::string& label, double weight,
                       bool trusted);

// "singer and songwriter", "compact disc", or "a different item type".
std::string item_type_signal_text(const ItemTypeProfile& profile, bool format);

bool identity_types_conflict(const ItemTypeProfile& a, const ItemTypeProfile& b);
bool format_types_conflict(const ItemTypeProfile& a, const ItemTypeProfile& b);
bool has_strong_trusted_signal(const ItemTypeProfile& profile);
bool has_strong_trusted_format_signal(const ItemTypeProfile& profile);

// The strongest strong source that describes a different kind of thing (or,
// failing that, a different format), when the evidence is trusted or comes
// from two families.
std::optional<ItemTypeMismatch> find_item_type_mismatch(const ItemTypeProfile& assessed,
                                                        const std::vector<SourceComparisonRecord>& records);

// "item_specifics.model_number" gives "Item Specifics Model Number".
std::string field_key_label(std::string_view key);

}  // namespace kerbonix::resolution::scoring
