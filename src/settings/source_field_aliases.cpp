#include "settings/source_field_aliases.hpp"

#include <algorithm>
#include <nlohmann/json.hpp>

#include "core/utf8_text.hpp"
#include "item_specifics/key_helpers.hpp"
#include "records/decode.hpp"
#include "records/encode.hpp"
#include "core/unicode_case.hpp"
#include "core/utf8_text.hpp"

namespace kerbonix::settings {

namespace {

// The aliases a target's value gives, in order, without empties or repeats.
std::vector<std::string> read_aliases(const Json& value) {
  std::vector<std::string> aliases;
  const auto take = [&](const Json& element) {
    if (!element.is_string()) return;
    std::string alias = item_specifics::normalize_item_specific_key(element.get_ref<const std::string&>());
    if (alias.empty() || std::find(aliases.begin(), aliases.end(), alias) != aliases.end()) return;
    aliases.push_back(std::move(alias));
  };
  if (value.is_string()) {
    take(value);
  } else if (value.is_array()) {
    for (const Json& element : value) take(element);
  }
  return aliases;
}

}  // namespace

SourceFieldAliases parse_source_field_aliases(std::string_view text) {
  SourceFieldAliases out;
  // The parser hands objects over with their members in ascending name order,
  // so a later spelling of the same source or target replaces an earlier one.
  auto parsed = records::parse_json_text(text);
  if (!parsed || !parsed->is_object()) return out;
  for (const auto& [name, targets] : parsed->items()) {
    std::string source = unicode_lowercase(trim_unicode_whitespace(name));
    if (source.empty() || !targets.is_object()) continue;
    std::map<std::string, std::vector<std::string>> by_target;
    for (const auto& [target_name, value] : targets.items()) {
      std::string target = item_specifics::normalize_item_specific_key(target_name);
      if (target.empty()) continue;
      std::vector<std::string> aliases = read_aliases(value);
      if (aliases.empty()) continue;
      by_target.insert_or_assign(std::move(target), std::move(aliases));
    }
    if (by_target.empty()) continue;
    out.insert_or_assign(std::move(source), std::move(by_target));
  }
  return out;
}

std::string serialize_source_field_aliases(const SourceFieldAliases& aliases) {
  Json root = Json::object();
  for (const auto& [source, targets] : aliases) {
    Json& by_target = root[source] = Json::object();
    for (const auto& [target, list] : targets) {
      Json& items = by_target[target] = Json::array();
      for (const auto& alias : list) items.push_back(alias);
    }
  }
  return records::json_text(root);
}

}  // namespace kerbonix::settings
