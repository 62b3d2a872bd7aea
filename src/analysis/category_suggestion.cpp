/*
 * Turns the result of a photo analysis into an eBay category search and runs it as a follow-up
 * task. start_category_suggestion queues run_category_suggestion, which loads the listing and
 * stops if it already has a category. Otherwise the analysis values are merged into one map of
 * details under common names, from which search queries in order of preference and labelled terms
 * are built. The inference call gets these as one request, and a change notice goes out if it
 * succeeds. Failures are logged and go no further, since the analysis job has ended by then.
 */
#include "analysis/category_suggestion.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "analysis/analyze_images.hpp"
#include "analysis/listing_material.hpp"
#include "core/log.hpp"
#include "core/unicode_case.hpp"
#include "core/utf8_text.hpp"
#include "item_specifics/key_helpers.hpp"
#include "listings/listing.hpp"
#include "platform/app_handle.hpp"
#include "platform/runtime.hpp"
#include "services/app_state.hpp"
#include "sources/pipeline/listing_notifications.hpp"
#include "records/text_helpers.hpp"

namespace kerbonix::analysis {
namespace category_suggestion_detail {

using Keys = std::span<const std::string_view>;

// Within a list the order is the priority: the lookup takes the first key that has a value. The
// name of the detail group stands first, so a value already merged under it wins when the merged
// map is searched with the same list.
constexpr std::array<std::string_view, 3> kBrandKeys{"brand", "manufacturer", "make"};
constexpr std::array<std::string_view, 4> kModelKeys{"model", "model_number", "part_number", "mpn"};
// The product details may also supply a product type through "category". The list below, without
// it, serves the item specifics and the query building.
constexpr std::array<std::string_view, 3> kProductTypeFieldKeys{"product_type", "type", "category"};
constexpr std::array<std::string_view, 2> kProductTypeKeys{"product_type", "type"};
constexpr std::array<std::string_view, 3> kVariantKeys{"variant", "edition", "version"};
constexpr std::array<std::string_view, 2> kColorKeys{"color", "colour"};
constexpr std::array<std::string_view, 1> kMaterialKeys{"material"};
constexpr std::array<std::string_view, 2> kCompatibilityKeys{"compatibility", "compatible_with"};
constexpr std::array<std::string_view, 1> kPlatformKeys{"platform"};
constexpr std::array<std::string_view, 6> kBarcodeFieldKeys{"upc_ean", "upc", "ean", "gtin", "barcode", "isbn"};
// Item specifics may use two further names, ean13 and isbn_13, beside those accepted in the
// product details.
constexpr std::array<std::string_view, 8> kBarcodeItemKeys{"upc_ean", "upc",     "ean",  "ean13",
                                                           "gtin",    "barcode", "isbn", "isbn_13"};
constexpr std::array<std::string_view, 1> kFeaturesKeys{"features"};
constexpr std::array<std::string_view, 1> kSizeKeys{"size"};
constexpr std::array<std::string_view, 1> kConditionKeys{"condition"};
constexpr std::array<std::string_view, 5> kArtistKeys{"artist", "artist_name", "band", "performer", "author"};
// A bare title counts as an album as a last resort, so an artist plus a title detail is enough for
// build_category_queries to treat the listing as music.
constexpr std::array<std::string_view, 5> kAlbumKeys{"album", "album_title", "release", "release_title", "title"};
constexpr std::array<std::string_view, 5> kFormatKeys{"format", "media_format", "record_format", "vinyl_format",
                                                      "media"};
constexpr std::array<std::string_view, 3> kLabelKeys{"label", "record_label", "record_company"};
constexpr std::array<std::string_view, 3> kCatalogNumberKeys{"catalog_number", "catalog", "catno"};
// This and the next list hold one key, because the music check looks at the merged names and not
// at their synonyms.
constexpr std::array<std::string_view, 1> kProductTypeOnly{"product_type"};
constexpr std::array<std::string_view, 1> kVariantOnly{"variant"};

// Compared with lower-cased runs of ASCII letters and digits, so an entry with a capital, a space
// or a hyphen could never match.
constexpr std::array<std::string_view, 11> kMusicWords{"cd",     "ep",     "lp",      "disc",     "album",     "vinyl",
                                                       "record", "single", "records", "cassette", "soundtrack"};

// The spans point at the arrays above. Those have static storage, so a group can be kept or copied
// without owning its keys.
struct DetailGroup {
  std::string_view name;
  Keys field_keys;
  Keys item_keys;
  DetailSourceOrder order;
};

constexpr auto kFieldsFirst = DetailSourceOrder::product_details_first;
constexpr auto kItemsFirst = DetailSourceOrder::item_specifics_first;

// Tried in this order. Barcodes and the music groups trust the item specifics
// first; everything else the product details.
const std::array<DetailGroup, 17> kDetailGroups{{
    {"brand", kBrandKeys, kBrandKeys, kFieldsFirst},
    {"model", kModelKeys, kModelKeys, kFieldsFirst},
    {"product_type", kProductTypeFieldKeys, kProductTypeKeys, kFieldsFirst},
    {"variant", kVariantKeys, kVariantKeys, kFieldsFirst},
    {"color", kColorKeys, kColorKeys, kFieldsFirst},
    {"material", kMaterialKeys, kMaterialKeys, kFieldsFirst},
    {"compatibility", kCompatibilityKeys, kCompatibilityKeys, kFieldsFirst},
    {"platform", kPlatformKeys, kPlatformKeys, kFieldsFirst},
    {"upc_ean", kBarcodeFieldKeys, kBarcodeItemKeys, kItemsFirst},
    {"features", kFeaturesKeys, kFeaturesKeys, kFieldsFirst},
    {"size", kSizeKeys, kSizeKeys, kFieldsFirst},
    {"condition", kConditionKeys, kConditionKeys, kFieldsFirst},
    {"artist", kArtistKeys, kArtistKeys, kItemsFirst},
    {"album", kAlbumKeys, kAlbumKeys, kItemsFirst},
    {"format", kFormatKeys, kFormatKeys, kItemsFirst},
    {"label", kLabelKeys, kLabelKeys, kItemsFirst},
    {"catalog_number", kCatalogNumberKeys, kCatalogNumberKeys, kItemsFirst},
}};

// Compares ranges directly, where std::isalnum would depend on the locale and be undefined for
// negative char values. The bytes of non-ASCII characters come out false.
bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

std::string join_parts(std::initializer_list<std::optional<std::string>> parts) {
  std::string out;
  bool first = true;
  for (const auto& part : parts) {
    // A missing part still gets its separator: no brand, "mug" and "X1" give " mug X1".
    // push_unique_query collapses the spaces before the text is used.
    if (!first) out += ' ';
    first = false;
    if (part) out += *part;
  }
  return out;
}

bool holds_trading_card(const kerboai::ValueMap& details) {
  for (const std::string_view name : {"product_type", "type", "format"}) {
    auto it = details.find(std::string(name));
    // The words may stand anywhere in the value, in any case, so "Trading Cards" and "Sealed
    // trading card box" both count.
    if (it != details.end() && unicode_lowercase(it->second).find("trading card") != std::string::npos) return true;
  }
  return false;
}

}  // namespace category_suggestion_detail

namespace detail = category_suggestion_detail;

// Text of nothing but whitespace gives no value, so callers can take a result as having content
// without testing for an empty text.
std::optional<std::string> collapsed_text(std::string_view text) {
  std::string collapsed = records::collapse_whitespace(text);
  if (collapsed.empty()) return std::nullopt;
  return collapsed;
}

// Drops blank values, and names that normalise to nothing, so lookups in the resulting map don't
// meet either.
void insert_normalized_value(kerboai::ValueMap& map, std::string_view name, const std::optional<std::string>& text) {
  if (!text) return;
  const std::string_view trimmed = trim_unicode_whitespace(*text);
  if (trimmed.empty()) return;
  std::string key = item_specifics::normalize_item_specific_key(name);
  if (key.empty()) return;
  // The first value for a key stays. When two names normalise to the same key, the order in which
  // the caller adds them decides.
  map.try_emplace(std::move(key), trimmed);
}

kerboai::ValueMap normalized_value_map(const kerboai::ValueMap& map) {
  kerboai::ValueMap out;
  for (const auto& [name, text] : map) insert_normalized_value(out, name, text);
  return out;
}

// Returns the value as it stands, so it suits maps whose blank values have been dropped, such as
// the merged details.
std::optional<std::string> find_group_value(const kerboai::ValueMap& map, std::span<const std::string_view> keys) {
  for (const std::string_view key : keys) {
    const std::string normalized = item_specifics::normalize_item_specific_key(key);
    if (normalized.empty()) continue;
    if (auto it = map.find(normalized); it != map.end()) return it->second;
  }
  return std::nullopt;
}

std::optional<std::pair<std::string, std::string>> find_group_entry(const kerboai::ValueMap& map,
                                                                    std::span<const std::string_view> keys) {
  for (const std::string_view key : keys) {
    std::string normalized = item_specifics::normalize_item_specific_key(key);
    if (normalized.empty()) continue;
    auto it = map.find(normalized);
    if (it == map.end()) continue;
    // A value that collapses to nothing doesn't end the search; the next key gets its turn. The
    // matched key is returned too, so the caller can mark it as used.
    if (auto text = collapsed_text(it->second)) return std::pair(std::move(normalized), *std::move(text));
  }
  return std::nullopt;
}

// Fills one detail from the source that comes first in the given order, and asks the other when
// that one has none. With colour=Red in the product details and color=Blue in the item specifics,
// product details first gives color=Red. When neither has a value, the name is left out of the
// result.
void resolve_detail_group(kerboai::ValueMap& result, std::set<std::string>& claimed,
                          const kerboai::ValueMap& field_values, const kerboai::ValueMap& item_values,
                          std::string_view canonical_name, std::span<const std::string_view> field_keys,
                          std::span<const std::string_view> item_keys, DetailSourceOrder order) {
  auto from_fields = [&] {
    auto hit = find_group_entry(field_values, field_keys);
    if (!hit) return false;
    // The value now stands under the canonical name, so its own key is claimed to keep it from
    // being carried over a second time. Other synonyms that have a value aren't claimed and stay
    // under their own names.
    claimed.insert(hit->first);
    result.insert_or_assign(std::string(canonical_name), std::move(hit->second));
    return true;
  };
  // A hit among the item specifics claims nothing: those names are never
  // carried over on their own.
  auto from_items = [&] {
    auto hit = find_group_entry(item_values, item_keys);
    if (!hit) return false;
    result.insert_or_assign(std::string(canonical_name), std::move(hit->second));
    return true;
  };
  if (order == DetailSourceOrder::product_details_first) {
    // The lambdas write to the result themselves; what they return just decides whether the second
    // source is tried.
    if (!from_fields()) from_items();
  } else {
    if (!from_items()) from_fields();
  }
}

kerboai::ValueMap build_category_detail_values(const kerboai::ValueMap& field_values,
                                               const kerboai::ValueMap& item_specific_values) {
  // Both maps are normalised first, because the group lookup searches by normalised keys.
  const kerboai::ValueMap fields = normalized_value_map(field_values);
  const kerboai::ValueMap items = normalized_value_map(item_specific_values);
  kerboai::ValueMap result;
  std::set<std::string> claimed;
  for (const auto& group : detail::kDetailGroups) {
    resolve_detail_group(result, claimed, fields, items, group.name, group.field_keys, group.item_keys, group.order);
  }
  // Product details that no group used are carried over under their own names. try_emplace leaves
  // a resolved value in place: if the item specifics supplied the artist, a product detail named
  // artist doesn't overwrite it.
  for (const auto& [name, text] : fields) {
    if (!claimed.contains(name)) result.try_emplace(name, text);
  }
  return result;
}

// Whole words count, not parts of them: "12in LP, sealed" splits into 12in, lp and sealed and
// matches, while "recorder" doesn't.
bool contains_music_word(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    if (!detail::is_ascii_alnum(text[at])) {
      ++at;
      continue;
    }
    const std::size_t start = at;
    while (at < text.size() && detail::is_ascii_alnum(text[at])) ++at;
    const std::string run = ascii_lower(text.substr(start, at - start));
    if (std::find(detail::kMusicWords.begin(), detail::kMusicWords.end(), run) != detail::kMusicWords.end()) {
      return true;
    }
  }
  return false;
}

