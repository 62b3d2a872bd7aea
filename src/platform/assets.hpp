#pragma once
// The page's files, compressed into the binary at build time.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace kerbonix::platform {

struct EmbeddedAsset {
  const char* path;  // "/index.html"
  const char* mime;
  const unsigned char* gzip_data;
  std::size_t gzip_size;
  std::size_t size;
};

std::span<const EmbeddedAsset> embedded_assets();

// The asset at `path` (query and fragment ignored, "/" is the page); a path not
// in the table falls back to the page.
const EmbeddedAsset& find_asset(std::string_view path);
// The asset's bytes, uncompressed.
std::string asset_bytes(const EmbeddedAsset& asset);

}  // namespace kerbonix::platform
