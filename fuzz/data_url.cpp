// A dropped image's data URL.
#include <cstddef>
#include <cstdint>

#include "imports/base64.hpp"
#include "support/fuzz_support.hpp"

// Hands the input to decode_data_url() as text and ignores whether it was accepted.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)kerbonix::imports::decode_data_url(kerbonix::fuzz::as_text(data, size));
  return 0;
}