// Gives the key of the first path part that has one, so "Music > Records" yields the key of
// "Music", and empty parts before it are skipped.
std::optional<std::string> top_category_key(std::string_view category_path) {
  std::size_t start = 0;
  // After a closing ">" start equals the size, where substr still gives an empty part. One step
  // further ends the loop before substr could throw.
  while (start <= category_path.size()) {
    std::size_t end = category_path.find('>', start);
    if (end == std::string_view::npos) end = category_path.size();
    std::string key = item_specifics::normalize_item_specific_key(category_path.substr(start, end - start));
    if (!key.empty()) return key;
    start = end + 1;
  }
  return std::nullopt;
}

// The stored query is the collapsed text with its case intact; the key serves for comparison
// alone. "Blue  Mug" is stored as "Blue Mug" with the key "blue mug", so a later "blue mug" is
// dropped.
void push_unique_query(std::vector<std::string>& queries, std::unordered_set<std::string>& seen,
                       const std::optional<std::string>& text) {
  if (!text) return;
  auto collapsed = collapsed_text(*text);
  if (!collapsed) return;
  std::string spaced;
  records::push_alphanumeric_or_space(unicode_lowercase(trim_unicode_whitespace(*collapsed)), spaced);
  std::string key = records::collapse_whitespace(spaced);
  // Keys under two bytes, the empty one included, are refused before the insert, so they aren't
  // remembered either.
  if (key.size() < 2 || !seen.insert(std::move(key)).second) return;
  queries.push_back(*std::move(collapsed));
}

