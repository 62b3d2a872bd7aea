#pragma once
// The status line of an HTTP answer as the program quotes it in messages.

#include <string>

namespace kerbonix::services {

// "500 Internal Server Error": the code and its standard reason phrase, or
// "599 <unknown status code>" for a status without one.
std::string http_status_text(long status);

// 429 or 500 to 599: the service is busy or failing for now, so a request may
// be tried again or a stored answer of any age may stand in.
bool is_transient_http_status(long status);

}  // namespace kerbonix::services
