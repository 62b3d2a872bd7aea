// The program killed (SIGKILL) at random moments of its writes, through both
// `invoke` and `serve`, and started again: the databases stay sound, what it
// answered as done is there, a save is never half written, search still finds
// every listing and the program starts and answers. A publish left in
// progress waits for its resume and then ends published with the item eBay
// listed, one per listing; a killed import's job is closed by the next start,
// which also removes the files it wrote without their rows.
//
// KERBONIX_DURABILITY_TRIALS sets the number of kills (scripts/ runs many),
// KERBONIX_DURABILITY_SEED replays a run; the seed is printed.

#include <chrono>
#include <iostream>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "durability/durability_fixture.hpp"
#include "ebay/publishing/publish_execution.hpp"
#include "support/spin_wait.hpp"

namespace kerbonix::testing {
namespace crash_safety_test_detail {

using namespace durability_detail;
using namespace std::chrono_literals;

enum class Write { import, save, auto_fill, discogs, publish };
constexpr Write kWrites[] = {Write::import, Write::save, Write::auto_fill, Write::discogs, Write::publish};

const char* name_of(Write w) {
  switch (w) {
    case Write::import: return "import";
    case Write::save: return "save";
    case Write::auto_fill: return "auto fill apply";
    case Write::discogs: return "discogs apply";
    case Write::publish: return "publish";
  }
  return "?";
}

// One killed write and what must hold for it from then on.
struct Trial {
  Write write;
  bool serve;
  std::string listing_id;
  std::string token;
  std::string item_id;  // publish: the item id eBay answers with
  bool acknowledged = false;
};

class CrashSafety : public DurabilityFixture {
 protected:
  CrashSafety() : DurabilityFixture("kerbonix-crash") {}

  // The listing a trial writes, fresh from its seed, and the command that writes it.
  std::pair<std::string, Json> begin(Trial& t, int n) {
    t.token = token(n);
    switch (t.write) {
      case Write::import: {
        t.listing_id = clone(plain_seed_, n, "import " + t.token, t.token);
        return {"import_photos_to_listing", Json{{"listingId", t.listing_id}, {"paths", import_files_}}};
      }
      case Write::save: {
        t.listing_id = clone(plain_seed_, n, "save " + t.token + " g0", t.token + " g0");
        exec("UPDATE listings SET price = 0 WHERE id = '" + t.listing_id + "'");
        Json form = listings::testing::save_form_of(stored_listing(t.listing_id));
        form["title"] = "save " + t.token + " g1";
        form["description"] = t.token + " g1";
        form["price"] = 1.0;
        return {"save_listing", form};
      }
      case Write::auto_fill:
        t.listing_id = clone(fill_seed_, n, "", t.token);
        return {"apply_auto_fill_values", Json{{"listingId", t.listing_id}}};
      case Write::discogs:
        t.listing_id = clone(plain_seed_, n, "record " + t.token, t.token);
        return {"discogs_apply_match",
                Json{{"listingId", t.listing_id}, {"matchInput", {{"id", 2344}, {"kind", "Release"}}},
                     {"useOrigin", "manual"}}};
      case Write::publish: {
        t.listing_id = clone(publish_seed_, n, "Brass lamp " + t.token, "A brass desk lamp. " + t.token);
        t.item_id = std::to_string(110000 + n);
        // A listing an earlier kill left staged goes out with the next publish,
        // in one AddItems call the fake eBay has no answer for: it goes back
        // to draft first, as canceling it would leave it.
        exec("UPDATE listings SET status = 'draft' WHERE status = 'publish_staged'");
        // eBay takes a moment, so kills land while the worker waits too.
        ebay_.script_trading("AddFixedPriceItem",
                             {{FakeEbay::added_item_answer("AddFixedPriceItem", t.item_id), 150ms}});
        return {"publish_listing_now", Json{{"id", t.listing_id}}};
      }
    }
    return {};
  }

  std::string where(const Trial& t) const { return " WHERE listing_id = '" + t.listing_id + "'"; }
  std::string column(const Trial& t, const std::string& name) {
    return text("SELECT " + name + " FROM listings WHERE id = '" + t.listing_id + "'");
  }

