#pragma once
// The eBay category suggestion that follows a saved KerboAI analysis. When the
// analysis succeeded, the settings allow it and the listing has no category
// yet, a background task turns the analysis and the listing into eBay search
// queries and detail terms, runs the category inference (which stores the
// suggestion on the listing) and announces the listing's change. It tells the
// user nothing: it does its work silently or writes one line to standard error.
//
// The query building below is pure and carries the decisions: which detail
// names the two value maps contribute, whether the listing is music, a trading
// card or anything else, and the order of the queries for each.

#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "core/json.hpp"
#include "core/listing_id.hpp"
#include "ebay/categories/category_inference.hpp"
#include "jobs/cancel_registry.hpp"
#include "kerboai/analysis_values.hpp"

namespace kerbonix::listings {
struct Listing;
}
namespace kerbonix::platform {
class AppHandle;
}

namespace kerbonix::analysis {

// What an analysis hands to the category suggestion.
struct CategorySuggestionInput {
  std::string query_template;  // the setting's text as stored, empty when unset
  std::optional<std::string> title;
  std::optional<std::string> description;
  std::optional<std::string> identifier;  // a normalised barcode
  kerboai::ValueMap field_values;
  kerboai::ValueMap item_specific_values;
  bool success = false;
  bool auto_apply = false;
  bool has_tracklist = false;
};

// Which of the two maps a detail group tries first.
enum class DetailSourceOrder { product_details_first, item_specifics_first };

// A detail term with the label of what proposed it.
using DetailTermSource = std::pair<std::string, std::string>;

struct CategoryDetailTerms {
  std::vector<std::string> terms;            // in the order gathered, repeats kept
  std::vector<DetailTermSource> sources;     // (term, label), same order
};

// The stage labels of the log line.
inline constexpr std::string_view kStageLoadListing = "load listing";
inline constexpr std::string_view kStageInferCategory = "infer category";

// Starts the suggestion as follow-up work of its own; nothing waits for it.
void start_category_suggestion(platform::AppHandle& app, const ListingId& listing_id, CategorySuggestionInput input,
                               jobs::CancelFlag cancel);

// The task body. Does nothing unless the input succeeded and may be applied,
// the job was not cancelled and the listing has no category; failures become
// the one log line. The cancel flag is read once, at the start.
void run_category_suggestion(platform::AppHandle& app, const ListingId& listing_id,
                             const CategorySuggestionInput& input, const jobs::CancelFlag& cancel);

// What the inference is asked: the first query and the rest as fallbacks, the
// identifier as barcode, the listing's marketplace and site when it has them,
// and the detail terms with their labels. None when there is no query.
std::optional<ebay::categories::CategoryInferenceRequest> build_category_inference_request(
    const ListingId& listing_id, const listings::Listing& listing, const CategorySuggestionInput& input);

// The one line on standard error for a failed stage of the task.
std::string category_suggestion_log_line(std::string_view listing_id, std::string_view stage,
                                         std::string_view error);

// ---- query building ----

// The detail values of both maps by fixed name groups (brand, model, …), then
// the names of the field values that no group took.
kerboai::ValueMap build_category_detail_values(const kerboai::ValueMap& field_values,
                                               const kerboai::ValueMap& item_specific_values);

// The search queries in the order the listing's class asks for, repeats (by
// case, spacing and punctuation) removed, none shorter than two characters.
std::vector<std::string> build_category_queries(const listings::Listing& listing,
                                                const CategorySuggestionInput& input,
                                                const kerboai::ValueMap& detail_values);

// The detail terms of the listing, the analysis, the details and the listing's
// own item specifics, each with its source label.
CategoryDetailTerms build_category_detail_terms(const listings::Listing& listing,
                                                const CategorySuggestionInput& input,
                                                const kerboai::ValueMap& detail_values);

// One detail group: the first source's keys, then the other's; the first hit
// sets the group's canonical name. A hit among the field values also claims
// that field name, so it is not carried over a second time.
void resolve_detail_group(kerboai::ValueMap& result, std::set<std::string>& claimed,
                          const kerboai::ValueMap& field_values, const kerboai::ValueMap& item_values,
                          std::string_view canonical_name, std::span<const std::string_view> field_keys,
                          std::span<const std::string_view> item_keys, DetailSourceOrder order);

// Names normalised as item-specific keys, texts trimmed; blank texts and
// unusable names dropped; the first entry of a name wins.
kerboai::ValueMap normalized_value_map(const kerboai::ValueMap& map);
void insert_normalized_value(kerboai::ValueMap& map, std::string_view name, const std::optional<std::string>& text);

// The value of the first key (normalised) the map holds.
std::optional<std::string> find_group_value(const kerboai::ValueMap& map, std::span<const std::string_view> keys);
// The same, skipping blank values; answers (normalised key, collapsed text).
std::optional<std::pair<std::string, std::string>> find_group_entry(const kerboai::ValueMap& map,
                                                                    std::span<const std::string_view> keys);

// White space collapsed; none when nothing is left.
std::optional<std::string> collapsed_text(std::string_view text);

// Appends the collapsed text unless its comparison key (lower-case letters and
// digits between single spaces) is shorter than two bytes or already seen.
void push_unique_query(std::vector<std::string>& queries, std::unordered_set<std::string>& seen,
                       const std::optional<std::string>& text);

// Appends the collapsed text with its label; blank texts add nothing.
void add_detail_term(CategoryDetailTerms& terms, const std::optional<std::string>& text, std::string_view label);

// Booleans and numbers as printed, strings trimmed (none when blank); null,
// lists and objects give none.
std::optional<std::string> json_scalar_text(const Json& value);

// The key of the first segment of "A > B > C" that has one.
std::optional<std::string> top_category_key(std::string_view category_path);

// One of the text's runs of ASCII letters and digits, lower-cased, is a music
// word (cd, lp, vinyl, …).
bool contains_music_word(std::string_view text);

}  // namespace kerbonix::analysis
