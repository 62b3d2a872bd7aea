#pragma once
// The status line of an HTTP answer as the program quotes it in messages.

#include <string>

namespace kerbonix::services {

// "500 Internal Server Error": the code and its standard reason phrase, or
// "599 <unknown status code>" for a status without one.
std::string http_status_text(long status);

}  // namespace kerbonix::services