  // What must hold for a trial's listing now, whether or not it was killed.
  void expect_trial_holds(const Trial& t, const std::string& context) {
    SCOPED_TRACE(context + ": " + name_of(t.write) + (t.serve ? " in serve" : " in invoke") + " of " + t.listing_id +
                 (t.acknowledged ? " (acknowledged)" : " (killed)"));
    ASSERT_EQ(text("SELECT count(*) FROM listings WHERE id = '" + t.listing_id + "'"), "1");
    switch (t.write) {
      case Write::import: {
        const std::string photos = text("SELECT count(*) FROM photos" + where(t));
        if (t.acknowledged) {
          EXPECT_EQ(photos, "3");
        }
        // No photo row names a file that is not there.
        for (const std::string& file : lines(db_path(), "SELECT file_path FROM photos" + where(t))) {
          EXPECT_TRUE(fs::exists(file)) << file;
        }
        // And the start after a kill left no file that no row names: what
        // the import had written before its row went.
        EXPECT_EQ(unnamed_store_files(), std::vector<std::string>{});
        break;
      }
      case Write::save: {
        const std::string title = column(t, "title");
        const std::string description = column(t, "description");
        const std::string price = column(t, "price");
        const bool old_values = title == "save " + t.token + " g0" && description == t.token + " g0" &&
                                std::stod(price) == 0.0;
        const bool new_values = title == "save " + t.token + " g1" && description == t.token + " g1" &&
                                std::stod(price) == 1.0;
        EXPECT_TRUE(old_values || new_values) << title << " | " << description << " | " << price;
        if (t.acknowledged) {
          EXPECT_TRUE(new_values);
        }
        break;
      }
      case Write::auto_fill: {
        // The title and the decision that explains it are written together.
        const bool filled = column(t, "title") == "Blue Train";
        const std::string decisions = text("SELECT count(*) FROM field_decisions" + where(t) + " AND field_path = 'title'");
        EXPECT_EQ(decisions, filled ? "1" : "0") << column(t, "title");
        if (t.acknowledged) {
          EXPECT_TRUE(filled);
        }
        break;
      }
      case Write::discogs: {
        const bool columns = column(t, "discogs_raw_json") != "<null>";
        const std::string result =
            text("SELECT count(*) FROM listing_source_results" + where(t) + " AND source_id = 'discogs'");
        EXPECT_EQ(result, columns ? "1" : "0");
        if (t.acknowledged) {
          EXPECT_TRUE(columns);
          EXPECT_EQ(Json::parse(column(t, "discogs_raw_json"), nullptr, false)["release"]["id"], 2344);
        }
        break;
      }
      case Write::publish: {
        const std::string state = column(t, "status") + "|" + column(t, "ebay_item_id");
        if (t.acknowledged && !t.serve) {
          // invoke stays until the worker stored the outcome.
          EXPECT_EQ(state, "published|" + t.item_id);
          EXPECT_EQ(text("SELECT status || '|' || stage FROM jobs WHERE job_type = 'publish' AND entity_id = '" +
                         t.listing_id + "'"),
                    "done|done")
              << text("SELECT error FROM jobs WHERE job_type = 'publish' AND entity_id = '" + t.listing_id + "'");
        } else if (t.acknowledged) {
          // serve answers once the publish is taken up.
          EXPECT_NE(text("SELECT count(*) FROM jobs WHERE job_type = 'publish' AND entity_id = '" + t.listing_id + "'"),
                    "0");
        }
        // Published means with its item id, and never with another one; eBay
        // never holds two items of one listing.
        const std::vector<std::string> on_ebay = items_on_ebay(t.listing_id);
        EXPECT_LE(on_ebay.size(), 1u);
        if (column(t, "status") == "published") {
          EXPECT_EQ(column(t, "ebay_item_id"), t.item_id);
          EXPECT_EQ(on_ebay, std::vector<std::string>{t.item_id});
        }
        break;
      }
    }
  }

  // The files in the photo store that no photo row names (a crop backup by
  // the file it backs up).
  std::vector<std::string> unnamed_store_files() {
    std::set<std::string> named;
    for (const std::string& file : lines(db_path(), "SELECT file_path FROM photos")) {
      named.insert(fs::path(file).filename().string());
    }
    std::vector<std::string> unnamed;
    std::error_code ec;
    for (fs::directory_iterator it(data_dir() / "projects" / "default" / "photos", ec), end; !ec && it != end;
         it.increment(ec)) {
      std::string name = it->path().filename().string();
      if (name.ends_with(".crop.bak")) name.resize(name.size() - std::string_view(".crop.bak").size());
      if (!named.contains(name)) unnamed.push_back(it->path().filename().string());
    }
    return unnamed;
  }

