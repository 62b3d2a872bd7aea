/*
 * Finds the page's files in the embedded table and unpacks them with zlib. Unknown paths get the
 * page itself, and a table without it stops the program.
 */
#include "platform/assets.hpp"

#include <zlib.h>

#include "core/result.hpp"

namespace kerbonix::platform {

const EmbeddedAsset& find_asset(std::string_view path) {
  auto cut = path.find_first_of("?#");
  // "/app.js?v=2" is looked up as "/app.js".
  if (cut != std::string_view::npos) path = path.substr(0, cut);
  if (path.empty() || path == "/") path = "/index.html";
  const EmbeddedAsset* page = nullptr;
  for (const auto& a : embedded_assets()) {
    if (path == a.path) return a;
    if (std::string_view(a.path) == "/index.html") page = &a;
  }
  if (!page) fatal("the embedded page is missing from the asset table");
  return *page;
}

std::string asset_bytes(const EmbeddedAsset& asset) {
  std::string out(asset.size, '\0');
  z_stream zs{};
  // 15 is zlib's largest window; adding 16 makes it expect a gzip wrapper.
  if (inflateInit2(&zs, 15 + 16) != Z_OK) fatal("the asset inflater can't start");
  zs.next_in = const_cast<Bytef*>(asset.gzip_data);
  zs.avail_in = static_cast<uInt>(asset.gzip_size);
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  int rc = inflate(&zs, Z_FINISH);
  inflateEnd(&zs);
  // An empty asset leaves no output room, so Z_BUF_ERROR is accepted there.
  if (rc != Z_STREAM_END && !(rc == Z_BUF_ERROR && asset.size == 0)) fatal("an embedded asset is corrupt");
  return out;
}

}  // namespace kerbonix::platform