// Decides whether the item is music, a trading card or something else, and builds combined
// candidates from its details. It then pushes these, the rendered template and the titles in an
// order that depends on the kind. The first query becomes the main one and the rest are fallbacks,
// so reordering the pushes changes the search.
std::vector<std::string> build_category_queries(const listings::Listing& listing,
                                                const CategorySuggestionInput& input,
                                                const kerboai::ValueMap& detail_values) {
  const std::optional<std::string> kerboai_title = input.title ? collapsed_text(*input.title) : std::nullopt;
  const std::optional<std::string> listing_title = collapsed_text(listing.title);

  kerboai::ValueMap template_values = detail_values;
  // The identifier fills barcode when the details have none under that name. A barcode resolved by
  // its group sits under upc_ean, which isn't looked at here.
  if (input.identifier && !template_values.contains("barcode")) {
    if (auto identifier = collapsed_text(*input.identifier)) template_values.emplace("barcode", *std::move(identifier));
  }
  // The query template can reach the photo title under three names. They are set to an empty text
  // when there is no title, and they override a detail of the same name.
  for (const char* name : {"kerboai_title", "normalized_title", "kerboai_text"}) {
    template_values.insert_or_assign(name, kerboai_title.value_or(""));
  }
  template_values.insert_or_assign("listing_title", listing_title.value_or(""));

  const auto artist = find_group_value(detail_values, detail::kArtistKeys);
  const auto album = find_group_value(detail_values, detail::kAlbumKeys);
  const auto format = find_group_value(detail_values, detail::kFormatKeys);

  const std::optional<std::string> top_category =
      listing.category_path ? top_category_key(*listing.category_path) : std::nullopt;
  // One of the three is enough: the top category, a tracklist, or an artist together with an
  // album.
  bool music = top_category == "music" || input.has_tracklist || (artist && album);
  // An artist without an album proves little, since the artist keys also include author. A music
  // word in one of these texts settles it: an artist with the format "Vinyl, sealed" counts as
  // music.
  if (!music && artist && !album) {
    const std::optional<std::string> texts[] = {format, find_group_value(detail_values, detail::kProductTypeOnly),
                                                find_group_value(detail_values, detail::kVariantOnly), kerboai_title,
                                                listing.title};
    music = std::any_of(std::begin(texts), std::end(texts),
                        [](const auto& text) { return text && contains_music_word(*text); });
  }

  const std::optional<std::string> rendered = kerboai::render_query_template(input.query_template, template_values);
  // The photo title is preferred and the listing's own title stands in for it. Both can be
  // missing, so the uses below test it.
  const std::optional<std::string>& title_text = kerboai_title ? kerboai_title : listing_title;

  std::vector<std::string> candidates;
  if (music) {
    // The fullest combination goes first. In the second form a missing format leaves a trailing
    // space, which is collapsed on pushing.
    if (artist && album && format) candidates.push_back(detail::join_parts({artist, album, format}));
    if (artist && title_text) candidates.push_back(detail::join_parts({artist, title_text, format}));
    if (artist && album) candidates.push_back(detail::join_parts({artist, album}));
  } else {
    const auto brand = find_group_value(detail_values, detail::kBrandKeys);
    const auto product_type = find_group_value(detail_values, detail::kProductTypeKeys);
    const auto model = find_group_value(detail_values, detail::kModelKeys);
    const auto variant = find_group_value(detail_values, detail::kVariantKeys);
    // The brand may be missing here, but product type and model may not.
    if (product_type && model) candidates.push_back(detail::join_parts({brand, product_type, model}));
    if (product_type && variant) candidates.push_back(detail::join_parts({product_type, variant}));
    // An artist that didn't make the item music still gives a query of its own.
    if (artist && title_text) candidates.push_back(detail::join_parts({artist, title_text, format}));
  }

  std::vector<std::string> queries;
  std::unordered_set<std::string> seen;
  auto push = [&](const std::optional<std::string>& text) { push_unique_query(queries, seen, text); };
  auto push_candidates = [&] {
    for (const auto& candidate : candidates) push(candidate);
  };
  if (music) {
    // For music the candidates built from artist, album and title go before the rendered template.
    push_candidates();
    push(kerboai_title);
    push(rendered);
    push(listing_title);
  } else if (detail::holds_trading_card(detail_values)) {
    // A card's own title names set and number better than any template.
    push(kerboai_title);
    push(rendered);
    push_candidates();
    push(listing_title);
  } else {
    // In the ordinary case the configured template leads, and the listing's own title is the last
    // resort.
    push(rendered);
    push_candidates();
    push(kerboai_title);
    push(listing_title);
  }
  return queries;
}

