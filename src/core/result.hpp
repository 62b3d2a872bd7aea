#pragma once
// Result<T>: a value or the user-facing message that explains why there is none.
// It is [[nodiscard]]: a failure can't be dropped without saying so, as `(void)`.

#include <concepts>
#include <expected>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace kerbonix {

// Ends the process: for broken internal invariants only, never for bad input.
[[noreturn]] void fatal(std::string_view message);

namespace detail {

// The error of a failed TRY on its way out of the enclosing function. It becomes
// that function's error: kept as it is where the error types agree, reduced to
// its message (error_message, found by argument-dependent lookup) where the
// function returns a Result.
template <class E>
struct [[nodiscard]] Propagated {
  E error;

  template <class T>
  operator std::expected<T, E>() && {  // NOLINT: the point is the implicit return
    return std::unexpected<E>(std::move(error));
  }
};

template <class E>
Propagated<std::remove_cvref_t<E>> propagate(E&& error) {
  return {std::forward<E>(error)};
}

}  // namespace detail

inline const std::string& error_message(const std::string& message) { return message; }
inline std::string error_message(std::string&& message) { return std::move(message); }

template <class E>
concept HasErrorMessage = requires(E e) {
  { error_message(std::move(e)) } -> std::convertible_to<std::string>;
};

template <class T>
class [[nodiscard]] Result : public std::expected<T, std::string> {
  using base = std::expected<T, std::string>;

 public:
  using base::base;
  using value_type = T;

  Result() = default;
  Result(const base& other) : base(other) {}  // NOLINT: the monadic operations return the base
  Result(base&& other) : base(std::move(other)) {}  // NOLINT

  template <HasErrorMessage E>
  Result(detail::Propagated<E>&& p)  // NOLINT: TRY's way out
      : base(std::unexpect, error_message(std::move(p.error))) {}
};

namespace detail {

// Reached only from MUST: looks the message up beside the error's type.
template <class E>
[[noreturn]] void must_have_held(E&& error) {
  fatal(error_message(std::forward<E>(error)));
}

}  // namespace detail

inline std::unexpected<std::string> fail(std::string message) {
  return std::unexpected<std::string>(std::move(message));
}

}  // namespace kerbonix

#define KERBONIX_CONCAT_INNER(a, b) a##b
#define KERBONIX_CONCAT(a, b) KERBONIX_CONCAT_INNER(a, b)

// TRY(expr): evaluates an expected-like expression; on error returns it from the
// enclosing function, otherwise yields the value. Inside a function returning a
// Result, any error with an error_message() becomes that message (a database
// error, for one); otherwise the error is passed on as it is. Usable as a
// statement or, for non-void values, as an expression through GNU
// statement-expressions.
#define TRY(expr)                                                              \
  ({                                                                           \
    auto&& KERBONIX_CONCAT(try_r_, __LINE__) = (expr);                         \
    if (!KERBONIX_CONCAT(try_r_, __LINE__))                                    \
      return ::kerbonix::detail::propagate(                                    \
          std::move(KERBONIX_CONCAT(try_r_, __LINE__)).error());               \
    std::move(KERBONIX_CONCAT(try_r_, __LINE__)).value();                      \
  })

// TRY_VOID(expr): the same for expected<void, E>, as a plain statement.
#define TRY_VOID(expr)                                                         \
  do {                                                                         \
    auto&& KERBONIX_CONCAT(try_v_, __LINE__) = (expr);                         \
    if (!KERBONIX_CONCAT(try_v_, __LINE__))                                    \
      return ::kerbonix::detail::propagate(                                    \
          std::move(KERBONIX_CONCAT(try_v_, __LINE__)).error());               \
  } while (0)

// MUST(expr): unwraps what cannot fail; a failure is a broken invariant and ends
// the process with the error's message.
#define MUST(expr)                                                             \
  ({                                                                           \
    auto&& KERBONIX_CONCAT(must_r_, __LINE__) = (expr);                        \
    if (!KERBONIX_CONCAT(must_r_, __LINE__))                                   \
      ::kerbonix::detail::must_have_held(                                      \
          std::move(KERBONIX_CONCAT(must_r_, __LINE__)).error());              \
    std::forward<decltype(KERBONIX_CONCAT(must_r_, __LINE__))>(                \
        KERBONIX_CONCAT(must_r_, __LINE__)).value();                           \
  })
