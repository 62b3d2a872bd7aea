/*
 * Builds the key in one pass over the bytes: a non-alphanumeric byte only marks a separator as
 * pending, and the "_" is written when the next letter or digit arrives, so " EAN-13 " gives
 * "ean_13".
 */
#include "item_specifics/item_specific_key.hpp"

namespace kerbonix::item_specifics {

std::string normalize_item_specific_key(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  bool pending_separator = false;
  for (char c : text) {
    const bool upper = c >= 'A' && c <= 'Z';
    const bool alnum = upper || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!alnum) {
      pending_separator = true;
      continue;
    }
    // A separator only between two alphanumeric runs: none leads, none trails.
    if (pending_separator && !out.empty()) out.push_back('_');
    pending_separator = false;
    out.push_back(upper ? static_cast<char>(c - 'A' + 'a') : c);
  }
  return out;
}

}  // namespace kerbonix::item_specifics
