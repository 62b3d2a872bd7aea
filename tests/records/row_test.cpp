// Reading database rows through a record's field table.

#include <cstdint>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "db/sqlite.hpp"
#include "records/row.hpp"

namespace records = kerbonix::records;
namespace db = kerbonix::db;

namespace {

struct Folder {
  std::string id;
  std::string name;
  std::optional<std::string> parent_id;
  bool pinned = false;
  double weight = 0;
  std::int64_t position = 0;
};

}  // namespace

template <>
inline constexpr auto kerbonix::records::kFields<Folder> = records::fields(
    "Folder", records::field("id", &Folder::id), records::field("name", &Folder::name),
    records::field("parent_id", &Folder::parent_id), records::field("pinned", &Folder::pinned),
    records::field("weight", &Folder::weight), records::field("position", &Folder::position, records::default_value));

namespace {

class RowDecoding : public ::testing::Test {
 protected:
  void SetUp() override {
    auto c = db::Connection::open_memory();
    ASSERT_TRUE(c) << c.error().message;
    conn_ = std::move(*c);
    ASSERT_TRUE(conn_.exec("CREATE TABLE folders (id TEXT NOT NULL, name TEXT, parent_id TEXT, pinned INTEGER, "
                           "weight REAL, created_at TEXT)"));
  }

  kerbonix::Result<Folder> read(std::string_view where) {
    auto rows = conn_.query("SELECT id, name, parent_id, pinned, weight, created_at FROM folders WHERE id = ?1",
                            std::string(where));
    EXPECT_TRUE(rows && rows->size() == 1);
    return records::decode_row<Folder>(rows->front());
  }

  db::Connection conn_;
};

TEST_F(RowDecoding, ColumnsFillTheFieldsOfTheSameName) {
  ASSERT_TRUE(conn_.execute("INSERT INTO folders VALUES (?1, ?2, ?3, ?4, ?5, ?6)", "f1", "Shoes", nullptr, true, 2,
                            "2024-01-01T00:00:00.000Z"));
  auto f = read("f1");
  ASSERT_TRUE(f) << f.error();
  EXPECT_EQ(f->name, "Shoes");
  EXPECT_FALSE(f->parent_id);
  EXPECT_TRUE(f->pinned) << "SQLite keeps booleans as 1 and 0";
  EXPECT_EQ(f->weight, 2.0) << "an integer stored in a REAL column still reads as a number";
  EXPECT_EQ(f->position, 0) << "a column the query does not select takes the field's default";
}

TEST_F(RowDecoding, ACorruptRowGivesAMessageNotACrash) {
  ASSERT_TRUE(conn_.execute("INSERT INTO folders VALUES ('f2', NULL, NULL, 0, 1.5, NULL)"));
  ASSERT_TRUE(conn_.execute("INSERT INTO folders VALUES ('f3', 'n', NULL, 2, 1.5, NULL)"));
  ASSERT_TRUE(conn_.execute("INSERT INTO folders VALUES ('f4', 'n', NULL, 'yes', 1.5, NULL)"));
  EXPECT_EQ(read("f2").error(), "invalid type: null, expected a string");
  EXPECT_EQ(read("f3").error(), "invalid value: integer `2`, expected a boolean");
  EXPECT_EQ(read("f4").error(), "invalid type: string \"yes\", expected a boolean");
}

}  // namespace
