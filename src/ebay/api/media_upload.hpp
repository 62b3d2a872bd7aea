#pragma once
// A listing's pictures hosted by eBay: each photo file is posted, one after
// another, to the Media API through the cloud's eBay proxy, and the picture
// URLs eBay answers with come back in photo order.

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.hpp"
#include "ebay/api/proxy_context.hpp"
#include "records/fields.hpp"
#include "services/http_client.hpp"

namespace kerbonix::ebay::api {

// Each upload attempt may take this long, in place of the shared client's
// shorter limit: a large photo on a slow line takes a while.
inline constexpr std::chrono::seconds kMediaUploadTimeout{180};

// What an upload reads of a photo: its id names the uploaded file, its path
// is read whole.
struct EbayUploadPhoto {
  std::string id;
  std::string file_path;
};

struct MediaImageResponse {
  std::string imageUrl;  // NOLINT: eBay's key
};

// Called after each upload with (uploads finished, number of photos), from
// whichever thread carries on.
using EbayUploadProgress = std::function<void(std::size_t done, std::size_t total)>;

struct EbayImageFile {
  std::string file_name;     // id, ".", lower-cased extension
  std::string content_type;  // image/jpeg unless the extension says otherwise
};
// The extension after the name's last "." ("jpg" when there is none or it is
// not UTF-8), lower-cased, with its content type.
EbayImageFile ebay_image_file(std::string_view id, std::string_view file_path);

// The picture URLs, one per photo. A photo that can't be read (missing, not a
// regular file, larger than a photo may be) ends the upload with the read's
// message; a status other than 429 and 5xx, or one of them three times for a
// photo, with "Media API upload failed (<status>): <body>".
Result<std::vector<std::string>> upload_ebay_image(const services::HttpClientHandle& client,
                                                   const EbayProxyContext& context,
                                                   const std::vector<EbayUploadPhoto>& photos,
                                                   const EbayUploadProgress& progress = {});

}  // namespace kerbonix::ebay::api

template <>
inline constexpr auto kerbonix::records::kFields<kerbonix::ebay::api::MediaImageResponse> =
    records::fields("MediaImageResponse", records::field("imageUrl", &ebay::api::MediaImageResponse::imageUrl));
