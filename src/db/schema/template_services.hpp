#pragma once
// The normal form of a template's services list.

#include <string>
#include <string_view>
#include <vector>

namespace kerbonix::db::schema {

// The sources a template of this marketplace must list: "kerboai", and "ebay"
// too when the marketplace key is "ebay".
std::vector<std::string> required_template_services(std::string_view marketplace);

// The required sources first, in order, then every other distinct non-blank
// text entry of the stored list, trimmed and sorted by bytes; compact JSON.
// A stored text that is not a JSON array counts as an empty list.
std::string normalize_services_json(std::string_view stored, const std::vector<std::string>& required);

// The marketplace key: trimmed, lower-cased, every character but an ASCII
// letter, digit or "_" turned into "-", "-" trimmed; "ebay" when nothing is left.
std::string normalize_marketplace_key(std::string_view marketplace);

}  // namespace kerbonix::db::schema
