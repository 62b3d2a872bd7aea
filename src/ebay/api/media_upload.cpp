/*
 * Posts photo files to eBay one at a time and collects the picture URLs. For each photo the file
 * is read once, its upload name and content type are derived from id and path, and the bytes are
 * wrapped in a multipart form and sent, with growing pauses between attempts while the answer is a
 * transient failure. The first photo that fails ends the whole upload, so a returned list has one
 * URL for each photo, in the same order.
 */
#include "ebay/api/media_upload.hpp"

#include <filesystem>
#include <utility>

#include "common/uuid.hpp"
#include "core/clock.hpp"
#include "core/unicode_case.hpp"
#include "core/utf8_text.hpp"
#include "ebay/api/proxy_requests.hpp"
#include "ebay/api/trading_request.hpp"
#include "platform/image_types.hpp"
#include "platform/runtime.hpp"
#include "platform/text_files.hpp"
#include "records/decode.hpp"
#include "services/http_status.hpp"

namespace kerbonix::ebay::api {

namespace {

constexpr std::string_view kMediaUploadPath = "/commerce/media/v1_beta/image/create_image_from_file";
constexpr std::string_view kMediaUsageDetail = "ebay.user.media.upload_image";
constexpr std::string_view kMediaUploadLabel = "Media API upload";

// Expects the extension lower-cased and without its dot. An unknown one is declared as JPEG.
std::string_view media_content_type(std::string_view extension) {
  if (extension == "jpg" || extension == "jpeg") return "image/jpeg";
  if (extension == "png") return "image/png";
  if (extension == "gif") return "image/gif";
  if (extension == "bmp") return "image/bmp";
  if (extension == "tif" || extension == "tiff") return "image/tiff";
  return "image/jpeg";
}

// A quoted form-data parameter: the quote and line breaks would end it early,
// so they are percent-encoded as browsers do.
std::string quoted_form_parameter(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') {
      out += "%22";
    } else if (c == '\r') {
      out += "%0D";
    } else if (c == '\n') {
      out += "%0A";
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

// The form's one part, "image", around a boundary that the bytes do not hold.
std::pair<std::string, std::string> media_form_body(const EbayImageFile& file, std::string_view bytes) {
  // A boundary occurring inside the image would end the part early, so a new one is drawn until
  // the bytes do not contain it.
  std::string boundary;
  do {
    boundary = "kerbonix-" + common::new_uuid_v4();
  } while (bytes.find(boundary) != std::string_view::npos);
  std::string body;
  // The extra 256 bytes leave room for the boundary lines and headers; a longer file name only
  // costs a reallocation.
  body.reserve(bytes.size() + 256);
  body += "--" + boundary + "\r\n";
  body += "Content-Disposition: form-data; name=\"image\"; filename=" + quoted_form_parameter(file.file_name) + "\r\n";
  // The empty line made by the double line break separates the part's headers from the image
  // bytes.
  body += "Content-Type: " + file.content_type + "\r\n\r\n";
  body += bytes;
  // The two dashes after the boundary mark the end of the form. The line break before it belongs
  // to the delimiter, not to the image.
  body += "\r\n--" + boundary + "--\r\n";
  return {std::move(boundary), std::move(body)};
}

// The file work is handed to the runtime's blocking runner, and the size limit is the one for
// image files. The lambda borrows `photo`, which has to stay alive until the read is done.
Result<std::string> read_upload_photo(const EbayUploadPhoto& photo) {
  // A photo path is the user's: it may name a pipe, a device or something huge.
  return platform::Runtime::global().run_blocking([&]() -> Result<std::string> {
    auto bytes = platform::read_regular_file(photo.file_path, {platform::kMaxImageFileBytes, "photos"}, false);
    if (!bytes) return fail(Error(bytes.error()));
    return std::move(*bytes);
  });
}

// One photo's URL, its bytes sent again after a 429 or 5xx answer.
Result<std::string> upload_one_ebay_image(const services::HttpClient& client, const EbayProxyContext& context,
                                          const std::string& url, const EbayUploadPhoto& photo) {
  // The file is read before the loop, so each attempt sends the same bytes even if the file
  // changes meanwhile. The request and its form are built anew each time, with a new boundary.
  const std::string bytes = TRY(read_upload_photo(photo));
  const EbayImageFile file = ebay_image_file(photo.id, photo.file_path);
  for (int attempt = 1;; ++attempt) {
    services::HttpRequest request;
    request.method = "POST";
    request.url = url;
    build_ebay_user_request(request, context.app_token, context.sandbox, kMediaUsageDetail);
    auto [boundary, body] = media_form_body(file, bytes);
    // The header has to name the very boundary used in the body, so both come from one call.
    request.set_header("Content-Type", "multipart/form-data; boundary=" + boundary);
    request.body = std::move(body);
    request.timeout = std::chrono::duration_cast<std::chrono::milliseconds>(kMediaUploadTimeout);

    // Only an answered request can be repeated: a failure to send leaves the function here,
    // without another attempt.
    auto response = TRY(client.send(request));
    if (response.status >= 200 && response.status <= 299) {
      auto answer = records::decode_text<MediaImageResponse>(response.body);
      // The decoder's words name fields and columns of the reply; the user
      // gets the client's own.
      if (!answer) return fail(std::string(services::kDecodeBodyError));
      return std::move(answer->imageUrl);
    }
    // Attempts count from 1, so the last allowed one reports its status instead of waiting. A
    // status that is not transient is reported at once.
    if (attempt >= kEbayMaxAttempts || !services::is_transient_http_status(response.status)) {
      return fail(ebay_status_failure(kMediaUploadLabel, response));
    }
    // The pause grows with the attempt: one step after the first, two after the second.
    sleep_for(kEbayRetryStep * attempt);
  }
}

}  // namespace

// The extension is taken from the file name alone, so a dot in a folder name has no effect. With
// the id "p1", "Cat.PNG" gives "p1.png" and image/png, while ".png" and "cat." both give "p1.jpg".
// An extension the type table lacks stays in the name: "cat.webp" gives "p1.webp" with image/jpeg.
EbayImageFile ebay_image_file(std::string_view id, std::string_view file_path) {
  const std::string name = std::filesystem::path(std::string(file_path)).filename().string();
  std::string extension = "jpg";
  const auto dot = name.rfind('.');
  // A name's only dot at its start marks a hidden file, not an extension.
  if (dot != std::string::npos && dot > 0 && dot + 1 < name.size()) {
    const std::string_view candidate = std::string_view(name).substr(dot + 1);
    if (is_valid_utf8(candidate)) extension = unicode_lowercase(candidate);
  }
  EbayImageFile file;
  file.content_type = std::string(media_content_type(extension));
  file.file_name = std::string(id) + "." + extension;
  return file;
}

// Without photos the result is an empty list, and neither a request nor a progress call is made.
// On a failure the URLs gathered so far are dropped with the list.
Result<std::vector<std::string>> upload_ebay_image(const services::HttpClientHandle& client,
                                                   const EbayProxyContext& context,
                                                   const std::vector<EbayUploadPhoto>& photos,
                                                   const EbayUploadProgress& progress) {
  std::vector<std::string> urls;
  if (photos.empty()) return urls;
  const std::string url = build_ebay_user_base_url(context.integrations_base_url) + std::string(kMediaUploadPath);
  urls.reserve(photos.size());
  for (const auto& photo : photos) {
    urls.push_back(TRY(upload_one_ebay_image(*client, context, url, photo)));
    // Reported after the URL is stored, so the count includes this photo: three photos give (1,
    // 3), (2, 3) and (3, 3).
    if (progress) progress(urls.size(), photos.size());
  }
  return urls;
}

}  // namespace kerbonix::ebay::api
