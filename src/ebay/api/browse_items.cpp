#include "ebay/api/browse_items.hpp"

#include <string_view>
#include <vector>

#include "core/utf8_text.hpp"
#include "ebay/api/proxy_requests.hpp"

namespace kerbonix::ebay::api {

namespace browse_items_detail {

std::optional<std::string> trimmed_text_member(const Json& object, std::string_view key) {
  if (!object.is_object()) return std::nullopt;
  const auto it = object.find(std::string(key));
  if (it == object.end() || !it->is_string()) return std::nullopt;
  const std::string_view trimmed = trim_unicode_whitespace(it->get_ref<const std::string&>());
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  const auto it = object.find(std::string(key));
  return it == object.end() ? nullptr : &*it;
}

std::optional<std::string> path_from_text(std::string_view text) {
  const std::string_view trimmed = trim_unicode_whitespace(text);
  if (trimmed.empty()) return std::nullopt;
  if (trimmed.find('|') == std::string_view::npos) return std::string(trimmed);
  std::string joined;
  std::size_t start = 0;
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

}  // namespace browse_items_detail

std::optional<std::string> read_item_category_id(const Json& item) {
  using namespace browse_items_detail;
  if (auto id = trimmed_text_member(item, "categoryId")) return id;
  const Json* categories = member(item, "categories");
  if (categories && categories->is_array() && !categories->empty()) {
    return trimmed_text_member(categories->front(), "categoryId");
  }
  return std::nullopt;
}

std::optional<std::string> read_item_category_path(const Json& item) {
  using namespace browse_items_detail;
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
  for (std::size_t i = 1; i < elements.size(); ++i) {
    if (auto label = extract_category_label(elements[i])) {
      joined += *label;
      joined += " > ";
    }
  }
  joined += *first;
  return joined;
}

}  // namespace kerbonix::ebay::api
