#include "app/invoke_args.hpp"

#include <nlohmann/json.hpp>

namespace kerbonix::app {

Result<Json> parse_invoke_args(std::string_view text) {
  if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) return Json::object();
  Json args;
  try {
    args = Json::parse(text);
  } catch (const Json::parse_error& e) {
    // nlohmann's text starts with its own "[json.exception...] " tag.
    std::string_view why = e.what();
    if (auto cut = why.find("] "); cut != std::string_view::npos) why.remove_prefix(cut + 2);
    return fail("The arguments are not valid JSON: " + std::string(why));
  }
  if (!args.is_object()) return fail("The arguments must be a JSON object.");
  return args;
}

}  // namespace kerbonix::app
