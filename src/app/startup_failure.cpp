/*
 * Builds the text of the start-up failure dialog from an error. A fixed opening ends in "Details:
 * ", then comes one plain sentence on the cause if the error's kind or SQLite code gives one, and
 * last the error's own message.
 */
#include "app/startup_failure.hpp"

#include <sqlite3.h>

namespace kerbonix::app {
namespace {

// What the error means for the user, as one short sentence; empty when the
// error itself says all that is known.
std::string_view startup_failure_cause(const Error& error) {
  if (error.is(ErrorKind::newer_data)) return "The data was saved by a newer version of Kerbonix.";
  // A remote error may carry a code too, but it is not read as a SQLite code.
  if (!error.code || error.is(ErrorKind::remote)) return {};
  const int extended = *error.code;
  // SQLite keeps the primary code in the low byte of an extended one, so SQLITE_CANTOPEN_ISDIR
  // (526) masks to 14, SQLITE_CANTOPEN.
  switch (extended & 0xff) {
    case SQLITE_NOTADB:
      return "A data file is not a database.";
    case SQLITE_CORRUPT:
      return "A data file is damaged.";
    case SQLITE_READONLY:
      return "A data file is read-only.";
    case SQLITE_CANTOPEN:
      return "A data file can't be opened: it or its folder may be read-only.";
    case SQLITE_FULL:
      return "The disk is full.";
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
      return "The data is locked by another program.";
    default:
      return {};
  }
}

}  // namespace

std::string format_startup_failure_message(const Error& error) {
  std::string text =
      "Kerbonix couldn't open your saved data, so it can't start.\n\n"
      "This can happen when the data was made by an older version. Please contact support and include the details "
      "below.\n\n"
      "Details: ";
  if (std::string_view cause = startup_failure_cause(error); !cause.empty()) {
    text += cause;
    text += ' ';
  }
  text += error.message;
  return text;
}

}  // namespace kerbonix::app
