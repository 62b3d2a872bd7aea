// Outside HTML (a section's text) cleaned to the allow-list.
#include <cstddef>
#include <cstdint>

#include "common/html_sanitizer.hpp"
#include "support/fuzz_support.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  (void)kerbonix::common::sanitize_html_fragment(kerbonix::fuzz::as_text(data, size));
  return 0;
}
