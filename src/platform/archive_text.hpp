#pragma once
// libarchive's account of its last failure, for the messages of the readers
// that use it (ZIP imports, update archives).

#include <archive.h>

#include <string>
#include <string_view>

namespace kerbonix::platform {

// The library's text, or `fallback` when it gave none: some failures, such as
// a compressed stream that ends early, leave the text unset.
inline std::string archive_error_text(struct archive* a, std::string_view fallback) {
  const char* text = archive_error_string(a);
  return text != nullptr ? std::string(text) : std::string(fallback);
}

}  // namespace kerbonix::platform
