// Reading a row's columns by name: the strict and converting reads, and the
// error that names a column the row lacks.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "db/row_columns.hpp"
#include "db/sqlite.hpp"

namespace db = kerbonix::db;

namespace {

// Puts quotes around text so that the string '42' can't pass for the integer 42, nor an empty
// string for no output at all.
template <class T>
std::string shown(const T& v) {
  // if constexpr drops the branches that don't apply to T, so the string concatenation is never
  // compiled for a number.
  if constexpr (std::is_same_v<T, std::string>) {
    return "'" + v + "'";
  } else if constexpr (std::is_same_v<T, bool>) {
    return v ? "true" : "false";
  } else {
    return fmt::format("{}", v);
  }
}

// Overload resolution prefers this more specialised form for an optional. It hands the content
// back to shown(), so an optional string is quoted too, and "none" without quotes differs from the
// text 'none'.
template <class T>
std::string shown(const std::optional<T>& v) {
  return v ? shown(*v) : "none";
}

// A read's value, or its error's message.
template <class T>
std::string outcome(const db::DbResult<T>& r) {
  // Folding the error into the same string lets one table hold both successes and failures; the
  // prefix keeps them apart.
  if (!r) return "error: " + r.error().message;
  return shown(*r);
}

TEST(RowColumns, ReadsEachColumnByItsNameWhereverTheQueryPutsIt) {
  auto conn = db::Connection::open_memory();
  ASSERT_TRUE(conn) << conn.error().message;
  // Literals supply every kind of value without a table. The byte FF never occurs in valid UTF-8,
  // so casting it to TEXT gives a text value that the strict read must refuse.
  auto rows = conn->query(
      "SELECT 42 AS whole, 'shoes' AS word, NULL AS empty, 2.5 AS real, '17' AS digits, "
      "CAST(X'FF' AS TEXT) AS broken, X'6869' AS bytes");
  // The size is checked along with success, because front() on an empty result would be undefined.
  ASSERT_TRUE(rows && rows->size() == 1);
  const db::RowColumns col(rows->front());

  using Read = std::function<std::string(const db::RowColumns&)>;
  // Each read is stored as a function giving a string, so reads with different result types fit in
  // one table.
  struct Case {
    const char* what;
    Read read;
    std::string expected;
  };
  // text and nullable_text are strict: they take only TEXT and differ in that the second reads
  // NULL as none. The get_ and opt_ reads convert instead: 2.5 read as an integer gives 2 and '17'
  // gives 17. They part on NULL, where get_ gives 0 or an empty string and opt_ gives none.
  const Case cases[] = {
      {"strict text", [](auto& c) { return outcome(c.text("word")); }, "'shoes'"},
      {"strict text refuses NULL", [](auto& c) { return outcome(c.text("empty")); },
       "error: error occurred while decoding column \"empty\": unexpected null value"},
      {"strict text refuses an integer", [](auto& c) { return outcome(c.text("whole")); },
       "error: error occurred while decoding column \"whole\": expected TEXT, found INTEGER"},
      {"strict text refuses a blob", [](auto& c) { return outcome(c.nullable_text("bytes")); },
       "error: error occurred while decoding column \"bytes\": expected TEXT, found BLOB"},
      {"strict text refuses bad UTF-8", [](auto& c) { return outcome(c.text("broken")); },
       "error: error occurred while decoding column \"broken\": the text is not valid UTF-8"},
      {"nullable text reads NULL as none", [](auto& c) { return outcome(c.nullable_text("empty")); }, "none"},
      {"nullable text", [](auto& c) { return outcome(c.nullable_text("word")); }, "'shoes'"},
      {"integer", [](auto& c) { return outcome(c.get_int("whole")); }, "42"},
      {"integer parsed from text", [](auto& c) { return outcome(c.opt_int("digits")); }, "17"},
      {"integer truncated from a real", [](auto& c) { return outcome(c.get_int("real")); }, "2"},
      {"optional integer of NULL", [](auto& c) { return outcome(c.opt_int("empty")); }, "none"},
      {"integer of NULL", [](auto& c) { return outcome(c.get_int("empty")); }, "0"},
      {"real", [](auto& c) { return outcome(c.opt_double("real")); }, "2.5"},
      {"real of an integer", [](auto& c) { return outcome(c.get_double("whole")); }, "42"},
      {"real of NULL", [](auto& c) { return outcome(c.get_double("empty")); }, "0"},
      {"text rendered from an integer", [](auto& c) { return outcome(c.opt_text("whole")); }, "'42'"},
      {"text of a blob's bytes", [](auto& c) { return outcome(c.get_text("bytes")); }, "'hi'"},
      {"text of NULL", [](auto& c) { return outcome(c.get_text("empty")); }, "''"},
      {"optional text of NULL", [](auto& c) { return outcome(c.opt_text("empty")); }, "none"},
      {"NULL", [](auto& c) { return outcome(c.is_null("empty")); }, "true"},
      {"not NULL", [](auto& c) { return outcome(c.is_null("word")); }, "false"},
      {"raw value",
       [](auto& c) {
         // The alternative is checked before std::get, which throws if the variant holds another
         // type. A wrong type or a failed read shows up as "not 42".
         const auto v = c.value("whole");
         return v && std::holds_alternative<std::int64_t>(*v) ? shown(std::get<std::int64_t>(*v)) : "not 42";
       },
       "42"},
  };
  // EXPECT rather than ASSERT, so one wrong read doesn't hide the cases after it.
  for (const Case& c : cases) EXPECT_EQ(c.read(col), c.expected) << c.what;
}

TEST(RowColumns, EveryReadOfAMissingColumnFailsNamingIt) {
  auto conn = db::Connection::open_memory();
  ASSERT_TRUE(conn) << conn.error().message;
  // The row has a single column, so the failures below can't be put down to an empty result.
  auto rows = conn->query("SELECT 1 AS present");
  ASSERT_TRUE(rows && rows->size() == 1);
  const db::RowColumns col(rows->front());

  // The converting reads would hand back none, 0 or "" for a NULL; a column the
  // query never selected is a fault of the query, not an absent value.
  const std::string missing = "error: error occurred while decoding column \"absent\": no such column in the row";
  // The strict and converting reads must all give this one message, whatever they would do with a
  // NULL.
  EXPECT_EQ(outcome(col.text("absent")), missing);
  EXPECT_EQ(outcome(col.nullable_text("absent")), missing);
  EXPECT_EQ(outcome(col.opt_int("absent")), missing);
  EXPECT_EQ(outcome(col.get_int("absent")), missing);
  EXPECT_EQ(outcome(col.opt_double("absent")), missing);
  EXPECT_EQ(outcome(col.get_double("absent")), missing);
  EXPECT_EQ(outcome(col.opt_text("absent")), missing);
  EXPECT_EQ(outcome(col.get_text("absent")), missing);
  EXPECT_EQ(outcome(col.is_null("absent")), missing);
  // The raw read yields a variant rather than a plain value, so only its failure is checked, not
  // the message.
  EXPECT_FALSE(col.value("absent"));
  // The same row still answers for the column it has, which shows that the failures above depend
  // on the name asked for.
  EXPECT_EQ(outcome(col.get_int("present")), "1");
}

}  // namespace
