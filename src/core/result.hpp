#pragma once
// Result<T>: a value or the user-facing message that explains why there is none.

#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace kerbonix {

template <class T>
using Result = std::expected<T, std::string>;

using Unit = std::monostate;

inline std::unexpected<std::string> fail(std::string message) {
  return std::unexpected<std::string>(std::move(message));
}

// Ends the process: for broken internal invariants only, never for bad input.
[[noreturn]] void fatal(std::string_view message);

}  // namespace kerbonix

#define KERBONIX_CONCAT_INNER(a, b) a##b
#define KERBONIX_CONCAT(a, b) KERBONIX_CONCAT_INNER(a, b)

// TRY(expr): evaluates an expected-like expression; on error returns it from the
// enclosing function (the error converts to the function's error type), otherwise
// yields the value. Usable as a statement or, for non-void values, as an
// expression through GNU statement-expressions.
#define TRY(expr)                                                      \
  ({                                                                   \
    auto&& KERBONIX_CONCAT(try_r_, __LINE__) = (expr);                 \
    if (!KERBONIX_CONCAT(try_r_, __LINE__))                            \
      return std::unexpected(                                          \
          std::move(KERBONIX_CONCAT(try_r_, __LINE__)).error());       \
    std::move(KERBONIX_CONCAT(try_r_, __LINE__)).value();              \
  })

// TRY_VOID(expr): the same for expected<void, E>.
#define TRY_VOID(expr)                                                 \
  do {                                                                 \
    auto&& KERBONIX_CONCAT(try_v_, __LINE__) = (expr);                 \
    if (!KERBONIX_CONCAT(try_v_, __LINE__))                            \
      return std::unexpected(                                          \
          std::move(KERBONIX_CONCAT(try_v_, __LINE__)).error());       \
  } while (0)
