/*
 * Computes SHA-256 and SHA-384 digests through OpenSSL's EVP interface and writes bytes as
 * lower-case hex. Each computation starts a context, feeds it bytes and finishes it once, in that
 * order, and the context is freed when its owner goes out of scope. An OpenSSL failure goes to
 * fatal, so callers have no error value to check. No state is shared between calls.
 */
#include "common/hashing.hpp"

#include <openssl/evp.h>

#include <memory>

#include "core/result.hpp"

namespace kerbonix::common {
namespace {

struct MdCtxFree {
  void operator()(EVP_MD_CTX* ctx) const { EVP_MD_CTX_free(ctx); }
};
using MdCtx = std::unique_ptr<EVP_MD_CTX, MdCtxFree>;

// OpenSSL only fails here when it cannot allocate or the digest is missing from
// the provider; neither is something a caller could handle.
MdCtx start_digest(const EVP_MD* md) {
  MdCtx ctx(EVP_MD_CTX_new());
  if (!ctx || EVP_DigestInit_ex(ctx.get(), md, nullptr) != 1) fatal("digest computation could not start");
  return ctx;
}

void feed(EVP_MD_CTX* ctx, const void* data, std::size_t size) {
  // An empty span or view may carry a null pointer, so a size of 0 skips the call; adding no bytes
  // leaves the digest unchanged.
  if (size != 0 && EVP_DigestUpdate(ctx, data, size) != 1) fatal("digest computation failed");
}

// N must be the digest's own length, since EVP_DigestFinal_ex writes that many bytes without
// knowing the size of out.
template <std::size_t N>
std::array<std::uint8_t, N> finish(EVP_MD_CTX* ctx) {
  std::array<std::uint8_t, N> out{};
  unsigned int len = 0;
  if (EVP_DigestFinal_ex(ctx, out.data(), &len) != 1 || len != N) fatal("digest computation failed");
  return out;
}

template <std::size_t N>
std::array<std::uint8_t, N> one_shot(const EVP_MD* md, const void* data, std::size_t size) {
  MdCtx ctx = start_digest(md);
  feed(ctx.get(), data, size);
  return finish<N>(ctx.get());
}

// Parts stream straight into the running digest; the joined message is never built.
template <class Range>
std::string hex_parts(const Range& parts) {
  static constexpr std::uint8_t kSeparator = 0x00;
  MdCtx ctx = start_digest(EVP_sha256());
  for (const auto& part : parts) {
    std::string_view bytes(part);
    feed(ctx.get(), bytes.data(), bytes.size());
    // An empty part still adds its separator, so no parts, one empty part and two empty parts hash
    // 0, 1 and 2 bytes and give different digests.
    feed(ctx.get(), &kSeparator, 1);
  }
  return lower_hex(finish<32>(ctx.get()));
}

}  // namespace

std::string lower_hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(bytes.size() * 2);
  for (std::uint8_t b : bytes) {
    // For example, 0xa5 gives kDigits[10] and then kDigits[5], the text "a5".
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0x0f]);
  }
  return out;
}

std::string sha256_hex_parts(std::span<const std::string_view> parts) { return hex_parts(parts); }
std::string sha256_hex_parts(std::span<const std::string> parts) { return hex_parts(parts); }
std::string sha256_hex_parts(std::initializer_list<std::string_view> parts) { return hex_parts(parts); }

Sha256Digest sha256_digest(std::span<const std::uint8_t> bytes) {
  return one_shot<32>(EVP_sha256(), bytes.data(), bytes.size());
}
Sha256Digest sha256_digest(std::string_view bytes) { return one_shot<32>(EVP_sha256(), bytes.data(), bytes.size()); }

Sha384Digest sha384_digest(std::span<const std::uint8_t> bytes) {
  return one_shot<48>(EVP_sha384(), bytes.data(), bytes.size());
}
Sha384Digest sha384_digest(std::string_view bytes) { return one_shot<48>(EVP_sha384(), bytes.data(), bytes.size()); }

std::string sha384_hex(std::span<const std::uint8_t> bytes) { return lower_hex(sha384_digest(bytes)); }
std::string sha384_hex(std::string_view bytes) { return lower_hex(sha384_digest(bytes)); }

}  // namespace kerbonix::common
