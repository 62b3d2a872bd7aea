// Reading database rows through a record's field table, by column name.

#include <cstdint>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "db/column_reader.hpp"
#include "db/sqlite.hpp"

namespace records = kerbonix::records;
namespace db = kerbonix::db;

namespace {

// Has a field for each way of reading a column: plain and optional text, plain and optional flags,
// a REAL number and an integer with a default.
struct Folder {
  std::string id;
  std::string name;
  std::optional<std::string> parent_id;
  bool pinned = false;
  std::optional<bool> archived;
  double weight = 0;
  // The table has no such column. Reading succeeds because the field's entry below carries
  // default_value.
  std::int64_t position = 0;
};

}  // namespace

// A specialisation has to stand in a namespace that encloses the template's own, so the unnamed
// namespace is closed before it and opened again after it.
template <>
inline constexpr auto kerbonix::records::kFields<Folder> = records::fields(
    "Folder", records::field("id", &Folder::id), records::field("name", &Folder::name),
    records::field("parent_id", &Folder::parent_id), records::field("pinned", &Folder::pinned),
    records::field("archived", &Folder::archived), records::field("weight", &Folder::weight),
    records::field("position", &Folder::position, records::default_value));

namespace {

// Each test gets a new in-memory database, so rows inserted by one test are never seen by another.
class ColumnReading : public ::testing::Test {
 protected:
  void SetUp() override {
    auto c = db::Connection::open_memory();
    // Leaves SetUp before a failed result is dereferenced on the next line.
    ASSERT_TRUE(c) << c.error().message;
    conn_ = std::move(*c);
    // `name` has no type, so a corrupt row can hold any storage class there.
    ASSERT_TRUE(conn_.exec("CREATE TABLE folders (id TEXT NOT NULL, name, parent_id TEXT, pinned INTEGER, "
                           "archived INTEGER, weight REAL, created_at TEXT)"));
  }

  // The id must match exactly one row, since the first row is read whatever the check says. The
  // query selects created_at, for which Folder has no field, and leaves out position, so each read
  // also shows that both are accepted.
  kerbonix::Result<Folder> read(std::string_view where) {
    auto rows = conn_.query(
        "SELECT id, name, parent_id, pinned, archived, weight, created_at FROM folders WHERE id = ?1",
        std::string(where));
    // EXPECT, because ASSERT can't be used in a function that returns a value.
    EXPECT_TRUE(rows && rows->size() == 1);
    return db::read_row<Folder>(rows->front());
  }