void add_detail_term(CategoryDetailTerms& terms, const std::optional<std::string>& text, std::string_view label) {
  if (!text) return;
  auto collapsed = collapsed_text(*text);
  if (!collapsed) return;
  // The text is copied into terms first and moved into sources after, so both lists keep the same
  // length and order.
  terms.terms.push_back(*collapsed);
  terms.sources.emplace_back(*std::move(collapsed), std::string(label));
}

// Numbers and booleans become text, so a specific with the value 42 gives a term; null, arrays and
// objects give none.
std::optional<std::string> json_scalar_text(const Json& value) {
  if (value.is_boolean() || value.is_number()) return records::stringify_json_value(value);
  if (value.is_string()) {
    const std::string_view trimmed = trim_unicode_whitespace(value.get_ref<const std::string&>());
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
  }
  return std::nullopt;
}

// Collects texts with a label for where they came from. Repeats aren't removed: a title that the
// listing and the photo analysis share appears twice, once under each label.
CategoryDetailTerms build_category_detail_terms(const listings::Listing& listing,
                                                const CategorySuggestionInput& input,
                                                const kerboai::ValueMap& detail_values) {
  CategoryDetailTerms terms;
  add_detail_term(terms, listing.title, "listing title");
  add_detail_term(terms, listing.description, "listing description");
  add_detail_term(terms, input.title, "photo title");
  add_detail_term(terms, input.description, "photo description");
  for (const auto& [name, text] : detail_values) add_detail_term(terms, text, "photo details");
  for (const auto& [name, text] : input.item_specific_values) add_detail_term(terms, text, "photo item specifics");

  kerboai::ValueMap listing_specifics;
  if (auto object = parse_json_object(listing.item_specifics_json)) {
    std::vector<std::string> names;
    for (const auto& [name, value] : object->items()) names.push_back(name);
    // Sorting settles which value wins when two names normalise to the same key: the first in byte
    // order that has usable text.
    std::sort(names.begin(), names.end());
    for (const auto& name : names) insert_normalized_value(listing_specifics, name, json_scalar_text((*object)[name]));
  }
  for (const auto& [name, text] : listing_specifics) add_detail_term(terms, text, "item specifics");
  return terms;
}

