#include "ebay/api/ebay_results_queries.hpp"

#include <utility>

#include "core/utf8_text.hpp"
#include "ebay/api/item_aspects.hpp"
#include "ebay/api/proxy_requests.hpp"
#include "records/decode.hpp"
#include "records/text_helpers.hpp"

namespace kerbonix::ebay::api {

namespace results_queries_detail {

constexpr std::size_t kMaxQueries = 4;

// The stored text as a JSON object; anything else an empty object. Members
// come in ascending name order, which the hint lookup walks.
Json object_or_empty(std::string_view text) {
  auto parsed = records::parse_json_text(text);
  if (!parsed || !parsed->is_object()) return Json::object();
  return std::move(*parsed);
}

// The item specifics first; the Discogs fields only when they give nothing.
// A name found with a value that is no text (an array, an object) still
// decides: it gives no hint rather than letting the Discogs value through.
std::optional<std::string> hint(const Json& specifics, const Json& discogs, std::string_view key) {
  if (const Json* member = find_member_ignoring_key_case(specifics, key)) {
    if (!member->is_array() && !member->is_object()) {
      if (auto text = json_value_text(*member)) return text;
    } else {
      return std::nullopt;
    }
  }
  return find_text_ignoring_key_case(discogs, key);
}

// Only the first barcode text found is tried; a later key never stands in for
// an invalid one.
std::optional<std::string> barcode_hint(const Json& specifics, const Json& discogs) {
  for (std::string_view key : {"upc", "ean", "barcode", "gtin"}) {
    if (auto text = hint(specifics, discogs, key)) return normalize_gtin(*text);
  }
  return std::nullopt;
}

std::optional<std::string> discogs_query(const Json& specifics, const Json& discogs,
                                         const std::optional<std::string>& summary_json) {
  const auto artist = hint(specifics, discogs, "artist");
  auto release = hint(specifics, discogs, "release_title");
  if (!release) release = hint(specifics, discogs, "title");
  if (artist && release) {
    std::string joined = records::collapse_whitespace(*artist + " " + *release);
    if (joined.empty()) return std::nullopt;
    return joined;
  }
  return read_summary_suggested_title(summary_json);
}

}  // namespace results_queries_detail

Json read_summary_field_values(const std::optional<std::string>& summary_json) {
  Json values = Json::object();
  if (!summary_json) return values;
  const Json summary = results_queries_detail::object_or_empty(*summary_json);
  for (const char* part : {"fields", "applied"}) {
    const auto it = summary.find(part);
    if (it == summary.end() || !it->is_object()) continue;
    for (auto member = it->begin(); member != it->end(); ++member) {
      if (!values.contains(member.key())) values[member.key()] = member.value();
    }
  }
  return values;
}

std::optional<std::string> read_summary_suggested_title(const std::optional<std::string>& summary_json) {
  if (!summary_json) return std::nullopt;
  const Json summary = results_queries_detail::object_or_empty(*summary_json);
  const auto it = summary.find("suggested_title");
  if (it == summary.end() || !it->is_string()) return std::nullopt;
  const std::string_view trimmed = trim_unicode_whitespace(it->get_ref<const std::string&>());
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

void push_ebay_result_query(EbayResultQueryList& list, std::string source, std::optional<std::string> text,
                            std::optional<std::string> gtin, const std::optional<std::string>& category_id) {
  if (text) {
    *text = records::collapse_whitespace(*text);
    if (text->empty()) text.reset();
  }
  std::string key = source + "|" + (text ? ascii_lower(*text) : std::string()) + "|" + gtin.value_or("");
  if (!list.keys.insert(std::move(key)).second) return;
  list.queries.push_back({std::move(source), std::move(text), std::move(gtin), category_id});
}

std::vector<EbayResultQuery> build_ebay_result_queries(const EbayResultQueryInputs& inputs) {
  using namespace results_queries_detail;
  EbayResultQueryList list;
  if (inputs.query) {
    const std::string_view typed = trim_unicode_whitespace(*inputs.query);
    if (!typed.empty()) {
      if (auto gtin = normalize_gtin(typed)) {
        push_ebay_result_query(list, "barcode", std::nullopt, std::move(gtin), inputs.category_id);
      } else {
        push_ebay_result_query(list, "manual", std::string(typed), std::nullopt, inputs.category_id);
      }
      return std::move(list.queries);
    }
  }
  const Json specifics = object_or_empty(inputs.item_specifics_json);
  const Json discogs = read_summary_field_values(inputs.discogs_summary_json);
  if (auto barcode = barcode_hint(specifics, discogs)) {
    push_ebay_result_query(list, "barcode", std::nullopt, std::move(barcode), inputs.category_id);
  }
  if (auto query = discogs_query(specifics, discogs, inputs.discogs_summary_json)) {
    push_ebay_result_query(list, "discogs", std::move(query), std::nullopt, inputs.category_id);
  }
  if (!inputs.listing_title.empty()) {
    push_ebay_result_query(list, "title", inputs.listing_title, std::nullopt, inputs.category_id);
  }
  if (list.queries.size() > kMaxQueries) list.queries.resize(kMaxQueries);
  return std::move(list.queries);
}

}  // namespace kerbonix::ebay::api
