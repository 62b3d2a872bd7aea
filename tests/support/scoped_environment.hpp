#pragma once
// Sets or clears KERBONIX_ENV for the life of the object, restoring the
// earlier value.

#include <stdlib.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace kerbonix::testing {

class ScopedEnvironment {
 public:
  explicit ScopedEnvironment(std::optional<std::string> value) {
    if (const char* old = std::getenv("KERBONIX_ENV")) previous_ = old;
    set(value);
  }
  // A null value clears the variable, as in case tables of C strings.
  explicit ScopedEnvironment(const char* value)
      : ScopedEnvironment(value ? std::optional<std::string>(value) : std::nullopt) {}
  ~ScopedEnvironment() { set(previous_); }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  static void set(const std::optional<std::string>& v) {
    if (v) {
      ::setenv("KERBONIX_ENV", v->c_str(), 1);
    } else {
      ::unsetenv("KERBONIX_ENV");
    }
  }
  std::optional<std::string> previous_;
};

}  // namespace kerbonix::testing
