#pragma once
// What a command answers with: a JSON value, or JSON text it has written
// already. A large answer (every listing) is written row by row as the rows
// are read, so the process never holds all the rows and then a JSON tree of
// them as well; the faces pass that text through as they would write the value.

#include <nlohmann/json.hpp>

#include <string>
#include <utility>
#include <variant>

#include "core/json.hpp"

namespace kerbonix::services {

// JSON text exactly as append_answer_text writes the value it stands for.
struct RawJsonText {
  std::string text;
};

class CommandAnswer {
 public:
  // Implicit, so that bodies answering Result<Json> fit the table unchanged.
  CommandAnswer(Json value) : answer_(std::move(value)) {}        // NOLINT
  CommandAnswer(RawJsonText text) : answer_(std::move(text)) {}  // NOLINT

  // The text, when the command wrote its answer as text; nullptr for a value.
  const std::string* raw_text() const;
  // The value, when the command answered with one; nullptr for text.
  const Json* value() const { return std::get_if<Json>(&answer_); }

  // The answer as a value, the text read back: for responders that look
  // inside an answer rather than pass it on.
  operator Json() &&;      // NOLINT
  operator Json() const&;  // NOLINT

 private:
  std::variant<Json, RawJsonText> answer_;
};

// A value as the faces write answers: compact JSON, UTF-8 kept as it is and
// ill-formed UTF-8 replaced. Numbers are laid out by the JSON library
// ("1e+15", "1e-05"), which is how answers have always been written; stored
// texts use records::json_text instead.
void append_answer_text(std::string& out, const Json& value);
std::string answer_text(const Json& value);

}  // namespace kerbonix::services