std::optional<ebay::categories::CategoryInferenceRequest> build_category_inference_request(
    const ListingId& listing_id, const listings::Listing& listing, const CategorySuggestionInput& input) {
  const kerboai::ValueMap details = build_category_detail_values(input.field_values, input.item_specific_values);
  std::vector<std::string> queries = build_category_queries(listing, input, details);
  // An identifier alone doesn't make a request; at least one text query is needed.
  if (queries.empty()) return std::nullopt;
  CategoryDetailTerms terms = build_category_detail_terms(listing, input, details);

  ebay::categories::CategoryInferenceRequest request;
  request.listing_id = listing_id;
  // Relies on the check above, as front and begin() + 1 need a list that isn't empty.
  request.query = queries.front();
  request.fallback_queries.assign(std::make_move_iterator(queries.begin() + 1),
                                  std::make_move_iterator(queries.end()));
  request.gtin = input.identifier;
  // A blank marketplace id is left unset, and so is a site id of 0 or less.
  request.marketplace_id = collapsed_text(listing.terms.marketplace_id);
  if (listing.terms.site_id > 0) request.site_id = listing.terms.site_id;
  std::vector<ebay::api::CategoryDetailTermSource> sources;
  sources.reserve(terms.sources.size());
  // Moves the texts out of terms.sources. The plain list in terms.terms holds its own copies and
  // isn't affected.
  for (auto& [term, label] : terms.sources) sources.push_back({std::move(term), std::move(label)});
  request.detail_terms = std::move(terms.terms);
  request.detail_term_sources = std::move(sources);
  // This task announces the listing's change itself once the suggestion is stored.
  request.emit_listing_change = false;
  return request;
}

