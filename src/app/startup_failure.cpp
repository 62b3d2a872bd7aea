#include "app/startup_failure.hpp"

namespace kerbonix::app {

std::string format_startup_failure_message(std::string_view error) {
  std::string text =
      "Kerbonix couldn't open your saved data, so it can't start.\n\n"
      "This can happen when the data was made by an older version. Please contact support and include the details "
      "below.\n\n"
      "Details: ";
  text += error;
  return text;
}

}  // namespace kerbonix::app
