/*
 * Checks how dispatch matches a command name, decodes the JSON arguments, runs the body and turns
 * its result or failure into an ok flag with a value. The fixture fills a small command table and
 * offers two ways in, one starting from JSON text and one from a ready JSON value; both pass a
 * responder that fulfils a promise, then block on its future. A counter raised after list_jobs has
 * read its arguments shows whether a refusal came before the work. The later tests build local
 * tables for overlapping calls and for answers written as text, and the last asks the
 * application's table.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <atomic>
#include <barrier>
#include <future>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "services/command_args.hpp"
#include "services/command_table.hpp"
#include "app/dispatch.hpp"
#include "app/invoke_args.hpp"
#include "support/recording_app_handle.hpp"
#include "support/temp_app.hpp"
#include "support/command_answer.hpp"

namespace kerbonix {
namespace {

// A record among the arguments, with a map and a JSON value inside it.
struct Pick {
  // Not optional, so a pick without it is refused: {"extra":1} gives "missing field `id`".
  std::string id;
  // Repeated keys are legal here because they are map entries, not record fields:
  // {"k":"1","k":"2"} reads as {"k":"2"}.
  std::optional<std::map<std::string, std::string>> labels;
  std::optional<Json> extra;
};

}  // namespace
}  // namespace kerbonix

// Has to stand after Pick is complete and before the first use that would instantiate kFields for
// Pick, here the arg call in take_picks. The strings are the JSON keys, and they are also the
// names that appear in refusals.
template <>
inline constexpr auto kerbonix::records::kFields<kerbonix::Pick> =
    kerbonix::records::fields("Pick", kerbonix::records::field("id", &kerbonix::Pick::id),
                              kerbonix::records::field("labels", &kerbonix::Pick::labels),
                              kerbonix::records::field("extra", &kerbonix::Pick::extra));

namespace kerbonix {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

using Answer = testing::CommandAnswer;

// A table of its own, so dispatch is tested apart from the program's commands.
class DispatchTest : public ::testing::Test {
 protected:
  DispatchTest() {
    table_.add("list_jobs", [this](services::CommandContext& ctx) -> Result<Json> {
      // Each TRY leaves the body at the first argument that can't be read, so the order of these
      // reads decides which key is reported.
      auto listing_id = TRY(services::arg<std::string>(ctx, "listingId"));
      auto limit = TRY(services::arg<std::int64_t>(ctx, "limit"));
      auto note = TRY(services::optional_arg<std::string>(ctx, "note"));
      // Counts only calls whose three arguments were all read; a refusal above leaves the counter
      // alone, which is what the tests for rejected calls rely on.
      bodies_run_.fetch_add(1);
      return Json{{"listing_id", listing_id}, {"limit", limit}, {"note", note ? Json(*note) : Json()}};
    });
    // Its only way to fail is the TRY on the state, so the test that calls it sees the state error
    // and nothing else.
    table_.add("needs_state", [](services::CommandContext& ctx) -> Result<Json> {
      TRY(ctx.state());
      return Json(true);
    });
    table_.add("fails", [](services::CommandContext&) -> Result<Json> { return fail("Listing not found."); });
    table_.add("take_picks", [](services::CommandContext& ctx) -> Result<Json> {
      auto picks = TRY(services::arg<std::vector<Pick>>(ctx, "picks"));
      Json out = Json::array();
      for (const Pick& p : picks) {
        // Absent optional fields are echoed as null rather than left out, so an expected answer
        // has to list all three keys.
        out.push_back(Json{{"id", p.id},
                           {"labels", p.labels ? Json(*p.labels) : Json()},
                           {"extra", p.extra.value_or(Json())}});
      }
      return out;
    });
  }

  // The arguments as the faces receive them: JSON text.
  std::optional<Answer> call_text(const std::string& name, std::string_view text) {
    auto args = app::parse_invoke_args(text);
    // Text that can't be parsed becomes a failed answer here and never reaches dispatch, so
    // callers see one form of refusal for both stages.
    if (!args) return Answer{false, Json(args.error().message)};
    // Shared ownership lets the responder be copied, which a lambda holding a std::promise itself
    // couldn't be, and keeps the promise alive for as long as a copy of the responder exists.
    auto promise = std::make_shared<std::promise<Answer>>();
    auto future = promise->get_future();
    bool handled = app::dispatch_command(table_, app_, name, std::move(*args),
                                         [promise](bool ok, Json v) { promise->set_value({ok, std::move(v)}); });
    // Must come before get(), which blocks until the responder has run. An empty optional
    // therefore means that no such command was found, as distinct from a command that failed.
    if (!handled) return std::nullopt;
    return future.get();
  }

  // Skips the text parser, so a key repeated in the source text can no longer be seen here: the
  // JSON value holds one entry per key.
  std::optional<Answer> call(const std::string& name, Json args) {
    auto promise = std::make_shared<std::promise<Answer>>();
    auto future = promise->get_future();
    bool handled = app::dispatch_command(table_, app_, name, std::move(args),
                                         [promise](bool ok, Json v) { promise->set_value({ok, std::move(v)}); });
    if (!handled) return std::nullopt;
    return future.get();
  }

  services::CommandTable table_;
  testing::RecordingAppHandle app_;
  // Atomic because a body may run on another thread than the test that reads the count.
  std::atomic<int> bodies_run_{0};
};

// Covers case, space before and after, a hyphen for the underscore, and the empty name. Nothing is
// trimmed in the message either: the empty name gives "Command  not found" with two spaces.
TEST_F(DispatchTest, NamesMatchExactlyAndTheNotFoundTextCarriesTheNameAsSent) {
  for (const char* name : {"List_jobs", "list_jobs ", " list_jobs", "list-jobs", "LIST_JOBS", ""}) {
    EXPECT_FALSE(call(name, Json::object())) << '"' << name << '"';
    EXPECT_EQ(app::not_found_message(name), std::string("Command ") + name + " not found");
  }
  EXPECT_EQ(bodies_run_.load(), 0);
}

TEST_F(DispatchTest, AMissingRequiredKeyIsRejectedBeforeTheBodyRuns) {
  auto answer = call("list_jobs", Json{{"limit", 3}});
  ASSERT_TRUE(answer);
  EXPECT_FALSE(answer->ok);
  EXPECT_EQ(answer->value.get<std::string>(),
            "invalid args `listingId` for command `list_jobs`: command list_jobs missing required key listingId");
  EXPECT_EQ(bodies_run_.load(), 0);
}

TEST_F(DispatchTest, AValueOfTheWrongFormIsRejectedWithTheDecodersMessage) {
  auto answer = call("list_jobs", Json{{"listingId", "a"}, {"limit", "three"}});
  ASSERT_TRUE(answer);
  EXPECT_FALSE(answer->ok);
  const auto text = answer->value.get<std::string>();
  EXPECT_THAT(text, StartsWith("invalid args `limit` for command `list_jobs`: "));
  // The prefix alone would satisfy the check above; the greater length proves that the decoder's
  // own reason follows it.
  EXPECT_GT(text.size(), std::string("invalid args `limit` for command `list_jobs`: ").size());
  EXPECT_EQ(bodies_run_.load(), 0);
}

TEST_F(DispatchTest, ExtraKeysAreIgnoredAndAnOptionalKeyTakesNullAsAbsent) {
  // Neither call yields a note: here the key is absent, below it is null. Both bodies echo null,
  // so the two answers must be equal.
  auto plain = call("list_jobs", Json{{"listingId", "l-1"}, {"limit", 2}});
  auto extra = call("list_jobs", Json{{"listingId", "l-1"}, {"limit", 2}, {"note", nullptr}, {"unused", {1, 2}}});
  ASSERT_TRUE(plain && extra);
  EXPECT_TRUE(plain->ok);
  EXPECT_EQ(plain->value, extra->value);
  EXPECT_TRUE(extra->value["note"].is_null());
}

// A record field given twice is refused at whatever depth the record sits; a
// map or a JSON value inside it keeps the last of a repeated key, as it does
// anywhere; messages read as they do for arguments given as a value.
TEST_F(DispatchTest, ArgumentsSentAsTextRefuseARecordFieldGivenTwiceAtAnyDepth) {
  struct Case {
    std::string text;
    bool ok;
    Json answer;  // the value, or the message
    // Given as a JSON value instead (where a repeated key keeps its last), the
    // arguments read alike.
    bool as_value_too;
  };
  // The two duplicate refusals can't be repeated as values: once parsed, {"id":"b","id":"c"} is
  // just {"id":"c"} and would be accepted. Repeats of "other" and "unused" pass even as text,
  // since no field or argument has those names.
  const Case cases[] = {
      {R"({"picks":[{"id":"a"},{"id":"b","id":"c"}]})", false,
       "invalid args `picks` for command `take_picks`: duplicate field `id`", false},
      {R"({"picks":[{"id":"a"}],"picks":[{"id":"b"}]})", false,
       "invalid args `picks` for command `take_picks`: duplicate field `picks`", false},
      {R"({"picks":[{"id":"a","labels":{"k":"1","k":"2"},"extra":{"x":1,"x":2},"other":1,"other":2}]})", true,
       Json::array({Json{{"id", "a"}, {"labels", {{"k", "2"}}}, {"extra", {{"x", 2}}}}}), true},
      {R"({"unused":1,"unused":2,"picks":[]})", true, Json::array(), true},
      {R"({"picks":[{"id":5}]})", false,
       "invalid args `picks` for command `take_picks`: invalid type: integer `5`, expected a string", true},
      {R"({"picks":[{"extra":1}]})", false, "invalid args `picks` for command `take_picks`: missing field `id`",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto answer = call_text("take_picks", c.text);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->ok, c.ok);
    EXPECT_EQ(answer->value, c.answer);
    if (c.as_value_too) {
      // Json::parse keeps the last of a repeated key, so "labels" and "extra" arrive already
      // reduced to the values that the text path must also produce.
      auto as_value = call("take_picks", Json::parse(c.text));
      ASSERT_TRUE(as_value);
      EXPECT_EQ(as_value->value, c.answer);
    }
  }
}

TEST_F(DispatchTest, AFailingBodyIsRejectedWithItsMessageAsAJsonString) {
  auto answer = call("fails", Json::object());
  ASSERT_TRUE(answer);
  EXPECT_FALSE(answer->ok);
  EXPECT_EQ(answer->value, Json("Listing not found."));
}

// Nothing in the fixture registers a state with app_, so ctx.state() has none to return and its
// error becomes the answer.
TEST_F(DispatchTest, ACommandThatNeedsTheStateFailsCleanlyBeforeItIsRegistered) {
  auto answer = call("needs_state", Json::object());
  ASSERT_TRUE(answer);
  EXPECT_FALSE(answer->ok);
  EXPECT_THAT(answer->value.get<std::string>(), StartsWith("state not managed for field `state`"));
}

TEST(Dispatch, TwoCallsOfOneCommandRunAtTheSameTime) {
  // Each body waits until both have started: this only finishes when the two
  // calls really run side by side.
  std::barrier both(2);
  services::CommandTable table;
  // Were a body run on the calling thread, the first dispatch below would never return, because
  // the barrier opens only at the second arrival.
  table.add("wait_for_peer", [&both](services::CommandContext&) -> Result<Json> {
    both.arrive_and_wait();
    return Json("done");
  });
  testing::RecordingAppHandle app;
  std::promise<Answer> first, second;
  ASSERT_TRUE(app::dispatch_command(table, app, "wait_for_peer", Json::object(),
                                    [&](bool ok, Json v) { first.set_value({ok, v}); }));
  ASSERT_TRUE(app::dispatch_command(table, app, "wait_for_peer", Json::object(),
                                    [&](bool ok, Json v) { second.set_value({ok, v}); }));
  // Taking the future after dispatch loses nothing: a promise that is already fulfilled keeps its
  // value for a future obtained later.
  auto f1 = first.get_future();
  auto f2 = second.get_future();
  ASSERT_EQ(f1.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  ASSERT_EQ(f2.wait_for(std::chrono::seconds(20)), std::future_status::ready);
  EXPECT_EQ(f1.get().value, Json("done"));
  EXPECT_EQ(f2.get().value, Json("done"));
}

TEST(Dispatch, AnAnswerWrittenAsTextReachesTheResponderUntouched) {
  // Spaces a writer of ours would never leave: only a pass-through keeps them.
  const std::string text = R"([ {"b":1, "a":"é\u00e9"}, 1e+15 ])";
  services::CommandTable table;
  table.add("as_text", [&](services::CommandContext&) -> Result<services::CommandAnswer> {
    return services::RawJsonText{text};
  });
  table.add("as_value", [](services::CommandContext&) -> Result<Json> { return Json{{"b", 1}}; });
  table.add("text_fails", [](services::CommandContext&) -> Result<services::CommandAnswer> {
    return fail("Listing not found.");
  });
  testing::RecordingAppHandle app;
  // The result is returned straight after run_command, so this relies on the responder having been
  // called by then; had it not been, the optional would be empty and the assertions on it would
  // fail.
  auto run = [&](std::string_view name) {
    std::optional<std::pair<bool, app::CommandAnswer>> out;
    app::run_command(table, app, name, Json::object(), [&](bool ok, app::CommandAnswer a) {
      out.emplace(ok, std::move(a));
    });
    return out;
  };

  auto as_text = run("as_text");
  ASSERT_TRUE(as_text && as_text->first);
  // An answer shows which kind it is by which pointer is set: raw_text() here, while the as_value
  // answer below has a null raw_text() and a non-null value().
  ASSERT_NE(as_text->second.raw_text(), nullptr);
  EXPECT_EQ(*as_text->second.raw_text(), text);

  auto as_value = run("as_value");
  ASSERT_TRUE(as_value && as_value->first);
  EXPECT_EQ(as_value->second.raw_text(), nullptr);
  ASSERT_NE(as_value->second.value(), nullptr);
  EXPECT_EQ(*as_value->second.value(), (Json{{"b", 1}}));

  auto failed = run("text_fails");
  ASSERT_TRUE(failed);
  EXPECT_FALSE(failed->first);
  // A body that would have answered with text still fails with an ordinary JSON string, as a body
  // returning Json does.
  EXPECT_EQ(Json(failed->second), Json("Listing not found."));

  // A responder that takes a value gets the text read back.
  std::optional<Json> read_back;
  app::run_command(table, app, "as_text", Json::object(), [&](bool, Json v) { read_back = std::move(v); });
  ASSERT_TRUE(read_back);
  EXPECT_EQ(*read_back, Json::parse(text));
}

TEST(TempAppDispatch, TheProgramsTableAnswersAnUnknownNameWithTheNotFoundText) {
  testing::TempApp app;
  auto answer = app.invoke("no_such_command", Json::object());
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error(), "Command no_such_command not found");
}

}  // namespace
}  // namespace kerbonix
