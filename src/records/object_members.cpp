/*
 * Wraps each member met while reading an object's text in a Node over memory the reader reuses, so
 * a callback must copy whatever it wants to keep.
 */
#include "records/object_members.hpp"

#include "records/json_reader.hpp"

namespace kerbonix::records {

Result<bool> for_each_object_member(std::string_view text,
                                    const std::function<void(std::string_view key, const Node& value)>& on_member,
                                    int max_nesting) {
  detail::TextDoc doc;
  return detail::read_json_object_members(
      text, doc, [&](std::string_view key, const detail::TextValue& value) { on_member(key, Node(&doc, &value)); },
      max_nesting);
}

}  // namespace kerbonix::records
