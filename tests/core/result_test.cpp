#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/result.hpp"

namespace kerbonix {
namespace {

Result<int> parse_digit(char c) {
  if (c < '0' || c > '9') return fail(std::string("not a digit: ") + c);
  return c - '0';
}

// Every digit must parse; the first failure is the answer, and nothing after it runs.
Result<int> sum_digits(std::string_view text, int* parsed) {
  int sum = 0;
  for (char c : text) {
    sum += TRY(parse_digit(c));
    ++*parsed;
  }
  return sum;
}

Result<void> check_digit(char c) {
  TRY_VOID(parse_digit(c));
  return {};
}

TEST(Try, YieldsTheValueOrReturnsTheFirstMessageUnchanged) {
  int parsed = 0;
  auto ok = sum_digits("123", &parsed);
  ASSERT_TRUE(ok);
  EXPECT_EQ(*ok, 6);

  parsed = 0;
  auto bad = sum_digits("1x2y", &parsed);
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error(), "not a digit: x");
  EXPECT_EQ(parsed, 1);

  EXPECT_TRUE(check_digit('4'));
  EXPECT_EQ(check_digit('z').error(), "not a digit: z");
}

// The value moves out: TRY on a move-only value doesn't need a copy.
Result<std::unique_ptr<int>> boxed(int v) { return std::make_unique<int>(v); }
Result<int> unbox(int v) {
  std::unique_ptr<int> p = TRY(boxed(v));
  return *p;
}

TEST(Try, MovesMoveOnlyValuesOut) { EXPECT_EQ(unbox(7).value(), 7); }

// Code written against the plain std::expected hands its values straight over;
// its text becomes an error only where the caller names the kind.
std::expected<int, std::string> plain(bool ok) {
  if (!ok) return std::unexpected<std::string>("no value");
  return 5;
}

Result<int> taken_over(std::expected<int, std::string> given) {
  if (!given) return fail(Error::not_found(std::move(given.error())));
  return *given;
}

TEST(Result, TakesOverAPlainExpected) {
  Result<int> good = taken_over(plain(true));
  EXPECT_EQ(good.value(), 5);
  Result<int> bad = taken_over(plain(false));
  EXPECT_EQ(bad.error(), "no value");
  EXPECT_EQ(bad.error().kind, ErrorKind::not_found);
}

Result<int> refuse(Error error) { return fail(std::move(error)); }
Result<int> one_more(Error error) { return TRY(refuse(std::move(error))) + 1; }

// Callers further up decide by the kind and the code, so TRY must not lose
// them on the way; a bare message stands for an internal error.
TEST(Try, HandsTheErrorOnWithItsKindAndCode) {
  struct Case {
    Error given;
    ErrorKind kind;
    std::optional<int> code;
  } cases[] = {
      {Error::internal("plain words"), ErrorKind::internal, std::nullopt},
      {Error(ErrorKind::busy, "the listing is being written", 5), ErrorKind::busy, 5},
      {Error(ErrorKind::remote, "Service Unavailable", 503), ErrorKind::remote, 503},
      {Error(ErrorKind::cancelled, "The request was cancelled."), ErrorKind::cancelled, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.given.message);
    auto r = one_more(c.given);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().kind, c.kind);
    EXPECT_EQ(r.error().code, c.code);
    EXPECT_EQ(r.error().message, c.given.message);
  }
  // A plain expected's text arrives as an internal error too.
  auto text_only = [](bool ok) -> Result<int> { return TRY(plain(ok)) * 2; };
  ASSERT_FALSE(text_only(false));
  EXPECT_EQ(text_only(false).error().kind, ErrorKind::internal);
  EXPECT_EQ(text_only(false).error().message, "no value");
}

TEST(Must, YieldsTheValueOfWhatCannotFail) {
  EXPECT_EQ(MUST(parse_digit('8')), 8);
  const Result<std::vector<int>> kept = std::vector<int>{1, 2};
  // An lvalue is copied from, not moved out of.
  EXPECT_EQ(MUST(kept).size(), 2u);
  EXPECT_EQ(kept->size(), 2u);
}

TEST(MustDeathTest, EndsTheProcessWithTheMessage) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH((void)MUST(parse_digit('!')), "fatal: not a digit: !");
}

}  // namespace
}  // namespace kerbonix
