#pragma once
// A JSON object's members read one at a time, for a reader that needs to look
// at them but not keep them.

#include <functional>
#include <string_view>

#include "core/result.hpp"
#include "records/decode.hpp"

namespace kerbonix::records {

// Reads JSON text as parse_json_text does and, when it is an object, hands
// each member to `on_member` in written order (a repeated key each time it is
// written) without building the object: a value is gone once the call
// returns. False when the text does not start with an object; a malformed
// text fails, even after members were handed on.
Result<bool> for_each_object_member(std::string_view text,
                                    const std::function<void(std::string_view key, const Node& value)>& on_member,
                                    int max_nesting = kMaxNesting);

}  // namespace kerbonix::records
