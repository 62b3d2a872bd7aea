#include "imports/image_download.hpp"

#include <curl/curl.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <fmt/format.h>
#include <cstring>
#include <memory>
#include <optional>

#include "common/ip_address.hpp"
#include "services/environment.hpp"
#include "services/http_status.hpp"

namespace kerbonix::imports {
namespace {

struct Body {
  CURL* handle = nullptr;
  std::vector<std::uint8_t> bytes;
  std::uint64_t max_bytes = 0;
  bool too_large = false;
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* body = static_cast<Body*>(user);
  const std::size_t n = size * count;
  long status = 0;
  curl_easy_getinfo(body->handle, CURLINFO_RESPONSE_CODE, &status);
  // Only the status goes into the message (or the Location is followed): the
  // body of any other answer is never read.
  if (status < 200 || status > 299) return 0;
  if (body->bytes.size() + n > body->max_bytes) {
    body->too_large = true;
    return 0;  // stops the transfer
  }
  body->bytes.insert(body->bytes.end(), data, data + n);
  return n;
}

struct EasyDeleter {
  void operator()(CURL* curl) const { curl_easy_cleanup(curl); }
};

// Every connection of a download, the first and each redirect's, goes through
// here with the address it is about to reach, so the address checked is the
// address connected to, whatever the name resolved to.
struct AddressGuard {
  bool test_run = false;
  std::optional<std::string> refused;  // the first address refused
};

bool is_test_host(const sockaddr& address) {
  if (address.sa_family != AF_INET) return false;
  sockaddr_in v4{};
  std::memcpy(&v4, &address, sizeof v4);
  return ntohl(v4.sin_addr.s_addr) == INADDR_LOOPBACK;
}

// Public addresses only; in test runs also 127.0.0.1 itself, where tests serve
// their images.
bool may_reach(const sockaddr& address, bool test_run) {
  const auto reach = common::address_reach(address);
  if (reach == common::AddressReach::public_internet) return true;
  return test_run && is_test_host(address);
}

curl_socket_t open_checked_socket(void* user, curlsocktype, curl_sockaddr* address) {
  auto* guard = static_cast<AddressGuard*>(user);
  if (!may_reach(address->addr, guard->test_run)) {
    if (!guard->refused) guard->refused = common::address_text(address->addr);
    return CURL_SOCKET_BAD;
  }
  return ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
}

std::string refused_message(std::string_view where) {
  return fmt::format(
      "The dropped image's address leads to {}, which is this computer or a private network, so it was not "
      "downloaded. Save the image to a file and import that instead.",
      where);
}

struct UrlDeleter {
  void operator()(CURLU* url) const { curl_url_cleanup(url); }
};

// The host as the URL parser reads it ("[::1]" for IPv6); empty when it can't.
std::string url_host(const std::string& address) {
  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, address.c_str(), 0) != CURLUE_OK) return {};
  char* host = nullptr;
  if (curl_url_get(url.get(), CURLUPART_HOST, &host, 0) != CURLUE_OK || !host) return {};
  std::string text(host);
  curl_free(host);
  return text;
}

// The absolute address a redirect answer sends to (its Location resolved
// against the address asked); none without one that reads as an address.
std::optional<std::string> redirect_target(CURL* handle, const std::string& asked) {
  curl_header* location = nullptr;
  if (curl_easy_header(handle, "Location", 0, CURLH_HEADER, -1, &location) != CURLHE_OK || !location) {
    return std::nullopt;
  }
  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  if (!url || curl_url_set(url.get(), CURLUPART_URL, asked.c_str(), 0) != CURLUE_OK ||
      curl_url_set(url.get(), CURLUPART_URL, location->value, CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return std::nullopt;
  }
  char* text = nullptr;
  if (curl_url_get(url.get(), CURLUPART_URL, &text, 0) != CURLUE_OK || !text) return std::nullopt;
  std::string target(text);
  curl_free(text);
  return target;
}

constexpr int kMaxRedirects = 5;

bool is_web_address(std::string_view url) { return url.starts_with("http://") || url.starts_with("https://"); }

std::string too_large_message(std::uint64_t max_bytes) {
  return fmt::format(
      "The dropped image is larger than {} MB, more than a photo can be, so it was not imported. Save it to a "
      "file and import that instead.",
      max_bytes / (1024 * 1024));
}

}  // namespace

Result<std::vector<std::uint8_t>> download_dropped_image(std::string_view url, std::uint64_t max_bytes) {
  if (!is_web_address(url)) return fail("Unsupported URL scheme");
  std::unique_ptr<CURL, EasyDeleter> curl(curl_easy_init());
  if (!curl) return fail("The download could not be started (out of memory).");
  AddressGuard guard;
  guard.test_run = services::read_environment_name() == "test";
  CURL* h = curl.get();
  Body body;
  body.handle = h;
  body.max_bytes = max_bytes;
  char error[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // A proxy would make the checked address the proxy's, not the image's.
  curl_easy_setopt(h, CURLOPT_PROXY, "");
  curl_easy_setopt(h, CURLOPT_OPENSOCKETFUNCTION, open_checked_socket);
  curl_easy_setopt(h, CURLOPT_OPENSOCKETDATA, &guard);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, 10'000L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, 60'000L);
  curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(max_bytes));
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);

  // Redirects are followed here, one request at a time, so that each new
  // address passes the same checks as the first.
  std::string address(url);
  for (int redirects = 0;; ++redirects) {
    const std::string host = url_host(address);
    if (common::is_localhost_name(host)) return fail(refused_message(host));
    curl_easy_setopt(h, CURLOPT_URL, address.c_str());
    error[0] = '\0';
    const CURLcode rc = curl_easy_perform(h);
    if (rc != CURLE_OK && guard.refused) return fail(refused_message(*guard.refused));
    long status = 0;  // stays 0 when no answer came
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    const bool success = status >= 200 && status <= 299;
    if (success && (body.too_large || rc == CURLE_FILESIZE_EXCEEDED)) return fail(too_large_message(max_bytes));
    if (status >= 300 && status <= 399) {
      if (auto next = redirect_target(h, address)) {
        if (redirects == kMaxRedirects) return fail(fmt::format("Maximum ({}) redirects followed", kMaxRedirects));
        address = std::move(*next);
        if (!is_web_address(address)) return fail("Unsupported URL scheme");
        continue;
      }
    }
    // Whatever became of the transfer after the status line, the status says it.
    if (status != 0 && !success) {
      return fail("Failed to download image (" + services::http_status_text(status) + ")");
    }
    if (rc != CURLE_OK) return fail(error[0] != '\0' ? std::string(error) : std::string(curl_easy_strerror(rc)));
    return std::move(body.bytes);
  }
}

}  // namespace kerbonix::imports
