/*
 * Derives text keys that identify an analysis request from the listing, its prepared images and,
 * for the digest form, the mode and payload. The pieces are fed in a fixed order into one SHA-256,
 * whose shortened hex follows a readable prefix. Changing the order, the tags or the separators
 * changes the keys for the same request.
 */
#include "kerboai/request_keys.hpp"

#include <openssl/evp.h>

#include <array>
#include <memory>

#include "common/canonical_json.hpp"
#include "common/hashing.hpp"
#include "core/result.hpp"
#include "core/utf8_text.hpp"

namespace kerbonix::kerboai {

namespace {

// SHA-256 fed in pieces, so the digest input never has to be built whole.
class Sha256 {
 public:
  // A failure in OpenSSL is treated as fatal, so callers have no error to handle.
  Sha256() : ctx_(EVP_MD_CTX_new()) {
    if (!ctx_ || EVP_DigestInit_ex(ctx_.get(), EVP_sha256(), nullptr) != 1) fatal("SHA-256 is available");
  }
  Sha256& add(std::string_view bytes) {
    if (EVP_DigestUpdate(ctx_.get(), bytes.data(), bytes.size()) != 1) fatal("SHA-256 accepts input");
    return *this;
  }
  // The length is given because a view built from "\0" alone would stop at the zero byte and be
  // empty.
  Sha256& zero() { return add(std::string_view("\0", 1)); }
  // The first 24 lower-case hex digits of the digest.
  std::string short_hex() {
    // Finishing ends the hash, so call this once, after the last add. Twelve of the 32 bytes are
    // used, two hex digits per byte.
    std::array<std::uint8_t, 32> digest{};
    unsigned int size = 0;
    if (EVP_DigestFinal_ex(ctx_.get(), digest.data(), &size) != 1) fatal("SHA-256 finishes");
    return common::lower_hex(std::span<const std::uint8_t>(digest.data(), 12));
  }

 private:
  struct Free {
    void operator()(EVP_MD_CTX* c) const { EVP_MD_CTX_free(c); }
  };
  std::unique_ptr<EVP_MD_CTX, Free> ctx_;
};

}  // namespace

// Image keys are hashed in list order, so the same photos in another order give another key.
std::string compute_kerboai_idempotency_key(std::string_view listing_id,
                                            const std::vector<PreparedAnalysisImage>& images) {
  Sha256 sha;
  sha.add(listing_id);
  for (const auto& image : images) sha.add(image.key);
  return "kerboai:" + std::string(listing_id) + ":" + sha.short_hex();
}

std::string compute_kerboai_request_digest(std::string_view mode, const ListingId& listing_id,
                                           const std::vector<PreparedAnalysisImage>& images, const Json& payload) {
  // The trimmed mode goes into both the hash and the prefix, so blanks around it don't change the
  // result.
  const std::string_view trimmed_mode = trim_unicode_whitespace(mode);
  const std::string_view id = listing_id.view();
  Sha256 sha;
  // Zero bytes keep neighbouring pieces apart: mode "ab" with id "c" would otherwise hash like
  // mode "a" with id "bc". The "image" and "payload" tags mark what follows, so the number of
  // images can vary.
  sha.add("kerboai-request-v1").zero().add(trimmed_mode).zero().add(id);
  for (const auto& image : images) sha.zero().add("image").zero().add(image.key);
  sha.zero().add("payload").zero().add(common::canonical_json_string(common::canonicalize_json_value(payload)));
  return "kerboai:" + std::string(trimmed_mode) + ":" + std::string(id) + ":" + sha.short_hex();
}

}  // namespace kerbonix::kerboai
