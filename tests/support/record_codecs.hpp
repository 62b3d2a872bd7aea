#pragma once
// The record declarations the record tests walk, by record name: one table for
// every declaration, and the part of it a test names.

#include <initializer_list>
#include <string_view>

#include "support/record_rows.hpp"

namespace kerbonix::testing {

const record_rows_detail::Codecs& record_codecs();

// The declarations of the given names; a name no declaration has throws.
record_rows_detail::Codecs record_codecs_named(std::initializer_list<std::string_view> names);

}  // namespace kerbonix::testing
