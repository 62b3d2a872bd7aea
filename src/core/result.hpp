#pragma once
// Result<T>: a value or the Error that explains why there is none.
// It is [[nodiscard]]: a failure can't be dropped without saying so, as `(void)`.

#include <concepts>
#include <expected>
#include <iosfwd>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>

namespace kerbonix {

// Ends the process: for broken internal invariants only, never for bad input.
[[noreturn]] void fatal(std::string_view message);

// What went wrong, as far as the code that meets the error needs to know: it
// decides by this (and by the code), never by the wording of the message.
enum class ErrorKind {
  busy,           // the database (or another shared resource) is locked for now; worth another attempt
  timed_out,      // waited too long for an answer
  not_found,      // the thing named is not there
  conflict,       // clashes with what is stored (a unique key taken, a row changed meanwhile)
  invalid_input,  // what we were given can't be used as it is
  remote,         // the other side answered with a failure; the code is its HTTP status
  cancelled,      // stopped on request
  newer_data,     // the stored data was written by a newer version of the program
  internal,       // anything else
};

// The kind's name in snake_case, for logs and test output.
std::string_view kind_name(ErrorKind kind);

// A failure: its kind, the code of the layer that reported it (SQLite's
// extended result code, or the HTTP status of a remote failure) and the
// message the user sees, worded exactly as it is shown.
//
// An Error is made with its kind named (Error::not_found(text), or
// Error(kind, text, code)) and is read as text through `message` only: a
// message never turns into an internal error, nor an error into bare text,
// without the code saying so.
struct Error {
  ErrorKind kind = ErrorKind::internal;
  std::optional<int> code;
  std::string message;

  Error() = default;
  Error(ErrorKind k, std::string text, std::optional<int> c = std::nullopt)
      : kind(k), code(c), message(std::move(text)) {}

  static Error busy(std::string text) { return Error(ErrorKind::busy, std::move(text)); }
  static Error timed_out(std::string text) { return Error(ErrorKind::timed_out, std::move(text)); }
  static Error not_found(std::string text) { return Error(ErrorKind::not_found, std::move(text)); }
  static Error conflict(std::string text) { return Error(ErrorKind::conflict, std::move(text)); }
  static Error invalid_input(std::string text) { return Error(ErrorKind::invalid_input, std::move(text)); }
  static Error remote(int status, std::string text) { return Error(ErrorKind::remote, std::move(text), status); }
  static Error cancelled(std::string text) { return Error(ErrorKind::cancelled, std::move(text)); }
  static Error newer_data(std::string text) { return Error(ErrorKind::newer_data, std::move(text)); }
  static Error internal(std::string text) { return Error(ErrorKind::internal, std::move(text)); }

  bool is(ErrorKind k) const { return kind == k; }
  // The same failure told in other words (with the context it was met in, say).
  Error reworded(std::string text) const { return Error(kind, std::move(text), code); }

  // The wording, for tests and assertions on what the user is shown. Code that
  // must tell errors apart reads the kind and the code instead.
  friend bool operator==(const Error& error, std::string_view text) {
    return std::string_view(error.message) == text;
  }
  // Only the message: test output and logs show what the user would see.
  friend std::ostream& operator<<(std::ostream& out, const Error& error);
};

// The kind's name, for test output.
std::ostream& operator<<(std::ostream& out, ErrorKind kind);

// The error's message: what MUST ends the process with.
inline const std::string& error_message(const Error& error) { return error.message; }
inline std::string error_message(Error&& error) { return std::move(error.message); }
inline const std::string& error_message(const std::string& message) { return message; }
inline std::string error_message(std::string&& message) { return std::move(message); }

// How other error types become an Error on their way out of TRY: through a
// to_error beside the type (found by argument-dependent lookup) that keeps
// their kind and code; a type that only has an error_message becomes an
// internal error with that message.
inline Error to_error(Error error) { return error; }
inline Error to_error(std::string message) { return Error::internal(std::move(message)); }

template <class E>
concept ConvertsToError = requires(E e) {
  { to_error(std::move(e)) } -> std::same_as<Error>;
};

template <class E>
concept HasErrorMessage = requires(E e) {
  { error_message(std::move(e)) } -> std::convertible_to<std::string>;
};

template <class E>
  requires ConvertsToError<E> || HasErrorMessage<E>
Error as_error(E&& error) {
  if constexpr (ConvertsToError<std::remove_cvref_t<E>>) {
    return to_error(std::remove_cvref_t<E>(std::forward<E>(error)));
  } else {
    return Error::internal(std::string(error_message(std::forward<E>(error))));
  }
}

namespace detail {

// The error of a failed TRY on its way out of the enclosing function. It becomes
// that function's error: kept as it is where the error types agree, turned into
// an Error (as_error) where the function returns a Result.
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

template <class T>
class [[nodiscard]] Result : public std::expected<T, Error> {
  using base = std::expected<T, Error>;

 public:
  using base::base;
  using value_type = T;

  Result() = default;
  Result(const base& other) : base(other) {}  // NOLINT: the monadic operations return the base
  Result(base&& other) : base(std::move(other)) {}  // NOLINT

  template <class E>
    requires ConvertsToError<E> || HasErrorMessage<E>
  Result(detail::Propagated<E>&& p)  // NOLINT: TRY's way out
      : base(std::unexpect, as_error(std::move(p.error))) {}
};

namespace detail {

// Reached only from MUST: looks the message up beside the error's type.
template <class E>
[[noreturn]] void must_have_held(E&& error) {
  fatal(error_message(std::forward<E>(error)));
}

}  // namespace detail

// A failure of the given kind; a bare message is an internal error.
inline std::unexpected<Error> fail(Error error) { return std::unexpected<Error>(std::move(error)); }
inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected<Error>(Error::internal(std::move(message)));
}
inline std::unexpected<Error> fail(const char* message) { return fail(std::string(message)); }
inline std::unexpected<Error> fail(ErrorKind kind, std::string message, std::optional<int> code = std::nullopt) {
  return std::unexpected<Error>(Error(kind, std::move(message), code));
}

}  // namespace kerbonix

#define KERBONIX_CONCAT_INNER(a, b) a##b
#define KERBONIX_CONCAT(a, b) KERBONIX_CONCAT_INNER(a, b)

// TRY(expr): evaluates an expected-like expression; on error returns it from the
// enclosing function, otherwise yields the value. Inside a function returning a
// Result, another error type becomes an Error keeping its kind and code (a
// database error, for one); otherwise the error is passed on as it is. Usable as a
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
