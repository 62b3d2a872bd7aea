// An image's format from its leading bytes and its size from its header.
#include <cstddef>
#include <cstdint>

#include "platform/image.hpp"
#include "support/fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = kerbonix::fuzz::as_text(data, size);
  (void)kerbonix::platform::image_format_name(kerbonix::platform::sniff_image_format(text));
  (void)kerbonix::platform::read_image_size_from_bytes(text);
  return 0;
}
