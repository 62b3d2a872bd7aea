/*
 * Builds the XML request texts for Trading API calls and turns condition descriptor JSON into
 * plain entries. The build functions choose a call name and an ordered list of children, and
 * request_document writes them inside one root element. Scalar values pass through append_element,
 * which cleans and escapes them, while item XML is inserted untouched. The JSON functions use the
 * same cleaning but do not escape, so their results are plain text. No state is kept between
 * calls.
 */
#include "ebay/api/trading_xml.hpp"

#include <initializer_list>
#include <nlohmann/json.hpp>

#include "core/json_text.hpp"
#include "core/utf8_text.hpp"
#include "records/text_helpers.hpp"

namespace kerbonix::ebay::api {

namespace trading_xml_detail {

constexpr std::string_view kDeclaration = R"(<?xml version="1.0" encoding="utf-8"?>)";
constexpr std::string_view kNamespace = "urn:ebay:apis:eBLBaseComponents";

// One child line of a request: either an element holding an escaped value, or
// XML that goes in as it is (the item XML, the AddItems containers).
struct Child {
  // The views own nothing, so the texts behind them must outlive the request_document call that
  // reads them.
  std::string_view tag;  // empty: `text` is raw XML
  std::string_view text;
};

// Only the value is escaped; the tag is written twice as it stands and so must already be a valid
// element name.
void append_element(std::string& out, std::string_view tag, std::string_view value) {
  out += '<';
  out += tag;
  out += '>';
  out += escape_xml_text(value);
  out += "</";
  out += tag;
  out += '>';
}

// The call name forms both root tags: "AddItem" opens `AddItemRequest` with the default namespace
// and closes it again. Children appear in the order given, each on its own line indented by two
// spaces.
std::string request_document(std::string_view call, std::initializer_list<Child> children) {
  std::string out;
  out += kDeclaration;
  out += "\n<";
  out += call;
  out += "Request xmlns=\"";
  out += kNamespace;
  out += "\">";
  for (const Child& child : children) {
    out += "\n  ";
    if (child.tag.empty()) {
      // Raw XML skips escaping, since escaping would turn its tags into text. It must therefore
      // arrive well formed, with its own values already escaped.
      out += child.text;
    } else {
      append_element(out, child.tag, child.text);
    }
  }
  out += "\n</";
  out += call;
  out += "Request>";
  return out;
}

std::string item_request(std::string_view call, std::string_view item_xml, std::string_view message_id) {
  return request_document(call, {{"MessageID", message_id}, {"WarningLevel", "High"}, {"", item_xml}});
}

// Differs from item_request only by the `ErrorHandling` element, placed before the item XML.
std::string revise_request(std::string_view call, std::string_view item_xml, std::string_view message_id) {
  return request_document(
      call, {{"MessageID", message_id}, {"WarningLevel", "High"}, {"ErrorHandling", "BestEffort"}, {"", item_xml}});
}

// Trimmed after what XML can't carry became spaces, so that a text of such
// characters alone counts as blank; none when blank.
std::optional<std::string> sendable_trimmed(std::string_view text) {
  return records::trim_optional_text(xml_sendable_text(text));
}

// A scalar's JSON text, or nothing for strings and the kinds that give no value.
std::optional<std::string> number_or_boolean_text(const Json& value) {
  if (!value.is_number() && !value.is_boolean()) return std::nullopt;
  std::string text;
  append_json_scalar(text, value);
  return text;
}

}  // namespace trading_xml_detail

// The result is never longer than the input, because a code point is copied, dropped or replaced
// by a single one-byte space; the reserve is thus enough. For example, "a", U+0001, "b" becomes "a
// b", while tabs and line breaks stay.
std::string xml_sendable_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t offset = 0; offset < text.size();) {
    const std::size_t start = offset;
    // The loop relies on this call moving `offset` past what it read, also when it yields no
    // character; otherwise `continue` would never end.
    const std::optional<char32_t> c = next_code_point(text, offset);
    // An ill-formed piece is no character; stored text never holds one (rows
    // are read as strict UTF-8), so it goes without leaving anything.
    if (!c) continue;
    const bool allowed = (*c >= 0x20 || *c == U'\t' || *c == U'\n' || *c == U'\r') && *c != 0xFFFE && *c != 0xFFFF;
    // A space keeps apart the words a control character stood between.
    if (allowed) {
      out.append(text.substr(start, offset - start));
    } else {
      out += ' ';
    }
  }
  return out;
}

// Takes plain text, not XML: "a<b" gives "a&lt;b", but an already escaped "&lt;" would become
// "&amp;lt;". Going byte by byte is sound because the bytes of a multi-byte UTF-8 character never
// equal one of the five ASCII characters replaced here.
std::string escape_xml_text(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : xml_sendable_text(text)) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string build_add_item_request(std::string_view item_xml, std::string_view message_id) {
  return trading_xml_detail::item_request("AddItem", item_xml, message_id);
}

std::string build_add_fixed_price_item_request(std::string_view item_xml, std::string_view message_id) {
  return trading_xml_detail::item_request("AddFixedPriceItem", item_xml, message_id);
}

