/*
 * Turns version text into a list of release numbers and a list of pre-release identifiers, and
 * orders two such results. Parsing cuts the text from the outside in: a leading "v", the build
 * label, the pre-release, then the release numbers. The comparison relies on that form, above all
 * on release lists without trailing zeros, so a ProgramVersion built by hand must keep to it. The
 * newer-than check parses both texts and passes on the first failure.
 */
#include "platform/versions.hpp"

#include <fmt/format.h>

#include <charconv>

namespace kerbonix::platform {

namespace versions_detail {

bool all_digits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

bool is_identifier_text(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s) {
    const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
    if (!ok) return false;
  }
  return true;
}

// Gives at least one part, and keeps empty ones: "1..2" gives "1", "" and "2", and empty text
// gives one empty part. The callers' checks refuse those empty parts. The views point into the
// caller's text.
std::vector<std::string_view> split_dots(std::string_view s) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto dot = s.find('.');
    parts.push_back(s.substr(0, dot));
    if (dot == std::string_view::npos) return parts;
    s.remove_prefix(dot + 1);
  }
}

// Numbers below words; numbers by value (leading zeros ignored), words byte by byte.
std::weak_ordering compare_identifiers(std::string_view a, std::string_view b) {
  const bool na = all_digits(a);
  const bool nb = all_digits(b);
  if (na != nb) return na ? std::weak_ordering::less : std::weak_ordering::greater;
  if (na) {
    // Numbers are compared as text, so their length can't overflow: "007" becomes "7", and the
    // longer of two stripped numbers is the larger. For "000" the search finds nothing, and the
    // minimum strips it all.
    a.remove_prefix(std::min(a.find_first_not_of('0'), a.size()));
    b.remove_prefix(std::min(b.find_first_not_of('0'), b.size()));
    if (a.size() != b.size()) return a.size() <=> b.size();
  }
  const int c = a.compare(b);
  return c < 0 ? std::weak_ordering::less : c > 0 ? std::weak_ordering::greater : std::weak_ordering::equivalent;
}

}  // namespace versions_detail

Result<ProgramVersion> parse_program_version(std::string_view text) {
  using namespace versions_detail;
  const auto refuse = [&] {
    return fail(ErrorKind::invalid_input,
                fmt::format("\"{}\" is not a version number: write it as numbers with dots, such as 1.4.2.",
                            text.substr(0, 64)));
  };
  std::string_view rest = text;
  if (rest.starts_with('v') || rest.starts_with('V')) rest.remove_prefix(1);
  // The build label goes first because it may hold a '-' itself: in "1.4.2+a-b" that dash must not
  // start a pre-release.
  if (const auto plus = rest.find('+'); plus != std::string_view::npos) {
    for (auto label : split_dots(rest.substr(plus + 1))) {
      if (!is_identifier_text(label)) return refuse();
    }
    rest = rest.substr(0, plus);
  }
  std::string_view pre;
  if (const auto dash = rest.find('-'); dash != std::string_view::npos) {
    pre = rest.substr(dash + 1);
    rest = rest.substr(0, dash);
    if (pre.empty()) return refuse();
  }
  ProgramVersion version;
  for (auto part : split_dots(rest)) {
    if (!all_digits(part)) return refuse();
    std::uint64_t n = 0;
    const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), n);
    // A part above 64 bits, such as 18446744073709551616, is refused here instead of wrapping.
    if (ec != std::errc{} || end != part.data() + part.size()) return refuse();
    version.release.push_back(n);
  }
  while (!version.release.empty() && version.release.back() == 0) version.release.pop_back();
  if (!pre.empty()) {
    for (auto id : split_dots(pre)) {
      if (!is_identifier_text(id)) return refuse();
      version.pre_release.emplace_back(id);
    }
  }
  return version;
}

std::weak_ordering compare_versions(const ProgramVersion& a, const ProgramVersion& b) {
  using namespace versions_detail;
  // Trailing zeros are gone, so a shorter list that is a prefix is smaller.
  if (auto c = a.release <=> b.release; c != 0) return c;
  const bool ra = a.pre_release.empty();
  const bool rb = b.pre_release.empty();
  // With equal release numbers, the side without a pre-release wins: 2.0.0 is above 2.0.0-beta.
  if (ra || rb) return ra == rb ? std::weak_ordering::equivalent : ra ? std::weak_ordering::greater : std::weak_ordering::less;
  const std::size_t n = std::min(a.pre_release.size(), b.pre_release.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (auto c = compare_identifiers(a.pre_release[i], b.pre_release[i]); c != 0) return c;
  }
  return a.pre_release.size() <=> b.pre_release.size();
}

Result<bool> is_newer_version(std::string_view candidate, std::string_view current) {
  const auto a = TRY(parse_program_version(candidate));
  const auto b = TRY(parse_program_version(current));
  return compare_versions(a, b) == std::weak_ordering::greater;
}

}  // namespace kerbonix::platform
