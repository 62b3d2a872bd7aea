/*
 * Fixes the rules for making an Error and passing it on. Static assertions break the build if text
 * and Error ever convert into each other silently, and the tests check that kind and code come out
 * right from the factories, from the helpers for bare text, and after rewording. The functions
 * near the end form a call chain that fails at the bottom, adds context in the middle and passes
 * through TRY at the top, so that the error can be compared with what it was at the start.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "core/result.hpp"

namespace kerbonix {
namespace {

// Text and errors never stand in for each other: an error made from text names
// its kind, and text is read from an error through its message.
static_assert(!std::is_convertible_v<std::string, Error>);
static_assert(!std::is_convertible_v<const char*, Error>);
static_assert(!std::is_convertible_v<std::string_view, Error>);
static_assert(!std::is_convertible_v<Error, std::string>);
static_assert(!std::is_convertible_v<const Error&, const std::string&>);
static_assert(!std::is_convertible_v<Error, std::string_view>);
// The converting constructor of std::expected is explicit when the error types do not convert
// implicitly, so this holds as long as std::string does not convert to Error. Without it, a bare
// message could pass as an Error with no kind named.
static_assert(!std::is_convertible_v<std::expected<int, std::string>, Result<int>>);

TEST(ErrorFactories, EachNamesItsKind) {
  struct Case {
    Error made;
    ErrorKind kind;
    // Empty for the factories that take only a message; in this table only remote is given a code.
    std::optional<int> code;
  } cases[] = {
      {Error::busy("words"), ErrorKind::busy, std::nullopt},
      {Error::timed_out("words"), ErrorKind::timed_out, std::nullopt},
      {Error::not_found("words"), ErrorKind::not_found, std::nullopt},
      {Error::conflict("words"), ErrorKind::conflict, std::nullopt},
      {Error::invalid_input("words"), ErrorKind::invalid_input, std::nullopt},
      {Error::remote(503, "words"), ErrorKind::remote, 503},
      {Error::cancelled("words"), ErrorKind::cancelled, std::nullopt},
      {Error::newer_data("words"), ErrorKind::newer_data, std::nullopt},
      {Error::internal("words"), ErrorKind::internal, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(kind_name(c.kind));
    EXPECT_EQ(c.made.kind, c.kind);
    EXPECT_EQ(c.made.code, c.code);
    EXPECT_EQ(c.made, "words");
  }
}

struct Described {
  std::string text;
};
// It is declared after the header, so a template there can find it only through argument-dependent
// lookup. It must therefore stay in the namespace of Described.
std::string error_message(Described d) { return std::move(d.text); }

TEST(ErrorFactories, ABareMessageIsInternalOnlyWhereTheCodeSaysSo) {
  // Four ways in for text without a kind: fail with a literal, fail with a string, to_error, and
  // as_error for a type that has its own error_message.
  const Error cases[] = {
      fail("words").error(),
      fail(std::string("words")).error(),
      to_error(std::string("words")),
      as_error(Described{"words"}),
  };
  for (const auto& e : cases) {
    EXPECT_EQ(e.kind, ErrorKind::internal);
    EXPECT_EQ(e.code, std::nullopt);
    EXPECT_EQ(e, "words");
  }
}

TEST(ErrorReworded, KeepsKindAndCode) {
  // The rows built with the three-argument constructor carry a code under kinds whose factories
  // take none, so a rewording that kept codes for remote errors alone would fail here.
  const Error cases[] = {
      Error::busy("database is locked"),
      Error(ErrorKind::busy, "database is locked", 5),
      Error::timed_out("no answer"),
      Error::not_found("Listing not found."),
      Error::remote(429, "Too Many Requests"),
      Error(ErrorKind::conflict, "UNIQUE constraint failed", 2067),
      Error::cancelled("The request was cancelled."),
      Error::newer_data("written by a newer version"),
      Error::internal("plain words"),
  };
  for (const auto& given : cases) {
    SCOPED_TRACE(given.message);
    // The new text replaces the old one entirely, so the caller has to build the old message into
    // it. The given error is const and stays as it was.
    const Error told = given.reworded("While saving: " + given.message);
    EXPECT_EQ(told.kind, given.kind);
    EXPECT_EQ(told.code, given.code);
    EXPECT_EQ(told, "While saving: " + given.message);
  }
}

Result<int> locked() { return fail(Error(ErrorKind::busy, "database is locked", 5)); }
Result<int> in_context() {
  auto r = locked();
  // Calling fail with only the new text would make this an internal error without a code. Going
  // through reworded keeps it busy with code 5.
  if (!r) return fail(r.error().reworded("The listing was not saved: " + r.error().message));
  return *r;
}
// On an error TRY returns from this function at once, so the addition runs only for a value, which
// locked() never supplies.
Result<int> through_try() { return TRY(in_context()) + 1; }

TEST(ErrorReworded, ABusyErrorStaysBusyThroughContextAndTry) {
  const auto r = through_try();
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, ErrorKind::busy);
  EXPECT_EQ(r.error().code, 5);
  EXPECT_EQ(r.error(), "The listing was not saved: database is locked");
}

}  // namespace
}  // namespace kerbonix
