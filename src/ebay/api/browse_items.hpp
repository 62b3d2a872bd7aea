#pragma once
// What the program reads of one Browse item summary beyond its own record:
// the category it sits in and that category's path. Tolerant readers: a
// missing or mistyped member gives nothing.

#include <optional>
#include <string>

#include "core/json.hpp"

namespace kerbonix::ebay::api {

// The trimmed "categoryId" text, else that of the first element of
// "categories"; none when neither is a non-blank text.
std::optional<std::string> read_item_category_id(const Json& item);

// The "categoryPath" text trimmed (pieces between "|" trimmed, blank ones
// dropped, joined with " > "), or the labels of a "categoryPath" array; else
// the labels of "categories"; none when nothing gives a path.
std::optional<std::string> read_item_category_path(const Json& item);

// The labels (extract_category_label) of the elements after the first, then
// the first's, joined with " > "; none when the first element has no label.
std::optional<std::string> join_category_labels(const Json& elements);

}  // namespace kerbonix::ebay::api