std::string build_verify_add_item_request(std::string_view item_xml, std::string_view message_id) {
  return trading_xml_detail::item_request("VerifyAddItem", item_xml, message_id);
}

std::string build_verify_add_fixed_price_item_request(std::string_view item_xml, std::string_view message_id) {
  return trading_xml_detail::item_request("VerifyAddFixedPriceItem", item_xml, message_id);
}

std::string build_revise_item_request(std::string_view item_xml, std::string_view message_id) {
  return trading_xml_detail::revise_request("ReviseItem", item_xml, message_id);
}

std::string build_revise_fixed_price_item_request(std::string_view item_xml, std::string_view message_id) {
  return trading_xml_detail::revise_request("ReviseFixedPriceItem", item_xml, message_id);
}

std::string build_end_item_request(std::string_view item_id, std::string_view ending_reason,
                                   std::string_view message_id) {
  return trading_xml_detail::request_document(
      "EndItem",
      {{"MessageID", message_id}, {"WarningLevel", "High"}, {"ItemID", item_id}, {"EndingReason", ending_reason}});
}

std::string build_get_item_request(std::string_view item_id, std::string_view message_id) {
  return trading_xml_detail::request_document(
      "GetItem",
      {{"MessageID", message_id}, {"WarningLevel", "High"}, {"DetailLevel", "ReturnAll"}, {"ItemID", item_id}});
}

std::string build_get_user_request(std::string_view message_id) {
  return trading_xml_detail::request_document("GetUser", {{"MessageID", message_id}, {"WarningLevel", "High"}});
}

std::string build_get_ebay_details_request(std::string_view detail_name, std::string_view message_id) {
  return trading_xml_detail::request_document(
      "GeteBayDetails", {{"DetailName", detail_name}, {"MessageID", message_id}, {"WarningLevel", "High"}});
}

// Each item carries its own `MessageID` inside its container, so an answer's `CorrelationID` can
// be matched to the item; the document itself gets none. The containers go in as one raw child, as
// their values were handled while they were built.
std::string build_add_items_request(const std::vector<AddItemsEntry>& items) {
  std::string containers;
  for (const AddItemsEntry& item : items) {
    containers += "<AddItemRequestContainer>";
    containers += item.item_xml;
    trading_xml_detail::append_element(containers, "MessageID", item.message_id);
    containers += "</AddItemRequestContainer>";
  }
  return trading_xml_detail::request_document("AddItems", {{"WarningLevel", "High"}, {"", containers}});
}

// Accepts a string, number, boolean, array or object and keeps order and duplicates. For example,
// [" New ", 5, "", null, true] gives "New", "5" and "true". Null gives an empty list.
std::vector<std::string> condition_descriptor_values_from_json(const Json& value) {
  std::vector<std::string> values;
  if (value.is_string()) {
    if (auto text = trading_xml_detail::sendable_trimmed(value.get_ref<const std::string&>()))
      values.push_back(std::move(*text));
  } else if (auto text = trading_xml_detail::number_or_boolean_text(value)) {
    values.push_back(std::move(*text));
  } else if (value.is_array()) {
    // Arrays are read one level deep: nested arrays, objects and nulls inside them are skipped,
    // not flattened.
    for (const Json& element : value) {
      if (element.is_string()) {
        if (auto trimmed = trading_xml_detail::sendable_trimmed(element.get_ref<const std::string&>())) {
          values.push_back(std::move(*trimmed));
        }
      } else if (auto scalar = trading_xml_detail::number_or_boolean_text(element)) {
        values.push_back(std::move(*scalar));
      }
    }
  } else if (value.is_object()) {
    // "values" wins even when it gives nothing.
    if (auto it = value.find("values"); it != value.end()) return condition_descriptor_values_from_json(*it);
    // The inner value is read by the same rules, so {"value": 5} gives "5" and a nested object is
    // followed further down.
    if (auto it = value.find("value"); it != value.end()) return condition_descriptor_values_from_json(*it);
  }
  return values;
}

std::optional<std::string> condition_descriptor_additional_info_from_json(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  const auto it = value.find("additional_info");
  // Unlike a descriptor value, a number or boolean here is ignored, not turned into text.
  if (it == value.end() || !it->is_string()) return std::nullopt;
  return trading_xml_detail::sendable_trimmed(it->get_ref<const std::string&>());
}

std::optional<ConditionDescriptorEntry> condition_descriptor_entry_from_json(std::string_view name, const Json& value) {
  auto trimmed_name = trading_xml_detail::sendable_trimmed(name);
  if (!trimmed_name) return std::nullopt;
  ConditionDescriptorEntry entry{std::move(*trimmed_name), condition_descriptor_values_from_json(value),
                                 condition_descriptor_additional_info_from_json(value)};
  // Additional info alone is enough to keep an entry, so callers can receive one whose `values` is
  // empty.
  if (entry.values.empty() && !entry.additional_info) return std::nullopt;
  return entry;
}

}  // namespace kerbonix::ebay::api