void run_category_suggestion(platform::AppHandle& app, const ListingId& listing_id,
                             const CategorySuggestionInput& input, const jobs::CancelFlag& cancel) {
  // Tested before the state is fetched or the database is read. The flag isn't looked at again, so
  // a later cancel doesn't stop an inference under way.
  if (!input.success || !input.auto_apply || jobs::is_canceled(cancel)) return;
  // The shared pointer keeps the state alive for as long as the task uses it.
  const std::shared_ptr<AppState> state = app.shared_state();
  if (!state) {
    log_warn(category_suggestion_log_line(listing_id.str(), kStageLoadListing, "the application is not started"));
    return;
  }
  // Read again because the listing may have changed since the analysis loaded it, and a category
  // chosen meanwhile has to count.
  auto listing = load_listing_row(*state->db, listing_id.str());
  if (!listing) {
    log_warn(category_suggestion_log_line(listing_id.str(), kStageLoadListing, listing.error().message));
    return;
  }
  // A category the listing already has is never replaced.
  if (listing->category_id && !is_unicode_blank(*listing->category_id)) return;
  // Having no usable query ends the task without a log line, unlike the failures around it.
  auto request = build_category_inference_request(listing_id, *listing, input);
  if (!request) return;
  auto inferred = ebay::categories::infer_ebay_category(*state, app, *request);
  if (!inferred) {
    log_warn(category_suggestion_log_line(listing_id.str(), kStageInferCategory, inferred.error().message));
    return;
  }
  // Reached after a successful inference, and takes the place of the notice that the request
  // turned off.
  sources::pipeline::notify_listing_domains_changed(app, listing_id, SourceId::ebay);
}

void start_category_suggestion(platform::AppHandle& app, const ListingId& listing_id, CategorySuggestionInput input,
                               jobs::CancelFlag cancel) {
  // The task holds its own id, input and flag, because the run that started it may return first.
  // The app is taken by reference and has to outlive the task.
  app.runtime().spawn_follow_up(
      "the category suggestion of listing " + listing_id.str(),
      [&app, listing_id, input = std::move(input), cancel = std::move(cancel)] {
        run_category_suggestion(app, listing_id, input, cancel);
      });
}

// One format serves the load and the inference failures; the stage put before "failed" tells them
// apart.
std::string category_suggestion_log_line(std::string_view listing_id, std::string_view stage,
                                         std::string_view error) {
  return fmt::format("[kerboai][category-suggestion] listing={} {} failed: {}", listing_id, stage, error);
}

}  // namespace kerbonix::analysis
