#pragma once
// Picking records out of a list by their identifier text.

#include <functional>
#include <string_view>

namespace kerbonix::records {

// From `position` on, the first record whose key (`key_of`, a member or a
// projection giving text) equals `key` byte for byte: no trimming, no case
// folding. `position` moves just past it, so calling again goes on with the
// next match; with no match from `position` on it moves to `end` and the
// answer is null. The record is the list's own, not a copy.
template <class Iterator, class KeyOf>
auto find_next_record_with_key(Iterator& position, Iterator end, KeyOf&& key_of, std::string_view key)
    -> decltype(&*position) {
  for (; position != end; ++position) {
    if (std::string_view(std::invoke(key_of, *position)) == key) return &*position++;
  }
  return nullptr;
}

}  // namespace kerbonix::records
