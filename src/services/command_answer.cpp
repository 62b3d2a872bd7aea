#include "services/command_answer.hpp"

#include <nlohmann/json.hpp>

#include "core/json_text.hpp"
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

// The same bytes as the JSON library's compact dump with ill-formed UTF-8
// replaced, written faster: texts and names go through the program's string
// writer, which escapes as the library does and copies plain runs whole.
// Floats keep the library's own layout.
void append_answer_text(std::string& out, const Json& value) {
  switch (value.type()) {
    case Json::value_t::object: {
      out += '{';
      bool first = true;
      for (auto it = value.begin(); it != value.end(); ++it) {
        if (!first) out += ',';
        first = false;
        append_json_string(out, it.key());
        out += ':';
        append_answer_text(out, it.value());
      }
      out += '}';
      return;
    }
    case Json::value_t::array: {
      out += '[';
      bool first = true;
      for (const Json& element : value) {
        if (!first) out += ',';
        first = false;
        append_answer_text(out, element);
      }
      out += ']';
      return;
    }
    case Json::value_t::number_float:
      out += value.dump();
      return;
    default:
      // Null, booleans, integers and texts read the same from both writers;
      // the kinds that are no JSON (binary) only ever come from a mistake.
      if (!append_json_scalar(out, value)) out += value.dump(-1, ' ', false, Json::error_handler_t::replace);
      return;
  }
}

std::string answer_text(const Json& value) {
  std::string out;
  append_answer_text(out, value);
  return out;
}

}  // namespace kerbonix::services
