// Many programs on one data folder at once: eight writing (saves of one
// listing, setting writes, imports, diagnostic appends) while eight more start,
// round after round. Every start answers, every write succeeds or says why in
// the program's own words, nothing answered as written goes missing, and the
// data stays sound. In the sanitizer build a wrong lock order ends a program,
// which shows here as a start or write that did not answer.
//
// KERBONIX_STRESS_ROUNDS sets the rounds (scripts/ runs many).

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "durability/durability_fixture.hpp"

namespace kerbonix::testing {
namespace stress_test_detail {

using namespace durability_detail;

// Each round launches sixteen separate processes before waiting for any of them, so writes and
// starts overlap on the same data folder. Once a process has ended, its exit code and captured
// output decide whether its write counts as accepted. Accepted writes become expectations, which
// are compared with the stored data after the whole round has exited. Setting, import and
// diagnostic expectations carry over between rounds, so the later loss of an earlier write shows
// too.
constexpr int kWriters = 8;
constexpr int kStarters = 8;

// A writer's kind is its number modulo 4 in this order: writers 0 and 4 save, 1 and 5 set, 2 and 6
// import, 3 and 7 append. Reordering the values changes who does what.
enum class Write { save, setting, import, diagnostic };

struct Launched {
  pid_t pid = -1;
  std::string name;
  // Empty for a starter, which is how the result loop tells starts from writes.
  std::optional<Write> write;
  int writer = -1;
};

// The last line a program wrote to standard error: its message.
std::string last_line(const std::string& text) {
  // Trailing newlines go first, or the last line would come out empty. Text that is empty to begin
  // with gives an empty message.
  std::string trimmed = text;
  while (!trimmed.empty() && trimmed.back() == '\n') trimmed.pop_back();
  const auto at = trimmed.rfind('\n');
  return at == std::string::npos ? trimmed : trimmed.substr(at + 1);
}

Json diagnostic_entry(std::int64_t seq) {
  return Json{{"schemaVersion", 1}, {"ts", "2026-05-17T10:00:00Z"}, {"seq", seq},     {"sessionId", "durable"},
              {"traceId", "t"},     {"parentTraceId", nullptr},      {"workflow", "w"}, {"listingId", nullptr},
              {"runId", nullptr},   {"sourceKind", nullptr},         {"fieldPath", nullptr}, {"route", nullptr},
              {"appVersion", "1"},  {"scope", "ui"},                 {"event", "stress"}, {"category", "c"},
              {"payload", Json{{"flowId", "f"}, {"phase", "p"}}}};
}

class Stress : public DurabilityFixture {
 protected:
  Stress() : DurabilityFixture("kerbonix-stress") {}