  db::Connection conn_;
};

TEST_F(ColumnReading, ColumnsFillTheFieldsOfTheSameName) {
  ASSERT_TRUE(conn_.execute("INSERT INTO folders VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)", "f1", "Shoes", nullptr, true,
                            nullptr, 2, "2024-01-01T00:00:00.000Z"));
  auto f = read("f1");
  ASSERT_TRUE(f) << f.error();
  EXPECT_EQ(f->name, "Shoes");
  EXPECT_FALSE(f->parent_id);
  EXPECT_TRUE(f->pinned) << "SQLite keeps booleans as 1 and 0";
  EXPECT_FALSE(f->archived) << "NULL in an optional flag is absent, not false";
  EXPECT_EQ(f->weight, 2.0) << "an integer stored in a REAL column reads back as REAL";
  EXPECT_EQ(f->position, 0) << "a column the query does not select takes the field's default";
}

TEST_F(ColumnReading, FlagsTakeZeroAndOneOnly) {
  struct Case {
    // Goes after VALUES. The id must be a single letter at index 2, where the loop picks it up to
    // read the row back.
    const char* insert;
    const char* expected;  // the error, or nullptr for a row that reads
    // Compared only for rows that read.
    bool pinned;
  };
  // NULL in the plain flag `pinned` reads as false, as row b shows. The text 'yes' stays TEXT in
  // an INTEGER column because SQLite converts only text that looks like a number.
  const Case cases[] = {
      {"('a', 'n', NULL, 0, 1, 1.5, NULL)", nullptr, false},
      {"('b', 'n', NULL, NULL, 0, 1.5, NULL)", nullptr, false},
      {"('c', 'n', NULL, 2, NULL, 1.5, NULL)", "column `pinned` holds the integer 2, expected 0 or 1", false},
      {"('d', 'n', NULL, -1, NULL, 1.5, NULL)", "column `pinned` holds the integer -1, expected 0 or 1", false},
      {"('e', 'n', NULL, 'yes', NULL, 1.5, NULL)", "column `pinned` holds TEXT, expected INTEGER", false},
      {"('f', 'n', NULL, 1.0, NULL, 1.5, NULL)", nullptr, true},  // INTEGER affinity stores 1.0 as 1
      {"('g', 'n', NULL, 0, 7, 1.5, NULL)", "column `archived` holds the integer 7, expected 0 or 1", false},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(conn_.exec(std::string("INSERT INTO folders VALUES ") + c.insert)) << c.insert;
    auto f = read(std::string(1, c.insert[2]));
    if (c.expected) {
      ASSERT_FALSE(f) << c.insert;
      EXPECT_EQ(f.error(), c.expected) << c.insert;
    } else {
      ASSERT_TRUE(f) << c.insert << ": " << f.error();
      EXPECT_EQ(f->pinned, c.pinned) << c.insert;
    }
  }
}

TEST_F(ColumnReading, TextColumnsTakeTextOnly) {
  // Without a column type SQLite converts nothing, so 12 stays an INTEGER; a TEXT column would
  // have stored it as '12'.
  ASSERT_TRUE(conn_.exec("INSERT INTO folders VALUES ('h', 12, NULL, 0, NULL, 1.5, NULL)"));
  ASSERT_TRUE(conn_.exec("INSERT INTO folders VALUES ('i', X'00ff', NULL, 0, NULL, 1.5, NULL)"));
  ASSERT_TRUE(conn_.exec("INSERT INTO folders VALUES ('j', NULL, NULL, 0, NULL, 1.5, NULL)"));
  EXPECT_EQ(read("h").error(), "column `name` holds INTEGER, expected TEXT");
  EXPECT_EQ(read("i").error(), "column `name` holds BLOB, expected TEXT");
  auto j = read("j");
  ASSERT_TRUE(j) << j.error();
  EXPECT_EQ(j->name, "") << "NULL in a field that is not optional reads as empty";
}

TEST_F(ColumnReading, PrefixedColumnsAndColumnsTheQueryDoesNotSelect) {
  ASSERT_TRUE(conn_.exec("INSERT INTO folders VALUES ('k', 'Boots', NULL, 1, NULL, 3.5, NULL)"));
  // Each alias is the field's name behind the prefix f_. The fields parent_id and archived are
  // left out on purpose.
  auto rows = conn_.query("SELECT id AS f_id, name AS f_name, pinned AS f_pinned, weight AS f_weight "
                          "FROM folders WHERE id = 'k'");
  ASSERT_TRUE(rows && rows->size() == 1);
  static constexpr std::string_view kNotSelected[] = {"parent_id", "archived"};
  // The excused names are given without the prefix. The field position is missing too but needs no
  // excuse, thanks to its default.
  const db::ColumnReader<Folder> reader(rows->front().names(), {.prefix = "f_", .not_selected = kNotSelected});
  auto f = reader.read(rows->front());
  ASSERT_TRUE(f) << f.error();
  EXPECT_EQ(f->id, "k");
  EXPECT_EQ(f->name, "Boots");
  EXPECT_TRUE(f->pinned);
  EXPECT_EQ(f->weight, 3.5);

  // A column neither selected nor excused is still an error, named as the query would name it.
  static constexpr std::string_view kOnlyParent[] = {"parent_id"};
  // Here archived is no longer excused, and being optional doesn't help: optional covers a NULL
  // value, not a column that isn't there. The error comes from read, not from building the reader.
  const db::ColumnReader<Folder> strict(rows->front().names(), {.prefix = "f_", .not_selected = kOnlyParent});
  EXPECT_EQ(strict.read(rows->front()).error(), "column `f_archived` is missing from the row");
}

}  // namespace
