#include "imports/image_download.hpp"

#include <curl/curl.h>

#include <fmt/format.h>
#include <memory>

#include "services/http_status.hpp"

namespace kerbonix::imports {
namespace {

struct Body {
  std::vector<std::uint8_t> bytes;
  std::uint64_t max_bytes = 0;
  bool too_large = false;
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* body = static_cast<Body*>(user);
  const std::size_t n = size * count;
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

std::string too_large_message(std::uint64_t max_bytes) {
  return fmt::format(
      "The dropped image is larger than {} MB, more than a photo can be, so it was not imported. Save it to a "
      "file and import that instead.",
      max_bytes / (1024 * 1024));
}

}  // namespace

Result<std::vector<std::uint8_t>> download_dropped_image(std::string_view url, std::uint64_t max_bytes) {
  if (!url.starts_with("http://") && !url.starts_with("https://")) return fail("Unsupported URL scheme");
  std::unique_ptr<CURL, EasyDeleter> curl(curl_easy_init());
  if (!curl) return fail("The download could not be started (out of memory).");
  const std::string address(url);
  Body body;
  body.max_bytes = max_bytes;
  char error[CURL_ERROR_SIZE] = {};
  CURL* h = curl.get();
  curl_easy_setopt(h, CURLOPT_URL, address.c_str());
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, 5L);
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, 10'000L);
  curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, 60'000L);
  curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(max_bytes));
  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error);
  const CURLcode rc = curl_easy_perform(h);
  if (body.too_large || rc == CURLE_FILESIZE_EXCEEDED) return fail(too_large_message(max_bytes));
  if (rc != CURLE_OK) return fail(error[0] != '\0' ? std::string(error) : std::string(curl_easy_strerror(rc)));
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200 || status > 299) {
    return fail("Failed to download image (" + services::http_status_text(status) + ")");
  }
  return std::move(body.bytes);
}

}  // namespace kerbonix::imports