  // The name picks both output files, so it must be unique among programs running at once. The
  // next round can reuse it because every program of a round is waited for first.
  Launched launch(const std::string& name, const std::vector<std::string>& args) {
    int out = ::open((root_ / (name + "-stdout")).c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    Launched l;
    l.name = name;
    l.pid = start(args, out, name + "-stderr");
    ::close(out);
    return l;
  }
};

TEST_F(Stress, WritersAndStartsTogetherAllAnswerAndLoseNothing) {
  const int rounds = count_from_env("KERBONIX_STRESS_ROUNDS", 2);
  std::cout << "stress: " << rounds << " rounds of " << kWriters << " writers and " << kStarters << " starts"
            << std::endl;
  prepare();
  // A failed ASSERT inside prepare() returns only from prepare(), so the test has to stop itself.
  if (HasFatalFailure()) return;

  // One listing every saving writer saves, one listing per importing writer.
  const std::string shared = clone(plain_seed_, 1, "shared start", token(1) + " start");
  std::vector<std::string> import_into(kWriters);
  std::vector<int> imported(kWriters, 0);
  for (int i = 0; i < kWriters; ++i) {
    import_into[i] = clone(plain_seed_, 10 + i, "imports " + token(10 + i), token(10 + i));
  }
  std::vector<std::string> setting_value(kWriters);
  std::vector<std::int64_t> appended;
  int refused = 0;

  for (int round = 0; round < rounds; ++round) {
    const std::string context = "round " + std::to_string(round);
    SCOPED_TRACE(context);
    // Read once before any launch, so both savers of a round start from the same stored listing.
    const Json form = listings::testing::save_form_of(stored_listing(shared));
    std::vector<std::string> saves(kWriters);
    std::vector<Launched> running;
    for (int i = 0; i < kWriters; ++i) {
      const Write write = static_cast<Write>(i % 4);
      const std::string mark = fmt::format("w{}r{}", i, round);
      Json args;
      std::string command;
      switch (write) {
        case Write::save: {
          // Title, description and price of one save carry the same mark.
          command = "save_listing";
          args = form;
          args["title"] = "shared " + mark;
          args["description"] = token(1) + " " + mark;
          // Writer 4 in round 1 sends 4001 with the mark w4r1, so a price from one save beside a
          // title from the other is noticed.
          args["price"] = i * 1000 + round;
          saves[i] = mark;
          break;
        }
        case Write::setting:
          command = "set_setting";
          args = Json{{"key", "stress_writer_" + std::to_string(i)}, {"value", mark}};
          break;
        case Write::import:
          command = "import_photos_to_listing";
          args = Json{{"listingId", import_into[i]}, {"paths", {import_files_[round % import_files_.size()]}}};
          break;
        case Write::diagnostic:
          command = "append_diagnostic_log_events";
          // Each writer has its own band of seq values, distinct while rounds stay below 100000:
          // in round 2 writer 3 sends 400002 and writer 7 sends 800002.
          args = Json{{"sessionId", "durable"},
                      {"events", Json::array({diagnostic_entry(100000 * (i + 1) + round)})}};
          break;
      }
      Launched l = launch("writer-" + std::to_string(i), {"invoke", command, args.dump()});
      l.write = write;
      l.writer = i;
      running.push_back(l);
    }
    for (int i = 0; i < kStarters; ++i) {
      running.push_back(launch("starter-" + std::to_string(i), {"invoke", "list_ui_settings", "{}"}));
    }

    std::vector<std::string> saved_marks;
    for (const Launched& l : running) {
      int status = 0;
      ::waitpid(l.pid, &status, 0);
      const std::string err = read_file(root_ / (l.name + "-stderr"));
      const std::string out = read_file(root_ / (l.name + "-stdout"));
      const bool exited = WIFEXITED(status);
      // A program ended by a signal gets -1, which enters the refused branch below and fails its
      // check for code 1.
      const int code = exited ? WEXITSTATUS(status) : -1;
      // AddressSanitizer exits with 1 by default, the same code as a refusal, so the exit code
      // alone would not tell them apart and the text is searched whatever the code.
      EXPECT_EQ(err.find("AddressSanitizer"), std::string::npos) << l.name << "\n" << err;
      EXPECT_EQ(err.find("runtime error"), std::string::npos) << l.name << "\n" << err;
      if (!l.write) {
        EXPECT_EQ(code, 0) << l.name << " did not start and answer:\n" << err;
        EXPECT_TRUE(out.starts_with("{")) << l.name << ": " << out;
        continue;
      }
      if (code != 0) {
        // A write may be refused, in the program's own words only.
        ++refused;
        const std::string message = last_line(err);
        EXPECT_EQ(code, 1) << l.name << " ended without answering:\n" << err;
        EXPECT_FALSE(reads_as_raw_database_text(message)) << l.name << ": " << message;
        EXPECT_TRUE(message.ends_with(".")) << l.name << " answered no sentence: " << message;
        std::cout << context << ": " << l.name << " refused: " << message << std::endl;
        continue;
      }
      const int i = l.writer;
      switch (*l.write) {
        case Write::save: saved_marks.push_back(saves[i]); break;
        case Write::setting: setting_value[i] = fmt::format("w{}r{}", i, round); break;
        case Write::import: ++imported[i]; break;
        case Write::diagnostic: appended.push_back(100000 * (i + 1) + round); break;
      }
    }

    // What was answered as written is there.
    const std::string title = text("SELECT title FROM listings WHERE id = '" + shared + "'");
    const std::string description = text("SELECT description FROM listings WHERE id = '" + shared + "'");
    const std::string price = text("SELECT price FROM listings WHERE id = '" + shared + "'");
    if (!saved_marks.empty()) {
      // The saves of a round race; the last to write wins, whole.
      bool one_of_them = false;
      for (const std::string& mark : saved_marks) {
        // In w4r1 the r is at index 2, so one character from index 1 gives writer 4 and an
        // expected price of 4001. The price is compared as a number, so 4001 and 4001.0 are equal.
        const int writer = std::stoi(mark.substr(1, mark.find('r') - 1));
        one_of_them = one_of_them || (title == "shared " + mark && description == token(1) + " " + mark &&
                                      std::stod(price) == writer * 1000 + round);
      }
      EXPECT_TRUE(one_of_them) << title << " | " << description << " | " << price;
    }
    for (int i = 0; i < kWriters; ++i) {
      // Empty means this writer has had no write accepted yet. A refused write leaves the older
      // mark here, so the stored value must still be that of the last accepted round.
      if (!setting_value[i].empty()) {
        EXPECT_EQ(text("SELECT value FROM settings WHERE key = 'stress_writer_" + std::to_string(i) + "'"),
                  setting_value[i]);
      }
      if (static_cast<Write>(i % 4) == Write::import) {
        // The exact count works both ways: an accepted import must have added one photo, a refused
        // one none.
        EXPECT_EQ(text("SELECT count(*) FROM photos WHERE listing_id = '" + import_into[i] + "'"),
                  std::to_string(imported[i]))
            << "writer " << i;
      }
    }
    const auto stored_seqs = lines(diagnostics_path(), "SELECT seq FROM diagnostic_log_events WHERE event = 'stress'");
    for (std::int64_t seq : appended) {
      EXPECT_NE(std::find(stored_seqs.begin(), stored_seqs.end(), std::to_string(seq)), stored_seqs.end())
          << "diagnostic event " << seq << " was answered as stored";
    }
    expect_data_folder_sound(context);
    // Expectations build on earlier rounds, so one loss would be reported again in each round that
    // followed.
    if (HasFailure()) break;
  }
  std::cout << "stress: " << refused << " writes refused with a message" << std::endl;
}

}  // namespace stress_test_detail
}  // namespace kerbonix::testing
