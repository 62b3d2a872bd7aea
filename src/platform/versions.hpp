#pragma once
// Program versions as the update endpoint and the build write them:
// "1.4.2", "v1.4", "2.0.0-beta.3", "1.4.2+build.7". Release parts are numbers
// compared as numbers, a missing part counts as 0 ("1.4" == "1.4.0"); a
// pre-release sorts below its release, its dot-separated identifiers compared
// one by one (numbers as numbers and below words, words byte by byte, the
// shorter list first when one is the start of the other); what follows "+"
// is a build label and takes no part in the order.

#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace kerbonix::platform {

struct ProgramVersion {
  std::vector<std::uint64_t> release;      // without trailing zero parts
  std::vector<std::string> pre_release;    // empty for a release
};

// Fails (invalid_input) with a message that quotes the text.
Result<ProgramVersion> parse_program_version(std::string_view text);

// A total order over parsed versions (a weak one: versions that differ only
// in trailing zero parts, leading zeros or their build label are equivalent).
std::weak_ordering compare_versions(const ProgramVersion& a, const ProgramVersion& b);

// Whether `candidate` is newer than `current`; fails when either can't be read.
Result<bool> is_newer_version(std::string_view candidate, std::string_view current);

}  // namespace kerbonix::platform
