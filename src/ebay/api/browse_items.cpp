/*
 * Turns the JSON of Browse answers into results records. parse_browse_item_summaries runs each
 * entry through parse_browse_item_summary, and parse_browse_item_details handles a single item;
 * both draw on the same price, category, title and image readers, which in turn reach into the
 * JSON through member and trimmed_text_member. Nothing is kept between calls, and unusable input
 * shows up as an empty optional or a skipped entry, not as an error.
 */
#include "ebay/api/browse_items.hpp"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <string_view>
#include <utility>
#include <vector>

#include "core/utf8_text.hpp"
#include "ebay/api/item_aspects.hpp"
#include "ebay/api/proxy_requests.hpp"

namespace kerbonix::ebay::api {

namespace browse_items_detail {

// A blank text counts as missing, so callers need no emptiness check of their own. The result is a
// copy that they may move from.
std::optional<std::string> trimmed_text_member(const Json& object, std::string_view key) {
  if (!object.is_object()) return std::nullopt;
  const auto it = object.find(std::string(key));
  if (it == object.end() || !it->is_string()) return std::nullopt;
  const std::string_view trimmed = trim_unicode_whitespace(it->get_ref<const std::string&>());
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// The pointer is borrowed and lives no longer than the object. A member holding JSON null still
// gives a non-null pointer, so callers test its type before reading it.
const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(std::string(key));
  return it == object.end() ? nullptr : &*it;
}

// "Cameras | | Lenses" becomes "Cameras > Lenses", while a text without a bar keeps its inner form
// untouched. A text of bars alone leaves no piece and gives none.
std::optional<std::string> path_from_text(std::string_view text) {
  const std::string_view trimmed = trim_unicode_whitespace(text);
  if (trimmed.empty()) return std::nullopt;
  if (trimmed.find('|') == std::string_view::npos) return std::string(trimmed);
  std::string joined;
  std::size_t start = 0;
  // The bound includes the size itself because a trailing bar puts start there: for "A|" the
  // second round begins at 2, takes an empty piece, finds no further bar and breaks.
  while (start <= trimmed.size()) {
    const std::size_t bar = trimmed.find('|', start);
    const std::size_t end = bar == std::string_view::npos ? trimmed.size() : bar;
    const std::string_view piece = trim_unicode_whitespace(trimmed.substr(start, end - start));
    if (!piece.empty()) {
      if (!joined.empty()) joined += " > ";
      joined += piece;
    }
    if (bar == std::string_view::npos) break;
    start = bar + 1;
  }
  if (joined.empty()) return std::nullopt;
  return joined;
}

// The whole text as a decimal number (an optional sign, digits, fraction,
// exponent, or the words inf, infinity and nan); none when anything is left
// over or the number does not fit a double.
std::optional<double> decimal_text_value(std::string_view text) {
  // from_chars accepts a leading minus but no plus, so the plus is taken off by hand. Without the
  // check after it, "+-5" would be read as -5.
  std::string_view digits = text;
  if (digits.starts_with('+')) {
    digits.remove_prefix(1);
    if (digits.starts_with('-')) return std::nullopt;
  }
  double value = 0;
  const char* end = digits.data() + digits.size();
  // Parsing ends at the first character that does not fit and still reports success, so "12.50
  // USD" is turned away only by comparing stop with end. Unlike strtod, this does not depend on
  // the locale.
  const auto [stop, error] = std::from_chars(digits.data(), end, value, std::chars_format::general);
  if (error != std::errc{} || stop != end || digits.empty()) return std::nullopt;
  return value;
}

}  // namespace browse_items_detail

std::optional<ItemPrice> read_item_price(const Json& price) {
  using namespace browse_items_detail;
  auto currency = trimmed_text_member(price, "currency");
  if (!currency) return std::nullopt;
  const Json* value = member(price, "value");
  if (!value) return std::nullopt;
  std::optional<double> amount;
  if (value->is_number()) {
    amount = value->get<double>();
  } else if (value->is_string()) {
    amount = decimal_text_value(value->get_ref<const std::string&>());
  }
  // The text parser lets "inf" and "nan" through, so they have to be stopped here;
  // cheapest_shipping relies on this when it takes a minimum.
  if (!amount || !std::isfinite(*amount)) return std::nullopt;
  return ItemPrice{*amount, std::move(*currency)};
}

bool is_free_shipping_type(std::string_view type) {
  std::string kept;
  for (const char c : type) {
    const auto byte = static_cast<unsigned char>(c);
    // Dropping the separators turns "free_shipping" into "FREESHIPPING". The cast to unsigned char
    // matters because isalnum is undefined for negative values, and the 0x80 bound keeps bytes of
    // multi-byte characters out in any locale.
    if (byte < 0x80 && std::isalnum(byte)) kept += static_cast<char>(std::toupper(byte));
  }
  return kept.find("FREE") != std::string::npos;
}

std::optional<std::string> read_item_category_id(const Json& item) {
  using namespace browse_items_detail;
  if (auto id = trimmed_text_member(item, "categoryId")) return id;
  const Json* categories = member(item, "categories");
  if (categories && categories->is_array() && !categories->empty()) {
    // Only the first category is asked; when it has no usable id, later ones are not tried.
    return trimmed_text_member(categories->front(), "categoryId");
  }
  return std::nullopt;
}

std::optional<std::string> read_item_category_path(const Json& item) {
  using namespace browse_items_detail;
  // A categoryPath that yields nothing does not end the search but falls through to the
  // categories. A text path keeps its own order, whereas an array is reordered by
  // join_category_labels.
  if (const Json* path = member(item, "categoryPath")) {
    if (path->is_string()) {
      if (auto joined = path_from_text(path->get_ref<const std::string&>())) return joined;
    } else if (path->is_array()) {
      if (auto joined = join_category_labels(*path)) return joined;
    }
  }
  const Json* categories = member(item, "categories");
  if (categories && categories->is_array()) return join_category_labels(*categories);
  return std::nullopt;
}

std::optional<std::string> join_category_labels(const Json& elements) {
  if (!elements.is_array() || elements.empty()) return std::nullopt;
  const auto first = extract_category_label(elements.front());
  if (!first) return std::nullopt;
  std::string joined;
  // The first element goes last: labels Lenses, Electronics, Cameras give "Electronics > Cameras >
  // Lenses". A later element without a label is skipped along with its separator, so no empty step
  // appears in the path.
  for (std::size_t i = 1; i < elements.size(); ++i) {
    if (auto label = extract_category_label(elements[i])) {
      joined += *label;
      joined += " > ";
    }
  }
  joined += *first;
  return joined;
}


namespace browse_items_detail {

// A missing title does not cost the item its place; it gets this placeholder instead.
std::string title_of(const Json& item) { return trimmed_text_member(item, "title").value_or("Untitled"); }

std::optional<std::string> image_url_of(const Json& item) {
  const Json* image = member(item, "image");
  if (!image) return std::nullopt;
  return trimmed_text_member(*image, "imageUrl");
}

bool has_free_shipping_type(const Json& object) {
  const Json* type = member(object, "shippingCostType");
  return type && type->is_string() && is_free_shipping_type(type->get_ref<const std::string&>());
}

// A shipping cost counts only in the item's own currency (compared byte for byte).
void add_cost_in_currency(const Json& object, const std::string& currency, std::vector<double>& costs) {
  const Json* cost = member(object, "shippingCost");
  if (!cost) return;
  if (auto price = read_item_price(*cost); price && price->currency == currency) costs.push_back(price->value);
}

// None means the shipping cost is unknown, which callers must keep apart from 0. For an item in
// USD, options of 5.00 USD and 3.00 EUR give 5.00, and a free type on any option or on the summary
// itself brings that down to 0.
std::optional<double> cheapest_shipping(const Json& summary, const std::string& currency) {
  std::vector<double> costs;
  if (const Json* options = member(summary, "shippingOptions"); options && options->is_array()) {
    for (const Json& option : *options) {
      add_cost_in_currency(option, currency, costs);
      // The zero is added whatever currency the option's cost is in, and even when it has no cost
      // at all.
      if (has_free_shipping_type(option)) costs.push_back(0);
    }
  }
  if (has_free_shipping_type(summary)) costs.push_back(0);
  add_cost_in_currency(summary, currency, costs);
  if (costs.empty()) return std::nullopt;
  // read_item_price gives finite values only, so the plain minimum is total.
  return *std::min_element(costs.begin(), costs.end());
}

std::optional<std::vector<std::string>> buying_options_of(const Json& summary) {
  const Json* options = member(summary, "buyingOptions");
  if (!options || !options->is_array()) return std::nullopt;
  std::vector<std::string> kept;
  for (const Json& option : *options) {
    if (!option.is_string()) continue;
    const std::string_view trimmed = trim_unicode_whitespace(option.get_ref<const std::string&>());
    if (!trimmed.empty()) kept.emplace_back(trimmed);
  }
  // A list without a single usable text is reported as absent, not as an empty list.
  if (kept.empty()) return std::nullopt;
  return kept;
}

}  // namespace browse_items_detail

std::optional<EbayResultItem> parse_browse_item_summary(const Json& summary) {
  using namespace browse_items_detail;
  auto item_id = trimmed_text_member(summary, "itemId");
  if (!item_id) return std::nullopt;
  const Json* price_member = member(summary, "price");
  if (!price_member) return std::nullopt;
  auto price = read_item_price(*price_member);
  if (!price) return std::nullopt;

  EbayResultItem item;
  item.item_id = std::move(*item_id);
  item.title = title_of(summary);
  item.price = price->value;
  item.currency = std::move(price->currency);
  // The currency must already be in the item here, since it is what the shipping costs are matched
  // against and price->currency has been moved from.
  item.shipping_cost = cheapest_shipping(summary, item.currency);
  // The total is filled in only when shipping is known: 20 plus 5 gives 25, but an item with
  // unknown shipping gets no total here, so its bare price does not pass for one.
  if (item.shipping_cost) item.total_price = item.price + *item.shipping_cost;
  item.condition = trimmed_text_member(summary, "condition");
  item.category_id = read_item_category_id(summary);
  item.category_path = read_item_category_path(summary);
  item.buying_options = buying_options_of(summary);
  item.item_url = trimmed_text_member(summary, "itemWebUrl");
  item.image_url = image_url_of(summary);
  return item;
}

// Unusable entries are dropped silently, so the result can be shorter than the array and positions
// need not line up. Repeated item ids are kept.
std::vector<EbayResultItem> parse_browse_item_summaries(const Json& summaries) {
  std::vector<EbayResultItem> items;
  if (!summaries.is_array()) return items;
  items.reserve(summaries.size());
  for (const Json& summary : summaries) {
    if (auto item = parse_browse_item_summary(summary)) items.push_back(std::move(*item));
  }
  return items;
}

// Unlike a summary, an item without a readable price still gives a record. The item's own "itemId"
// is not looked at.
EbayBrowseItemDetails parse_browse_item_details(const std::string& item_id, const Json& item) {
  using namespace browse_items_detail;
  EbayBrowseItemDetails details;
  details.item_id = item_id;
  details.title = title_of(item);
  details.description = ebay_item_description_text(item);
  if (const Json* price_member = member(item, "price")) {
    // Amount and currency are set together or not at all, so no amount stands without its
    // currency.
    if (auto price = read_item_price(*price_member)) {
      details.price = price->value;
      details.currency = std::move(price->currency);
    }
  }
  details.category_id = read_item_category_id(item);
  details.category_path = read_item_category_path(item);
  details.condition = trimmed_text_member(item, "condition");
  details.item_specifics = extract_ebay_item_aspects(item);
  details.item_url = trimmed_text_member(item, "itemWebUrl");
  details.image_url = image_url_of(item);
  return details;
}

}  // namespace kerbonix::ebay::api
