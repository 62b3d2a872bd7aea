#pragma once
// Downloading an image that was dropped as a web address. The address is the
// user's, not the cloud's: the request is a bare GET with no token, cookie,
// credential or identification header, over http or https only (redirects
// included), and the body is refused once it passes the size bound. Every
// connection, redirects' included, must reach a public address: this computer
// and private, link-local, unspecified and multicast addresses are refused
// (in test runs, KERBONIX_ENV=test, 127.0.0.1 itself stays allowed).
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"

namespace kerbonix::imports {

inline constexpr std::uint64_t kDroppedImageMaxBytes = 100ULL * 1024 * 1024;

// The body of a 2xx answer; "Unsupported URL scheme" for anything but
// http:// and https:// (exact letter case), a sentence naming the address for
// one that is not public, "Failed to download image (404 Not Found)" for other
// statuses, the transport's text when the request fails.
Result<std::vector<std::uint8_t>> download_dropped_image(std::string_view url,
                                                         std::uint64_t max_bytes = kDroppedImageMaxBytes);

}  // namespace kerbonix::imports
