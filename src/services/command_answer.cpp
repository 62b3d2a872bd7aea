#include "services/command_answer.hpp"

#include <nlohmann/json.hpp>

#include "core/result.hpp"

namespace kerbonix::services {

namespace {

Json parse_answer(const std::string& text) {
  Json value = Json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) fatal("a command answered with text that is not JSON");
  return value;
}

}  // namespace

const std::string* CommandAnswer::raw_text() const {
  const auto* raw = std::get_if<RawJsonText>(&answer_);
  return raw ? &raw->text : nullptr;
}

CommandAnswer::operator Json() && {
  if (auto* value = std::get_if<Json>(&answer_)) return std::move(*value);
  return parse_answer(std::get<RawJsonText>(answer_).text);
}

CommandAnswer::operator Json() const& {
  if (const auto* value = std::get_if<Json>(&answer_)) return *value;
  return parse_answer(std::get<RawJsonText>(answer_).text);
}

void CommandAnswer::append_text(std::string& out) const {
  if (const auto* value = std::get_if<Json>(&answer_)) {
    append_answer_text(out, *value);
  } else {
    out += std::get<RawJsonText>(answer_).text;
  }
}

void append_answer_text(std::string& out, const Json& value) {
  out += value.dump(-1, ' ', /*ensure_ascii=*/false, Json::error_handler_t::replace);
}

std::string answer_text(const Json& value) {
  return value.dump(-1, ' ', /*ensure_ascii=*/false, Json::error_handler_t::replace);
}

}  // namespace kerbonix::services
