// Templates and jobs through `kerbonix invoke`, as a script would use them.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "db/sqlite.hpp"
#include "faces/program_fixture.hpp"
#include "platform/paths.hpp"

namespace kerbonix {
namespace {

namespace fs = std::filesystem;

// Checks two round trips through the program with a new process for each command, so whatever a
// later command sees has to come from the data folder or an exported file. One test fills a
// template, exports it, imports the file and compares the two templates; the other writes job rows
// beside a running serve process, then lists, filters and cancels them. Both go through a helper
// that expects success and hands back the parsed answer.
class InvokeTest : public kerbonix::testing::ProgramFixture {
 protected:
  InvokeTest() : ProgramFixture("kerbonix-invoke") {}

  // Runs `kerbonix invoke <command> <args>` on the test's own data folder and
  // answers what it printed; a failed call fails the test.
  Json invoke(const std::string& command, const Json& args) {
    const Outcome outcome = run({"invoke", command, args.dump()});
    // EXPECT rather than ASSERT, since a fatal assertion cannot be used in a function that returns
    // a value. After a failure the test goes on, and output that is not JSON becomes a discarded
    // value, not an exception.
    EXPECT_EQ(outcome.status, 0) << command << " " << args.dump() << ": " << outcome.err;
    return Json::parse(outcome.out, nullptr, /*allow_exceptions=*/false);
  }

};

TEST_F(InvokeTest, ATemplateExportedToAFileImportsBackEqual) {
  const Json created = invoke("create_template", Json{{"name", "Vinyl"}});
  const std::string id = created["id"];
  // Creation took only a name; this gives the template content in many members, so that one lost
  // on the way through the file shows in the comparison.
  invoke("update_template", Json{{"id", id},
                                 {"name", "Vinyl"},
                                 {"marketplace", "ebay"},
                                 {"fieldsJson", R"([{"key":"artist","label":"Artist","type":"text"}])"},
                                 {"defaultSettingsJson", R"({"price":"12.50"})"},
                                 {"descriptionTemplateHtml", "<p>{{title}}</p>"},
                                 {"aiSchemaJson", R"({"item_specifics":{"artist":"string"},"title":"string"})"},
                                 {"servicesJson", R"(["discogs"])"},
                                 {"fieldSourcesJson", R"({"description":"kerboai"})"},
                                 {"tagsJson", R"(["music"])"},
                                 {"collection", "Shelf"},
                                 {"isArchived", 0},
                                 {"isFavorite", 1}});
  const fs::path file = root_ / "vinyl.kerbonix-template.json";
  EXPECT_TRUE(invoke("export_template", Json{{"id", id}, {"path", file.string()}}).is_null());
  const Json document = Json::parse(read_file(file));
  EXPECT_EQ(document["format"], "kerbonix-template@1");

  const Json imported = invoke("import_template", Json{{"path", file.string()}});
  const std::string copy_id = imported["id"];
  EXPECT_NE(copy_id, id);

  Json original = invoke("get_template", Json{{"id", id}});
  Json copy = invoke("get_template", Json{{"id", copy_id}});
  // No call here passes a prompt, so this is text the program supplied itself; naming it keeps the
  // comparison below from passing on two empty prompts.
  EXPECT_EQ(copy["ai_prompt"], "Extract listing details.");
  // These members belong to the single template and may differ between original and copy. The rest
  // is compared as whole objects, so a member added later is covered without a change here.
  for (const char* own : {"id", "created_at", "updated_at", "last_used_at"}) {
    original.erase(own);
    copy.erase(own);
  }
  EXPECT_EQ(copy, original);
}

TEST_F(InvokeTest, JobsAreListedFilteredAndCanceled) {
  EXPECT_EQ(invoke("list_jobs", Json::object()), Json::array());
  // The active jobs are a running window's: with none, each start would close
  // them as left behind by a process that ended.
  std::string address;
  const pid_t window = start_reading_first_line({"serve", "--port", "0"}, address, "serve-stderr");
  ASSERT_FALSE(address.empty()) << read_file(root_ / "serve-stderr");
  struct Stop {
    std::function<void()> stop;
    // Ends the serve process also when one of the ASSERTs below leaves the test early.
    ~Stop() { stop(); }
  } stop_window{[this, window] { stop(window); }};
  {
    // The inner block closes the test's own pool and connection before the next command opens the
    // same database.
    auto pool = db::Pool::open(db_path(), db::OpenOptions{}, db::PoolOptions{});
    ASSERT_TRUE(pool) << pool.error().message;
    auto conn = (*pool)->acquire();
    ASSERT_TRUE(conn);
    // The creation times are equal and the update times fall from second 03 to 01, so the expected
    // order run, done, lib is the latest update first.
    auto filled = (*conn)->exec(R"sql(
      INSERT INTO jobs (id, job_type, entity_type, entity_id, status, stage, progress, created_at, updated_at)
      VALUES ('run', 'kerboai', 'listing', 'L1', 'running', 'analyzing', 30,
              '2026-01-01T00:00:00+00:00', '2026-01-01T00:00:03+00:00'),
             ('done', 'publish', 'listing', 'L1', 'done', 'done', 100,
              '2026-01-01T00:00:00+00:00', '2026-01-01T00:00:02+00:00'),
             ('lib', 'photo_import', 'photos', 'unassigned', 'queued', 'importing_photos', 0,
              '2026-01-01T00:00:00+00:00', '2026-01-01T00:00:01+00:00');)sql");
    ASSERT_TRUE(filled) << filled.error().message;
  }
  auto ids = [](const Json& jobs) {
    std::vector<std::string> out;
    for (const Json& job : jobs) out.push_back(job["id"]);
    return out;
  };
  using Ids = std::vector<std::string>;
  EXPECT_EQ(ids(invoke("list_jobs", Json::object())), (Ids{"run", "done", "lib"}));
  // No row stores in_progress as its status: the filter stands for the running and the queued job
  // together and leaves out the done one.
  EXPECT_EQ(ids(invoke("list_jobs", Json{{"status", "in_progress"}})), (Ids{"run", "lib"}));
  // A limit of 0 means neither nothing nor no limit: one job is answered, the first in order.
  EXPECT_EQ(ids(invoke("list_jobs", Json{{"limit", 0}})), (Ids{"run"}));
  // Matches on entity_id, so lib, which belongs to unassigned, is left out while the finished job
  // stays in.
  EXPECT_EQ(ids(invoke("list_jobs_for_listing", Json{{"listingId", "L1"}})), (Ids{"run", "done"}));

  EXPECT_TRUE(invoke("cancel_job", Json{{"jobId", "run"}}).is_null());
  const Json canceled = invoke("list_jobs", Json{{"status", "canceled"}});
  // Fatal because the lines below index the first element, which an empty answer would not have.
  ASSERT_EQ(ids(canceled), (Ids{"run"}));
  EXPECT_EQ(canceled[0]["stage"], "canceled");
  EXPECT_EQ(canceled[0]["error"], "Canceled by user");
  // The inserted row named no finishing time, so the cancel itself must have set one.
  EXPECT_FALSE(canceled[0]["finished_at"].is_null());
  // The canceled job has left the active set, and the queued one beside it is untouched.
  EXPECT_EQ(ids(invoke("list_jobs", Json{{"status", "in_progress"}})), (Ids{"lib"}));
}

}  // namespace
}  // namespace kerbonix
