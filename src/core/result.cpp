/*
 * Ends the process on a broken invariant and gives errors and their kinds their printed text.
 */
#include "core/result.hpp"

#include <cstdlib>
#include <ostream>

#include "core/log.hpp"

namespace kerbonix {

[[noreturn]] void fatal(std::string_view message) {
  // The message goes in as an argument, so braces in it are not read as format fields.
  log_error("fatal: {}", message);  // written and flushed before the end
  std::abort();
}

std::string_view kind_name(ErrorKind kind) {
  switch (kind) {
    case ErrorKind::busy: return "busy";
    case ErrorKind::timed_out: return "timed_out";
    case ErrorKind::not_found: return "not_found";
    case ErrorKind::conflict: return "conflict";
    case ErrorKind::invalid_input: return "invalid_input";
    case ErrorKind::remote: return "remote";
    case ErrorKind::cancelled: return "cancelled";
    case ErrorKind::newer_data: return "newer_data";
    case ErrorKind::internal: return "internal";
  }
  // Reached only by a value outside the enumerators; without a default, compilers can warn about a
  // kind left out above.
  return "internal";
}

std::ostream& operator<<(std::ostream& out, const Error& error) { return out << error.message; }

std::ostream& operator<<(std::ostream& out, ErrorKind kind) { return out << kind_name(kind); }

}  // namespace kerbonix
