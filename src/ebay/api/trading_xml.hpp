#pragma once
// The text of the Trading API requests: the escaping every XML value goes
// through, the fixed request documents, and the condition descriptors as the
// item XML writes them. Pure text functions; none fails.
//
// A request document is lines joined by one line feed, none after the last:
// the XML declaration, the request element's opening tag, its children each
// indented by two spaces, and the closing tag. The item XML (one <Item>
// element) is already XML and goes in unchanged; every other value is escaped.

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json.hpp"

namespace kerbonix::ebay::api {

// The text with a space for each character XML 1.0 can't carry, so that no
// parser (eBay's among them) refuses the request and words stay apart: controls
// other than tab, line feed and carriage return, U+FFFE and U+FFFF. Ill-formed
// UTF-8 pieces (a lone surrogate's encoding among them) are left out.
// Everything else stays as it is.
std::string xml_sendable_text(std::string_view text);

// The sendable text with "&", "<", ">", the double quote and the apostrophe as
// entity references.
std::string escape_xml_text(std::string_view text);

std::string build_add_item_request(std::string_view item_xml, std::string_view message_id);
std::string build_add_fixed_price_item_request(std::string_view item_xml, std::string_view message_id);
std::string build_verify_add_item_request(std::string_view item_xml, std::string_view message_id);
std::string build_verify_add_fixed_price_item_request(std::string_view item_xml, std::string_view message_id);
// The revise requests ask eBay for "BestEffort" error handling.
std::string build_revise_item_request(std::string_view item_xml, std::string_view message_id);
std::string build_revise_fixed_price_item_request(std::string_view item_xml, std::string_view message_id);
std::string build_end_item_request(std::string_view item_id, std::string_view ending_reason,
                                   std::string_view message_id);
std::string build_get_item_request(std::string_view item_id, std::string_view message_id);
// `DetailName` comes before `MessageID` here.
std::string build_get_ebay_details_request(std::string_view detail_name, std::string_view message_id);
// The one GetUser body of the program: the account lookup, the sign-in and
// the auth test send it alike.
std::string build_get_user_request(std::string_view message_id);

// One AddItems item: the message id its container carries, and its item XML.
struct AddItemsEntry {
  std::string message_id;
  std::string item_xml;
};
// All containers on one line, in the given order, each closing with its
// `MessageID`; no `MessageID` of the request's own. No limit on the count.
std::string build_add_items_request(const std::vector<AddItemsEntry>& items);

// One condition descriptor ready for the item XML: a trimmed, non-empty name
// and at least one value or an additional info.
struct ConditionDescriptorEntry {
  std::string name;
  std::vector<std::string> values;
  std::optional<std::string> additional_info;
  friend bool operator==(const ConditionDescriptorEntry&, const ConditionDescriptorEntry&) = default;
};

// A stored descriptor may be a plain value, a list of values, or an object with
// "value" or "values" and an optional "additional_info"; none for a blank name
// or a value that gives neither values nor additional info. Names, values and
// the additional info are sendable text (xml_sendable_text), trimmed after, so
// one of control characters alone is blank.
std::optional<ConditionDescriptorEntry> condition_descriptor_entry_from_json(std::string_view name, const Json& value);

// The values of a stored descriptor: a string trimmed (none when blank), a
// number or boolean as its JSON text, an array's such elements one level deep
// (others skipped), an object's "values" member (whatever it gives) or else
// its "value" member; null gives none.
std::vector<std::string> condition_descriptor_values_from_json(const Json& value);

// The trimmed "additional_info" string of an object, when it is not blank.
std::optional<std::string> condition_descriptor_additional_info_from_json(const Json& value);

}  // namespace kerbonix::ebay::api
