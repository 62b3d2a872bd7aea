#include "auto_fill/plan/write_errors.hpp"

#include <array>
#include <string_view>

#include "core/utf8_text.hpp"

namespace kerbonix::auto_fill::plan {

db::DbError auto_fill_write_error(std::string message) {
  static constexpr std::array<std::string_view, 5> kTransientTexts = {"database is locked", "database locked",
                                                                      "sqlite_busy", "code: 5", "code: 517"};
  const std::string lowered = ascii_lower(message);
  for (std::string_view text : kTransientTexts) {
    // "code: 5" must not match "code: 51".
    for (std::size_t at = lowered.find(text); at != std::string::npos; at = lowered.find(text, at + 1)) {
      const std::size_t end = at + text.size();
      const bool code = text.starts_with("code: ");
      if (!code || end == lowered.size() || lowered[end] < '0' || lowered[end] > '9') {
        return db::DbError{.code = 5, .message = std::move(message)};  // SQLITE_BUSY
      }
    }
  }
  return db::DbError{.code = 0, .message = std::move(message)};
}

}  // namespace kerbonix::auto_fill::plan
