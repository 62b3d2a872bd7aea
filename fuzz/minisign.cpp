// A minisign public key, a signature file and the bytes it signs, as the
// updater reads them: the input is the key's text, a NUL, the signature's
// text, a NUL and the signed bytes; the first byte picks whether only the key
// is read or the whole verification runs.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/minisign.hpp"
#include "support/fuzz_support.hpp"

namespace platform = kerbonix::platform;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto [index, input] = kerbonix::fuzz::choose(kerbonix::fuzz::as_text(data, size), 3);
  if (index == 0) {
    (void)platform::parse_minisign_public_key(input);
    return 0;
  }
  if (index == 1) {
    if (auto signature = platform::parse_minisign_signature(input)) (void)platform::minisign_key_id_text(signature->key_id);
    return 0;
  }
  const auto first = input.find('\0');
  if (first == std::string_view::npos) return 0;
  const auto second = input.find('\0', first + 1);
  if (second == std::string_view::npos) return 0;
  auto key = platform::parse_minisign_public_key(input.substr(0, first));
  auto signature = platform::parse_minisign_signature(input.substr(first + 1, second - first - 1));
  if (key && signature) (void)platform::verify_minisign(*key, *signature, input.substr(second + 1));
  return 0;
}
