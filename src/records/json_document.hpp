#pragma once
// JSON text kept as it was read, for values that are decoded into records
// later and piece by piece (a command's arguments): every object keeps each of
// its members, a repeated key included, so a record decoded from it refuses a
// field given twice at any depth, where a JSON value would already have kept
// only the last. Its nodes otherwise decode exactly as the same JSON value
// would: members in ascending key order (a repeated key in written order), and
// messages without a text position.

#include <memory>
#include <string_view>

#include "core/json.hpp"
#include "core/result.hpp"
#include "records/decode.hpp"

namespace kerbonix::records {

class JsonDocument {
 public:
  // Reads the whole text with the reader of decode_text (its nesting limit
  // and its messages, which end with the position where reading stopped).
  static Result<std::shared_ptr<const JsonDocument>> read(std::string_view text);

  JsonDocument(const JsonDocument&) = delete;
  JsonDocument& operator=(const JsonDocument&) = delete;
  ~JsonDocument();

  // Valid while the document lives.
  Node root() const;
  // How long the text it was read from was.
  std::size_t text_bytes() const;

 private:
  JsonDocument();
  std::unique_ptr<detail::TextDoc> doc_;
  std::size_t text_bytes_ = 0;
};

}  // namespace kerbonix::records
