/*
 * Picks the sentence a user sees for a failed analysis request, and marks unsuccessful answers
 * with the trouble note. The status decides first; the body matters only for 429 and the other
 * client errors.
 */
#include "kerboai/error_messages.hpp"

#include <nlohmann/json.hpp>

#include "core/utf8_text.hpp"
#include "records/decode.hpp"

namespace kerbonix::kerboai {

namespace {

// Missing, non-text and blank members all give an empty string, so callers need one test.
std::string string_member(const Json& body, const char* key) {
  if (!body.is_object()) return {};
  auto it = body.find(key);
  if (it == body.end() || !it->is_string()) return {};
  return std::string(trim_unicode_whitespace(it->get_ref<const std::string&>()));
}

}  // namespace

std::string describe_ai_error_response(long status, std::string_view body) {
  if (status == 401) return "Your account connection expired. Connect again in Settings, then retry KerboAI.";
  if (status == 402) return "You don't have enough KerboAI credits for this run. Add credits, then try again.";
  auto read = records::parse_json_text(body);
  // An unreadable body becomes JSON null, in which string_member finds nothing, so the general
  // message follows.
  const Json parsed = read ? std::move(*read) : Json();
  if (status == 429) {
    if (string_member(parsed, "code") == "ERR_USAGE_LIMIT_REACHED") {
      return "You've reached your KerboAI limit for now. Try again later.";
    }
    return std::string(kKerboAiTroubleMessage);
  }
  // 401, 402 and 429 have already returned by now.
  if (status >= 400 && status <= 499) {
    std::string error = string_member(parsed, "error");
    // Short texts only: a long one is more likely a dump than a sentence for people.
    if (!error.empty() && count_code_points(error) <= 160) return error;
  }
  return std::string(kKerboAiTroubleMessage);
}

AnalyzeResponse apply_ai_success_note(AnalyzeResponse response) {
  if (response.success) return response;
  std::vector<std::string> notes{std::string(kKerboAiTroubleMessage)};
  if (response.notes) {
    for (auto& note : *response.notes) {
      // Skipping the trouble text here keeps it from doubling when the function is applied again
      // to its own result.
      if (trim_unicode_whitespace(note).empty() || note == kKerboAiTroubleMessage) continue;
      notes.push_back(std::move(note));
    }
  }
  response.notes = std::move(notes);
  return response;
}

}  // namespace kerbonix::kerboai
