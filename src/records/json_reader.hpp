#pragma once
// JSON text read into a tree that keeps what a JSON value forgets: every member
// of an object in written order (a repeated key included) and where each value
// and key sits in the text, so decoding straight from text can refuse a field
// given twice and say where reading stopped. Internal to src/records.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "records/decode.hpp"

namespace kerbonix::records::detail {

inline constexpr int kMaxNesting = kDefaultMaxNesting;

struct TextValue {
  Node::Kind kind = Node::Kind::null;
  std::size_t begin = 0;  // offset of the first byte
  std::size_t end = 0;    // offset just past the last byte
  bool boolean = false;
  std::uint64_t unsigned_integer = 0;
  std::int64_t negative_integer = 0;
  double floating = 0;
  std::string string;
  std::vector<TextValue> items;           // array elements, or object member values
  std::vector<std::string> keys;          // object member keys, in written order
  std::vector<std::size_t> key_ends;      // offset past each key and the white space after it
};

struct TextDoc {
  std::string_view text;
  TextValue root;
  // Decoded as the JSON value it denotes would be (records::JsonDocument):
  // members by key, messages without a position. Repeated keys stay.
  bool as_value = false;
};

// " at line L column C" for the first `consumed` bytes of the text.
std::string position_suffix(std::string_view text, std::size_t consumed);

// Reads the whole text; the error carries its position. At most `max_nesting`
// arrays and objects may be open at once.
Status read_json_text(std::string_view text, TextDoc& doc, int max_nesting = kMaxNesting);

// Reads text that is one object member by member, each value into one reused
// node handed to `on_member` with its key and then cleared, so no tree of the
// whole object is built. False (nothing handed on) when the text does not
// start with an object; a malformed text fails even after members were handed
// on.
Result<bool> read_json_object_members(std::string_view text, TextDoc& doc,
                                      const std::function<void(std::string_view, const TextValue&)>& on_member,
                                      int max_nesting = kMaxNesting);

// A text node as a JSON value (objects by ascending key, the last of a repeated key).
Json text_value_to_json(const TextValue& value);

}  // namespace kerbonix::records::detail
