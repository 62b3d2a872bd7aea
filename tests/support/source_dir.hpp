#pragma once
// Where the checkout lives, for tests that read its resources and fixtures:
// KERBONIX_SOURCE_DIR when set, else what configuring wrote into the build
// folder that CTest names in KERBONIX_BINARY_DIR. It is deliberately not
// compiled in, so that a clone in another folder reuses the compiler cache.

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

namespace kerbonix::testing {

inline std::filesystem::path source_dir() {
  if (const char* dir = std::getenv("KERBONIX_SOURCE_DIR"); dir && *dir) return dir;
  if (const char* build = std::getenv("KERBONIX_BINARY_DIR"); build && *build) {
    std::ifstream in(std::filesystem::path(build) / "kerbonix_source_dir.txt");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!text.empty()) return text;
  }
  ADD_FAILURE() << "The checkout was not found; run the tests through ctest or set KERBONIX_SOURCE_DIR to it.";
  return {};
}

}  // namespace kerbonix::testing