  // The items eBay listed under the listing's UUID.
  std::vector<std::string> items_on_ebay(const std::string& listing_id) {
    std::vector<std::string> out;
    const std::string uuid = ebay::publishing::listing_item_uuid(listing_id);
    for (const auto& item : ebay_.listed_items()) {
      if (item.uuid == uuid) out.push_back(item.item_id);
    }
    return out;
  }

  // A publish a kill left staged or in flight, taken up by the resume: it ends
  // published with the item eBay listed first, and eBay holds that one item.
  void expect_resume_publishes(const Trial& t, const std::string& context) {
    const std::string status = column(t, "status");
    if (status != "publish_staged" && status != "publishing") return;
    const Outcome resumed = run({"invoke", "resume_publish_worker", "{}"});
    EXPECT_EQ(resumed.status, 0) << context << ": " << resumed.err;
    EXPECT_EQ(column(t, "status") + "|" + column(t, "ebay_item_id"), "published|" + t.item_id)
        << context << ": " << column(t, "ebay_errors_json");
    EXPECT_EQ(items_on_ebay(t.listing_id), std::vector<std::string>{t.item_id}) << context;
  }

  // What a user finds of a killed trial's work: its jobs and the listing's state.
  std::string left_behind(const Trial& t) {
    std::string jobs;
    // An import still running that has taken in every photo is marked: the
    // next start closes it "done", not "error".
    for (const auto& j : lines(db_path(), "SELECT job_type || ':' || status || '/' || stage || CASE WHEN job_type = "
                                          "'photo_import' AND status = 'running' AND progress = 100 THEN "
                                          "' (every photo in)' ELSE '' END FROM jobs WHERE "
                                          "entity_id = '" + t.listing_id + "' ORDER BY created_at")) {
      jobs += (jobs.empty() ? "" : ",") + j;
    }
    return fmt::format("listing {} jobs [{}]", column(t, "status"), jobs);
  }
};

TEST_F(CrashSafety, KilledWritesLeaveSoundDataThatKeepsWhatWasAnswered) {
  const std::uint64_t seed = seed_from_env("KERBONIX_DURABILITY_SEED");
  const int trials = count_from_env("KERBONIX_DURABILITY_TRIALS", 10);
  std::cout << "crash safety: seed " << seed << ", " << trials << " trials" << std::endl;
  RecordProperty("seed", std::to_string(seed));
  std::mt19937_64 random(seed);
  prepare();
  if (HasFatalFailure()) return;

  // How long each write takes unkilled, start-up included; kills fall in
  // [0, 1.2 x that], so some land in start-up, most inside the write, some after.
  std::map<std::pair<Write, bool>, std::chrono::milliseconds> took;
  std::map<std::string, int> outcomes;
  std::vector<Trial> done;
  for (int n = 0; n < trials; ++n) {
    Trial t{kWrites[n % 5], (n / 5) % 2 == 1};
    auto [command, args] = begin(t, n + 1);
    // One serve trial in four is killed counting from the program's start, so
    // its start-up is hit too; the others count from the command going out.
    const bool from_start = t.serve && n % 40 >= 35;
    const auto typical = from_start ? 1500ms : took.try_emplace({t.write, t.serve}, 1000ms).first->second;
    const auto delay = std::chrono::microseconds(
        std::uniform_int_distribution<std::int64_t>(0, typical.count() * 1200)(random));
    const Killed k =
        t.serve ? serve_killed_after(command, args, delay, from_start) : invoke_killed_after(command, args, delay);
    t.acknowledged = k.acknowledged;
    // A write that answered sets the window; one still running at a kill
    // late in the window widens it, so the window follows a slower machine.
    if (!from_start) {
      auto& window = took[{t.write, t.serve}];
      if (k.acknowledged) {
        window = std::max(100ms, k.took);
      } else if (delay * 10 >= std::chrono::duration_cast<std::chrono::microseconds>(window) * 8) {
        window = std::chrono::duration_cast<std::chrono::milliseconds>(delay * 5 / 4);
      }
    }
    const std::string context =
        fmt::format("trial {} ({} in {}, killed {} us after {})", n, name_of(t.write), t.serve ? "serve" : "invoke",
                    delay.count(), t.serve && !from_start ? "the command went out" : "the start");
    // A write that ended on its own must have succeeded.
    EXPECT_TRUE(k.acknowledged || k.killed) << context << " failed:\n" << k.answer << k.error;
    const std::string as_killed = left_behind(t);
    std::string seen = k.acknowledged ? "answered"
                       : k.sent      ? "killed: " + as_killed
                                     : "killed in start-up: " + as_killed;
    std::cout << context << ": " << seen << std::endl;
    outcomes[std::string(name_of(t.write)) + (t.serve ? " serve " : " invoke ") + seen]++;
    EXPECT_EQ(k.error.find("runtime error"), std::string::npos) << context << "\n" << k.error;
    EXPECT_EQ(k.error.find("ERROR: AddressSanitizer"), std::string::npos) << context << "\n" << k.error;
    done.push_back(t);

    expect_data_folder_sound(context);
    if (!k.acknowledged) {
      // Publishing left in progress waits for its resume (the next start is
      // an `invoke`); that start closes an import's job "done" when every
      // photo was in, "error" when it stopped before its end.
      const std::string after = left_behind(t);
      const std::string at_end = std::regex_replace(
          as_killed, std::regex(R"(photo_import:running/[^ ,\]]* \(every photo in\))"), "photo_import:done/done");
      EXPECT_EQ(after, std::regex_replace(at_end, std::regex("photo_import:running/"), "photo_import:error/"))
          << context;
      std::cout << "  after the next start: " << after << std::endl;
      outcomes[std::string(name_of(t.write)) + (t.serve ? " serve " : " invoke ") + "after the next start: " + after]++;
    }
    // serve answers before its worker is done, so an answered publish may be
    // in flight too.
    if (t.write == Write::publish) expect_resume_publishes(t, context);
    // The next start keeps every earlier trial's writes as they were; the
    // earlier ones are read again every tenth trial and at the end, which
    // keeps a long run's checks from growing with the square of its trials.
    if (n % 10 == 9 || n + 1 == trials) {
      for (const Trial& earlier : done) expect_trial_holds(earlier, context);
    } else {
      expect_trial_holds(t, context);
    }
    if (HasFailure()) {
      std::cout << "replay with KERBONIX_DURABILITY_SEED=" << seed << std::endl;
      break;
    }
  }
  std::cout << "crash safety outcomes:" << std::endl;
  for (const auto& [what, count] : outcomes) std::cout << "  " << count << " x " << what << std::endl;
}

// A kill while eBay has listed the item but holds its answer: the listing
// stays "publishing" with its job running, publishing again or canceling is
// refused with the program's sentence, and resuming the worker verifies the
// item again under the same UUID. eBay refuses that as a repeat (488) naming
// the item it listed, which the listing then holds: one item on eBay.
TEST_F(CrashSafety, APublishKilledWhileEbayAnswersEndsPublishedWithTheFirstItemOnResume) {
  prepare();
  if (HasFatalFailure()) return;
  Trial t{Write::publish, false};
  auto [command, args] = begin(t, 1);
  ebay_.script_trading("AddFixedPriceItem",
                       {{FakeEbay::added_item_answer("AddFixedPriceItem", t.item_id), std::chrono::seconds(3)}});
  int out = ::open((root_ / "publish-stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const pid_t pid = start({"invoke", command, args.dump()}, out, "publish-stderr");
  ::close(out);
  ASSERT_TRUE(spin_until([&] { return ebay_.trading_requests("AddFixedPriceItem").size() == 1; }))
      << read_file(root_ / "publish-stderr");
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);

  expect_data_folder_sound("after the kill");
  EXPECT_EQ(column(t, "status"), "publishing");
  const Outcome listed = run({"invoke", "list_jobs", Json{{"status", "in_progress"}}.dump()});
  ASSERT_EQ(listed.status, 0) << listed.err;
  const Json jobs = Json::parse(listed.out, nullptr, false);
  ASSERT_TRUE(jobs.is_array() && jobs.size() == 1) << listed.out;
  EXPECT_EQ(jobs[0]["entity_id"], t.listing_id);
  EXPECT_EQ(jobs[0]["job_type"].get<std::string>() + "|" + jobs[0]["status"].get<std::string>() + "|" +
                jobs[0]["stage"].get<std::string>(),
            "publish|running|publishing");

  struct Refusal {
    const char* command;
    const char* message;
  } refusals[] = {
      {"publish_listing_now", "Publishing is already in progress. Wait for it to finish.\n"},
      {"cancel_publish_listing", "Publishing is already in progress and cannot be canceled.\n"},
  };
  for (const auto& r : refusals) {
    const Outcome refused = run({"invoke", r.command, Json{{"id", t.listing_id}}.dump()});
    EXPECT_EQ(refused.status, 1) << r.command;
    EXPECT_TRUE(refused.err.ends_with(r.message)) << r.command << ": " << refused.err;
  }
  EXPECT_EQ(ebay_.trading_requests("AddFixedPriceItem").size(), 1u);

  const Outcome resumed = run({"invoke", "resume_publish_worker", "{}"});
  ASSERT_EQ(resumed.status, 0) << resumed.err;
  EXPECT_EQ(column(t, "status") + "|" + column(t, "ebay_item_id"), "published|" + t.item_id)
      << column(t, "ebay_errors_json");
  EXPECT_NE(column(t, "ebay_warnings_json").find("eBay had already listed this item (item ID " + t.item_id),
            std::string::npos)
      << column(t, "ebay_warnings_json");
  // The resume's verify under the same UUID is refused as a repeat naming
  // the item: no second add goes out.
  EXPECT_EQ(ebay_.trading_requests("AddFixedPriceItem").size(), 1u);
  const auto sent = ebay_.trading_requests("VerifyAddFixedPriceItem");
  ASSERT_EQ(sent.size(), 2u);
  const std::regex uuid("<UUID>([^<]*)</UUID>");
  std::smatch first, second;
  ASSERT_TRUE(std::regex_search(sent[0].body, first, uuid)) << sent[0].body;
  ASSERT_TRUE(std::regex_search(sent[1].body, second, uuid)) << sent[1].body;
  EXPECT_EQ(first[1].str(), second[1].str());
  EXPECT_EQ(items_on_ebay(t.listing_id), std::vector<std::string>{t.item_id});
  EXPECT_EQ(registry_.register_requests().size(), 1u);
  EXPECT_EQ(text("SELECT status || '|' || stage FROM jobs WHERE job_type = 'publish'"), "done|done");
  EXPECT_EQ(text("SELECT count(*) FROM jobs WHERE status IN ('staged', 'queued', 'running')"), "0");
}

// The same for a batch: killed while eBay holds the AddItems answer, resumed,
// each listing holds the item eBay listed for it first.
TEST_F(CrashSafety, ABatchKilledWhileEbayAnswersEndsPublishedWithTheFirstItemsOnResume) {
  prepare();
  if (HasFatalFailure()) return;
  const std::vector<std::string> ids = {clone(publish_seed_, 1, "Brass lamp tok1", "A brass desk lamp. tok1"),
                                        clone(publish_seed_, 2, "Brass lamp tok2", "A brass desk lamp. tok2")};
  for (const std::string& id : ids) {
    exec("UPDATE listings SET status = 'publish_staged' WHERE id = '" + id + "'");
    exec("INSERT INTO jobs (id, job_type, entity_type, entity_id, status, stage, progress, created_at, updated_at) "
         "VALUES ('job-" + id + "', 'publish', 'listing', '" + id +
         "', 'staged', 'staged', 0, '2026-01-01T00:00:00Z', '2026-01-01T00:00:00Z')");
  }
  ebay_.script_trading("AddItems", {{FakeEbay::add_items_answer({FakeEbay::AddItemsContainer{ids[0], "110101"},
                                                                 FakeEbay::AddItemsContainer{ids[1], "110102"}}),
                                     std::chrono::seconds(3)}});
  int out = ::open((root_ / "publish-stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const pid_t pid = start({"invoke", "resume_publish_worker", "{}"}, out, "publish-stderr");
  ::close(out);
  ASSERT_TRUE(spin_until([&] { return ebay_.trading_requests("AddItems").size() == 1; }))
      << read_file(root_ / "publish-stderr");
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  for (const std::string& id : ids) {
    EXPECT_EQ(text("SELECT status FROM listings WHERE id = '" + id + "'"), "publishing");
  }

  const Outcome resumed = run({"invoke", "resume_publish_worker", "{}"});
  ASSERT_EQ(resumed.status, 0) << resumed.err;
  ASSERT_EQ(ebay_.trading_requests("AddItems").size(), 2u);
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const std::string item = i == 0 ? "110101" : "110102";
    EXPECT_EQ(text("SELECT status || '|' || ebay_item_id FROM listings WHERE id = '" + ids[i] + "'"),
              "published|" + item)
        << text("SELECT ebay_errors_json FROM listings WHERE id = '" + ids[i] + "'");
    EXPECT_EQ(items_on_ebay(ids[i]), std::vector<std::string>{item});
    EXPECT_EQ(text("SELECT status || '|' || stage FROM jobs WHERE job_type = 'publish' AND entity_id = '" + ids[i] + "'"),
              "done|done");
  }
  EXPECT_EQ(registry_.register_requests().size(), 2u);
}

}  // namespace crash_safety_test_detail
}  // namespace kerbonix::testing
