#include "db/schema/template_services.hpp"

#include <nlohmann/json.hpp>
#include <set>

#include "core/json.hpp"
#include "core/unicode_case.hpp"
#include "core/utf8_text.hpp"

namespace kerbonix::db::schema {

std::string normalize_marketplace_key(std::string_view marketplace) {
  std::string lowered = unicode_lowercase(trim_unicode_whitespace(marketplace));
  std::string key;
  for (std::size_t i = 0; i < lowered.size();) {
    const char c = lowered[i];
    if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_') {
      key += c;
      ++i;
    } else {
      // One "-" per character, however many bytes it takes.
      key += '-';
      next_code_point(lowered, i);
    }
  }
  std::size_t begin = key.find_first_not_of('-');
  if (begin == std::string::npos) return "ebay";
  std::size_t end = key.find_last_not_of('-');
  return key.substr(begin, end - begin + 1);
}

std::vector<std::string> required_template_services(std::string_view marketplace) {
  std::vector<std::string> required{"kerboai"};
  if (normalize_marketplace_key(marketplace) == "ebay") required.emplace_back("ebay");
  return required;
}

std::string normalize_services_json(std::string_view stored, const std::vector<std::string>& required) {
  std::set<std::string> entries;  // std::string orders by bytes, as unsigned chars
  Json parsed = Json::parse(stored, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_array()) {
    for (const Json& item : parsed) {
      if (!item.is_string()) continue;
      std::string_view trimmed = trim_unicode_whitespace(item.get_ref<const std::string&>());
      if (!trimmed.empty()) entries.emplace(trimmed);
    }
  }
  Json out = Json::array();
  for (const std::string& id : required) {
    out.push_back(id);
    entries.erase(id);
  }
  for (const std::string& id : entries) out.push_back(id);
  // Entries came from valid JSON, so they are valid UTF-8 and dump cannot throw.
  return out.dump();
}

}  // namespace kerbonix::db::schema
