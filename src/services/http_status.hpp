#pragma once
// The status line of an HTTP answer as the program quotes it in messages.

#include <string>

namespace kerbonix::services {

// "500 Internal Server Error": the code and its standard reason phrase; the bare
// code when the status has no standard phrase.
std::string http_status_text(long status);

}  // namespace kerbonix::services
