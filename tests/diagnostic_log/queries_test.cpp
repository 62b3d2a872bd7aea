/*
 * Checks the diagnostic event query at three depths: the built SQL text and its bound values, the
 * query run against a real SQLite pool, and the app command that wraps it in JSON. Most database
 * tests seed rows through store() and read them back as "session:seq" keys in result order, so one
 * vector comparison checks both which rows matched and how they were sorted. The two fixtures give
 * each test its own database, and the command fixture also sets the environment to "test", since
 * other values are refused. Page limits are checked as plain functions and again through real
 * pages.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "db/sqlite.hpp"
#include "diagnostic_log/db.hpp"
#include "diagnostic_log/queries.hpp"
#include "services/app_state.hpp"
#include "support/scoped_environment.hpp"
#include "support/temp_app.hpp"

namespace kerbonix::diagnostic_log {
namespace queries_test_detail {

// One event row to seed. Tests fill it positionally, so reordering the fields would silently shift
// their values. Only session, seq and ts must be given; the defaults satisfy the rest, and an
// unset optional leaves that column without a value.
struct StoredEvent {
  std::string session;
  std::int64_t seq;
  std::string ts;
  std::optional<std::string> listing_id;
  std::optional<std::string> source_kind;
  std::string event = "e";
  std::string category = "c";
  std::string trace_id = "tr";
  std::optional<std::string> run_id;
  std::optional<std::string> field_path;
};

// Writes the events in the order given, creating each one's session first. The ASSERT macros
// return only from this helper, so after a failure the calling test is marked failed but still
// runs on.
void store(db::Pool& pool, const std::vector<StoredEvent>& events) {
  auto conn = pool.acquire();
  ASSERT_TRUE(conn) << conn.error().message;
  for (const auto& e : events) {
    // OR IGNORE lets several events, or several store() calls, share one session: the first insert
    // creates the row and later ones leave it as it is.
    ASSERT_TRUE((*conn)->execute("INSERT OR IGNORE INTO diagnostic_log_sessions VALUES (?1, 't', NULL, '1', NULL, "
                                 "'[]', '{}', 't', 't')",
                                 e.session));
    // The placeholders follow the table's column order, not the struct's: run_id is ?6 and
    // source_kind ?7, while the struct has them the other way round. No column list is given, so a
    // change to the table's columns has to be matched here.
    auto done = (*conn)->execute(
        "INSERT INTO diagnostic_log_events VALUES (?1, ?2, ?3, 1, ?4, NULL, 'wf', ?5, ?6, ?7, ?8, NULL, '1', 'ui', "
        "?9, ?10, '{}', 'created')",
        e.session, e.seq, e.ts, e.trace_id, e.listing_id, e.run_id, e.source_kind, e.field_path, e.event, e.category);
    ASSERT_TRUE(done) << done.error().message;
  }
}

// "session:seq" of every row, in the statement's order.
std::vector<std::string> keys_of(db::Pool& pool, const DiagnosticLogEventQuery& query) {
  auto rows = run_diagnostic_log_event_query(pool, query);
  // A failed query becomes a one-element list, so the caller's comparison fails and prints the
  // database message instead of ending in a crash.
  if (!rows) return {"error: " + rows.error().message};
  std::vector<std::string> out;
  for (const auto& row : *rows) out.push_back(fmt::format("{}:{}", row.get_text("session_id"), row.get_int("seq")));
  return out;
}

// GoogleTest builds a new fixture object for each test, so rows stored by one test are not seen by
// another.
class DiagnosticQueryEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = open_diagnostics_database(dir_.path());
    // A fatal failure here makes GoogleTest skip the test body, so pool() is not dereferenced
    // while pool_ is still unset.
    ASSERT_TRUE(opened) << opened.error().message;
    pool_ = *opened;
  }
  db::Pool& pool() { return *pool_; }

  // Members are destroyed in reverse order, so the pool handle goes before the directory object
  // its database was opened in. Keep dir_ declared first.
  kerbonix::testing::TempDir dir_;
  db::PoolPtr pool_;
};

// The six events are one second apart in insertion order, so each expected list reads from the
// bottom of the table upwards. The " " values separate a blank filter, which must match literally,
// from an empty one, which must not filter.
TEST_F(DiagnosticQueryEvents, EachFilterSelectsExactlyItsEvents) {
  store(pool(), {
                    {"s1", 1, "2026-01-01T10:00:00.000Z", "L1", "discogs", "open", "ui", "t1", "r1", "title"},
                    {"s1", 2, "2026-01-01T10:00:01.000Z", std::nullopt, std::nullopt, "save", "db", "t2"},
                    {"s1", 3, "2026-01-01T10:00:02.000Z", "L2", "bestbuy", "open", "db", "t1", "r2", "price"},
                    {"s2", 1, "2026-01-01T10:00:03.000Z", "L1", "discogs", "open", "ui", "t3", "r1", "Title"},
                    {"s2", 2, "2026-01-01T10:00:04.000Z", " ", " ", " ", " ", " ", " ", " "},
                    {" ", 1, "2026-01-01T10:00:05.000Z"},
                });
  // Takes a pointer to a member so that a table row can name the one filter it sets; all other
  // filters keep their defaults.
  auto q = [](auto member, std::string value) {
    DiagnosticLogEventQuery query;
    query.*member = std::move(value);
    return query;
  };
  using Q = DiagnosticLogEventQuery;
  const std::vector<std::string> all{" :1", "s2:2", "s2:1", "s1:3", "s1:2", "s1:1"};
  struct Case {
    const char* label;
    DiagnosticLogEventQuery query;
    std::vector<std::string> expected;
  };
  // Bounds include their own instant: from 10:00:04 keeps s2:2, stamped exactly then, and the
  // later " :1". Matching is exact on case too, so "title" finds s1:1 but not s2:1, whose path is
  // "Title".
  const std::vector<Case> cases{
      {"no filter", {}, all},
      {"session", q(&Q::session_id, "s1"), {"s1:3", "s1:2", "s1:1"}},
      {"empty session is no filter", q(&Q::session_id, ""), all},
      {"blank session is a filter", q(&Q::session_id, " "), {" :1"}},
      {"session is case-sensitive", q(&Q::session_id, "S1"), {}},
      {"listing skips events without one", q(&Q::listing_id, "L1"), {"s2:1", "s1:1"}},
      {"source kind", q(&Q::source_kind, "bestbuy"), {"s1:3"}},
      {"event", q(&Q::event, "open"), {"s2:1", "s1:3", "s1:1"}},
      {"category", q(&Q::category, "db"), {"s1:3", "s1:2"}},
      {"trace", q(&Q::trace_id, "t1"), {"s1:3", "s1:1"}},
      {"run", q(&Q::run_id, "r1"), {"s2:1", "s1:1"}},
      {"field path, exact case", q(&Q::field_path, "title"), {"s1:1"}},
      {"from is inclusive", q(&Q::from_ts, "2026-01-01T10:00:04.000Z"), {" :1", "s2:2"}},
      {"to is inclusive", q(&Q::to_ts, "2026-01-01T10:00:01.000Z"), {"s1:2", "s1:1"}},
      {"blank text filter", q(&Q::event, " "), {"s2:2"}},
  };
  for (const auto& c : cases) EXPECT_EQ(keys_of(pool(), c.query), c.expected) << c.label;

  // Each of the three filters removes a row the other two would let through: the session drops
  // s2:1, the event drops s1:2, and the lower bound drops s1:1, which is half a second too early.
  // Only s1:3 is left.
  DiagnosticLogEventQuery combined;
  combined.session_id = "s1";
  combined.event = "open";
  combined.from_ts = "2026-01-01T10:00:00.500Z";
  EXPECT_EQ(keys_of(pool(), combined), std::vector<std::string>{"s1:3"}) << "filters combine with AND";

  // Bounds that cross are neither swapped nor reported as an error; no timestamp can meet both, so
  // the answer is an empty list.
  DiagnosticLogEventQuery crossed;
  crossed.from_ts = "2026-01-01T10:00:03.000Z";
  crossed.to_ts = "2026-01-01T10:00:02.000Z";
  EXPECT_EQ(keys_of(pool(), crossed), std::vector<std::string>{}) << "from after to";
}

// Time outranks seq: s:2 leads because its time is the latest, although its seq is low. Seq
// decides only among the three rows that share 00:00:01Z.
TEST_F(DiagnosticQueryEvents, NewestFirstAndHigherSeqFirstAmongEqualTimes) {
  store(pool(), {{"s", 1, "2026-01-01T00:00:01Z"},
                 {"s", 2, "2026-01-01T00:00:03Z"},
                 {"s", 3, "2026-01-01T00:00:01Z"},
                 {"s", 10, "2026-01-01T00:00:01Z"},
                 {"s", 4, "2026-01-01T00:00:02Z"}});
  // 10 before 3: seq orders as a number, not as text.
  EXPECT_EQ(keys_of(pool(), {}), (std::vector<std::string>{"s:2", "s:4", "s:10", "s:3", "s:1"}));
}

TEST(DiagnosticQueryPage, EffectiveLimitAndOffset) {
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  // An absent limit means 500, and a given one is clamped to 1..5000. The pairs sit on both sides
  // of each edge, such as 5000 and 5001, and at the ends of the 64-bit range.
  const std::vector<std::pair<std::optional<std::int64_t>, std::int64_t>> limits{
      {std::nullopt, 500}, {0, 1}, {-7, 1}, {kMin, 1}, {1, 1}, {4999, 4999}, {5000, 5000}, {5001, 5000},
      {100000, 5000},      {kMax, 5000}};
  for (auto [given, expected] : limits) {
    EXPECT_EQ(effective_event_query_limit(given), expected) << (given ? std::to_string(*given) : "absent");
  }
  // An offset has a floor of 0 but no ceiling: the largest 64-bit value comes back unchanged.
  const std::vector<std::pair<std::optional<std::int64_t>, std::int64_t>> offsets{
      {std::nullopt, 0}, {0, 0}, {-3, 0}, {kMin, 0}, {1, 1}, {kMax, kMax}};
  for (auto [given, expected] : offsets) {
    EXPECT_EQ(effective_event_query_offset(given), expected) << (given ? std::to_string(*given) : "absent");
  }
}

TEST_F(DiagnosticQueryEvents, PagesAreCutByLimitAndOffset) {
  {
    // The inner block ends the life of this connection handle before page() queries the same pool.
    auto conn = pool().acquire();
    ASSERT_TRUE(conn);
    // The recursive counter yields 1 to 5002, two rows more than the largest page, so the clamp to
    // 5000 shows in the row count. %05d pads the times with zeros; without it text order would put
    // 2 after 10 and seq 5002 would not be the newest.
    ASSERT_TRUE((*conn)->exec(
        "INSERT INTO diagnostic_log_sessions VALUES ('p', 't', NULL, '1', NULL, '[]', '{}', 't', 't');"
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 5002) "
        "INSERT INTO diagnostic_log_events SELECT 'p', i, printf('2026-01-01T00:00:%05d', i), 1, 'tr', NULL, 'wf', "
        "NULL, NULL, NULL, NULL, NULL, '1', 'ui', 'e', 'c', '{}', 't' FROM n"));
  }
  // A lambda that returns a value can't use ASSERT, so a failed query is recorded by EXPECT and
  // yields an empty list.
  auto page = [&](std::optional<std::int64_t> limit, std::optional<std::int64_t> offset) {
    DiagnosticLogEventQuery query;
    query.limit = limit;
    query.offset = offset;
    auto rows = run_diagnostic_log_event_query(pool(), query);
    EXPECT_TRUE(rows) << rows.error().message;
    std::vector<std::int64_t> seqs;
    if (rows) {
      for (const auto& row : *rows) seqs.push_back(row.get_int("seq"));
    }
    return seqs;
  };
  struct Case {
    std::optional<std::int64_t> limit, offset;
    std::size_t count;
    std::int64_t first_seq;
  };
  // Seqs run down from 5002, so the first seq on a page is 5002 minus the offset: offset 20 starts
  // at 4982. Offset 4995 leaves only 7 rows, fewer than the limit of 10, starting at seq 7.
  const std::vector<Case> cases{
      {std::nullopt, std::nullopt, 500, 5002}, {0, std::nullopt, 1, 5002}, {-7, std::nullopt, 1, 5002},
      {100000, std::nullopt, 5000, 5002},      {10, 0, 10, 5002},          {10, -3, 10, 5002},
      {10, 20, 10, 4982},                      {10, 4995, 7, 7},
  };
  for (const auto& c : cases) {
    const auto seqs = page(c.limit, c.offset);
    const std::string label = fmt::format("limit {} offset {}", c.limit ? std::to_string(*c.limit) : "absent",
                                          c.offset ? std::to_string(*c.offset) : "absent");
    // This has to be an ASSERT: front() on an empty vector is undefined, and each case here
    // expects at least one row.
    ASSERT_EQ(seqs.size(), c.count) << label;
    EXPECT_EQ(seqs.front(), c.first_seq) << label;
  }
  EXPECT_TRUE(page(10, 5002).empty()) << "an offset past the last row";
  // Two pages in a row meet without a gap or an overlap.
  auto first = page(3, 0), second = page(3, 3);
  EXPECT_EQ(first, (std::vector<std::int64_t>{5002, 5001, 5000}));
  EXPECT_EQ(second, (std::vector<std::int64_t>{4999, 4998, 4997}));
}

// Each value fills all eight text columns of its own event and is then used as a filter on each of
// them; only that event may come back. Read as a LIKE pattern, "s%" would also match the two s1
// rows, and a quote or placeholder pasted into the SQL would change the statement.
TEST_F(DiagnosticQueryEvents, HostileFilterValuesStayValues) {
  const std::vector<std::string> hostile{"x' OR '1'='1", "%", "s%", "_", "x; DROP TABLE diagnostic_log_events; --",
                                         "?", "?1", "x\" OR \"\"=\"", "\\"};
  store(pool(), {{"s1", 1, "2026-01-01T00:00:00Z"}, {"s1", 2, "2026-01-01T00:00:01Z"}});
  std::int64_t seq = 1;
  for (const auto& value : hostile) {
    store(pool(), {{value, seq, "2026-02-01T00:00:00Z", value, value, value, value, value, value, value}});
    ++seq;
  }
  using Q = DiagnosticLogEventQuery;
  // Restarting at 1 keeps this loop in step with the storing loop, so value number n is expected
  // under seq n.
  seq = 1;
  for (const auto& value : hostile) {
    for (auto member : {&Q::session_id, &Q::listing_id, &Q::source_kind, &Q::event, &Q::category, &Q::trace_id,
                        &Q::run_id, &Q::field_path}) {
      DiagnosticLogEventQuery query;
      query.*member = value;
      EXPECT_EQ(keys_of(pool(), query), std::vector<std::string>{fmt::format("{}:{}", value, seq)}) << value;
    }
    // With both bounds equal, a row would need a timestamp identical to the value, and none has
    // one, so the list must be empty rather than an error.
    DiagnosticLogEventQuery bounds;
    bounds.from_ts = value;
    bounds.to_ts = value;
    EXPECT_EQ(keys_of(pool(), bounds), std::vector<std::string>{}) << value;
    ++seq;
  }
  DiagnosticLogEventQuery everything;
  // Nine values plus the two s1 rows make 11, well under the default limit of 500, so the size is
  // the full row count.
  EXPECT_EQ(keys_of(pool(), everything).size(), hostile.size() + 2) << "the table is still whole";
}

// The query's fields are set out of order, yet the conditions follow a fixed order, with ts last.
// The empty listing_id adds no condition. "1 = 1" lets each condition be appended with AND,
// whichever comes first.
TEST(DiagnosticQueryStatement, PiecesInFieldOrderWithEveryValueBound) {
  DiagnosticLogEventQuery query;
  query.to_ts = "2026-12-31";
  query.session_id = "s";
  query.listing_id = "";
  query.category = "c";
  query.limit = 0;
  query.offset = 40;
  const auto statement = build_diagnostic_log_event_query(query);
  EXPECT_EQ(statement.sql,
            "SELECT session_id, seq, ts, schema_version, trace_id, parent_trace_id, workflow, listing_id, run_id, "
            "source_kind, field_path, route, app_version, scope, event, category, payload_json FROM "
            "diagnostic_log_events WHERE 1 = 1 AND session_id = ? AND category = ? AND ts <= ? ORDER BY ts DESC, "
            "seq DESC LIMIT ? OFFSET ?");
  // Values must line up with the question marks by position. The page numbers are bound too, after
  // clamping: limit 0 arrives as 1, offset 40 as given.
  EXPECT_EQ(statement.params, (std::vector<db::Value>{std::string("s"), std::string("c"), std::string("2026-12-31"),
                                                      std::int64_t{1}, std::int64_t{40}}));
}

// "sessionId:seq" of every entry of a command's reply.
std::vector<std::string> keys_of_reply(const Json& reply) {
  std::vector<std::string> out;
  // An answer of another shape becomes a one-element list holding its text, so the comparison
  // fails and shows what came back.
  if (!reply.is_array()) return {"not an array: " + reply.dump()};
  for (const auto& entry : reply) {
    out.push_back(fmt::format("{}:{}", entry.at("sessionId").get<std::string>(), entry.at("seq").get<std::int64_t>()));
  }
  return out;
}

class DiagnosticQueryCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    store(*app_.state().diagnostics_db, {{"s1", 1, "2026-01-01T00:00:01Z", "L1"},
                                         {"s1", 2, "2026-01-01T00:00:02Z"},
                                         {"s1", 3, "2026-01-01T00:00:03Z", "L1"},
                                         {"s2", 1, "2026-01-01T00:00:04Z", "L1"}});
  }
  Result<Json> query(std::string_view args_json) { return app_.invoke("query_diagnostic_log_events", args_json); }

  // env_ is declared before app_, so the app is constructed and destroyed while the environment
  // reads "test". Swapping the two would start it under whatever was set before.
  kerbonix::testing::ScopedEnvironment env_{"test"};
  kerbonix::testing::TempApp app_;
};

TEST_F(DiagnosticQueryCommand, AnswersMatchingEntriesNewestFirst) {
  struct Case {
    const char* args;
    std::vector<std::string> expected;
  };
  // Keys are matched exactly, so "session_id" and "SessionId" are ignored as unknown and all four
  // events come back. The array form gives the twelve fields by position, with the lower time
  // bound ninth. A null limit counts as absent.
  const std::vector<Case> cases{
      {R"({"query":{}})", {"s2:1", "s1:3", "s1:2", "s1:1"}},
      {R"({"query":{"sessionId":"s1","limit":2}})", {"s1:3", "s1:2"}},
      {R"({"query":{"sessionId":"s1","limit":2,"offset":2}})", {"s1:1"}},
      {R"({"query":{"listingId":"L1","offset":-3,"limit":null}})", {"s2:1", "s1:3", "s1:1"}},
      {R"({"query":{"sessionId":"s1","offset":3}})", {}},
      {R"({"query":{"session_id":"s1","SessionId":"s1","other":1}})", {"s2:1", "s1:3", "s1:2", "s1:1"}},
      {R"({"query":["s1",null,null,null,null,null,null,null,"2026-01-01T00:00:02Z",null,null,null]})",
       {"s1:3", "s1:2"}},
  };
  for (const auto& c : cases) {
    auto reply = query(c.args);
    ASSERT_TRUE(reply) << c.args << ": " << reply.error().message;
    EXPECT_EQ(keys_of_reply(*reply), c.expected) << c.args;
  }

  // Limit 0 still returns one row, the newest of s1. An unset field appears as a null key rather
  // than being left out, and the payload arrives as parsed JSON, not as a string.
  auto reply = query(R"({"query":{"sessionId":"s1","limit":0}})");
  ASSERT_TRUE(reply) << reply.error().message;
  ASSERT_EQ(reply->size(), 1u);
  const Json& entry = reply->at(0);
  EXPECT_EQ(entry.at("ts"), "2026-01-01T00:00:03Z");
  EXPECT_EQ(entry.at("listingId"), "L1");
  EXPECT_TRUE(entry.at("runId").is_null());
  EXPECT_EQ(entry.at("event"), "e");
  EXPECT_EQ(entry.at("payload"), Json::object());
}

TEST(DiagnosticQueryCommandRefusal, ArgumentsFirstThenTheEnvironment) {
  kerbonix::testing::TempApp app;
  const std::string prefix = "invalid args `query` for command `query_diagnostic_log_events`: ";
  // The cast gives the list's elements one type; a bare nullptr beside string literals would not
  // deduce. Null stands for an unset variable.
  for (const char* env : {static_cast<const char*>(nullptr), "Test", "test"}) {
    kerbonix::testing::ScopedEnvironment scoped(env);
    const std::string label = env ? env : "(unset)";
    // Each argument fails to decode: among them an array of eleven values where twelve are needed,
    // a fraction, and 9223372036854775808, one more than a signed 64-bit integer holds. The
    // argument message must appear even where the environment would refuse the call.
    for (const char* args : {R"({})", R"({"query":null})", R"({"query":"s1"})", R"({"query":[null]})",
                             R"({"query":[null,null,null,null,null,null,null,null,null,null,null]})",
                             R"({"query":{"limit":1.5}})", R"({"query":{"limit":9223372036854775808}})",
                             R"({"query":{"sessionId":7}})"}) {
      auto refused = app.invoke("query_diagnostic_log_events", std::string_view(args));
      ASSERT_FALSE(refused) << label << " " << args;
      // rfind with position 0 can match only at the start, so this is a prefix test; the wording
      // after the prefix is left open.
      EXPECT_EQ(refused.error().message.rfind(prefix, 0), 0u) << label << " " << args << ": "
                                                              << refused.error().message;
    }
  }
  for (const char* env : {static_cast<const char*>(nullptr), "Test", "production"}) {
    kerbonix::testing::ScopedEnvironment scoped(env);
    auto refused = app.invoke("query_diagnostic_log_events", std::string_view(R"({"query":{}})"));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, "Dev tools are disabled in release builds.");
  }
}

TEST_F(DiagnosticQueryCommand, AnUnreadableRowFailsTheWholeCall) {
  db::Pool& pool = *app_.state().diagnostics_db;
  // Seq 1 gets the later time, so it sorts first and a limit of 1 returns it without reaching seq
  // 2.
  store(pool, {{"s9", 1, "2026-01-01T00:00:09Z"}, {"s9", 2, "2026-01-01T00:00:08Z"}});
  {
    auto conn = pool.acquire();
    ASSERT_TRUE(conn);
    // A payload that doesn't parse is read as null; a required column holding
    // text where an integer belongs can't be read at all.
    ASSERT_TRUE((*conn)->exec("UPDATE diagnostic_log_events SET payload_json = '{' WHERE session_id = 's9' AND seq = 1;"
                              "UPDATE diagnostic_log_events SET schema_version = 'one' WHERE session_id = 's9' AND "
                              "seq = 2"));
  }
  auto first = query(R"({"query":{"sessionId":"s9","limit":1}})");
  ASSERT_TRUE(first) << first.error().message;
  ASSERT_EQ(first->size(), 1u);
  EXPECT_TRUE(first->at(0).at("payload").is_null());

  // Both queries reach seq 2, and its bad schema_version fails the call instead of dropping that
  // row. The streamed dump() is evaluated only if the assertion fails, which is when there is a
  // reply to print.
  for (const char* args : {R"({"query":{"sessionId":"s9"}})", R"({"query":{}})"}) {
    auto failed = query(args);
    ASSERT_FALSE(failed) << args << " answered " << failed->dump();
    EXPECT_NE(failed.error().message.find("schema_version"), std::string::npos) << failed.error().message;
  }
}

}  // namespace queries_test_detail
}  // namespace kerbonix::diagnostic_log
