/*
 * Covers what a user is told when start-up fails. The first two tests compare the formatter's
 * text, character for character, with a fixed opening followed by the details. The fixture's tests
 * then run the setup hook on a recording shell over a fresh temporary folder: a failure must leave
 * one dialog and no state, a success a state and no dialog. The two halves meet in the formatter,
 * since the dialog's text must equal its output for the very error the hook returned.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

#include "app/setup_hook.hpp"
#include "app/startup_failure.hpp"
#include "test_shell.hpp"

namespace kerbonix::app {
namespace {

namespace fs = std::filesystem;

// A literal copy, so a change of wording in the app fails the message tests until this changes
// too. It ends with a blank line, so the "Details: " appended to it opens the third paragraph.
constexpr const char* kParagraphs =
    "Kerbonix couldn't open your saved data, so it can't start.\n\n"
    "This can happen when the data was made by an older version. Please contact support and include the details "
    "below.\n\n";

TEST(StartupFailureMessage, ThreeParagraphsEndingWithTheErrorItself) {
  struct Case {
    std::string error;
  } cases[] = {{"database disk image is malformed"}, {""}, {"line one\nline two"}, {"  padded  "}};
  for (const auto& c : cases) {
    // The error goes in unaltered: an empty one leaves "Details: " with its trailing space, and
    // padding and line breaks survive.
    EXPECT_EQ(format_startup_failure_message(Error::internal(c.error)), std::string(kParagraphs) + "Details: " + c.error);
  }
  EXPECT_EQ(kStartupFailureTitle, "Kerbonix can't start");
}

// The details name the cause where the error's kind or SQLite code tells it,
// and keep the error itself after the sentence. The words alone tell nothing.
TEST(StartupFailureMessage, DetailsNameTheCauseBeforeTheError) {
  // SQLite's extended codes hold the primary code in their low byte, so 1032 (4 * 256 + 8) must
  // read like 8, and 517 (2 * 256 + 5) like 5. The last case puts code 13 under the remote kind
  // and expects no cause, so a code counts only together with a suitable kind.
  struct Case {
    Error error;
    std::string cause;  // empty: the details are the error alone
  } cases[] = {
      {Error(ErrorKind::newer_data, "migration 10 was previously applied but is missing in the resolved migrations"),
       "The data was saved by a newer version of Kerbonix."},
      {Error(ErrorKind::internal, "error returned from database: (code: 26) file is not a database", 26),
       "A data file is not a database."},
      {Error(ErrorKind::internal, "error returned from database: (code: 11) database disk image is malformed", 11),
       "A data file is damaged."},
      {Error(ErrorKind::internal,
             "while executing migration 3: error returned from database: (code: 8) attempt to write a readonly "
             "database",
             8),
       "A data file is read-only."},
      {Error(ErrorKind::internal, "error returned from database: (code: 1032) attempt to write a readonly database",
             1032),
       "A data file is read-only."},
      {Error(ErrorKind::internal, "error returned from database: (code: 14) unable to open database file", 14),
       "A data file can't be opened: it or its folder may be read-only."},
      {Error(ErrorKind::internal, "error returned from database: (code: 13) database or disk is full", 13),
       "The disk is full."},
      {Error(ErrorKind::busy, "error returned from database: (code: 5) database is locked", 5),
       "The data is locked by another program."},
      {Error(ErrorKind::busy, "error returned from database: (code: 517) database is locked", 517),
       "The data is locked by another program."},
      {Error(ErrorKind::busy, "database table is locked", 6), "The data is locked by another program."},
      {Error(ErrorKind::internal, "error returned from database: (code: 1) no such table: listings", 1), ""},
      {Error::internal("migration 4 was previously applied but has been modified"), ""},
      {Error::internal("default_settings.json not found in app resources"), ""},
      // Words that name a cause, without the kind or code behind them.
      {Error::internal("error returned from database: (code: 5) database is locked"), ""},
      {Error::internal("migration 10 was previously applied but is missing in the resolved migrations"), ""},
      {Error(ErrorKind::remote, "Service Unavailable", 13), ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error.message);
    // Without a cause the separating space goes too, leaving the error directly after "Details: ".
    EXPECT_EQ(format_startup_failure_message(c.error),
              std::string(kParagraphs) + "Details: " + (c.cause.empty() ? "" : c.cause + " ") + c.error.message);
  }
}

class SetupHookTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X's in place, so the template must be a writable string.
    std::string templ = (fs::temp_directory_path() / "kerbonix-hook-XXXXXX").string();
    ASSERT_NE(::mkdtemp(templ.data()), nullptr);
    root_ = templ;
  }
  void TearDown() override { fs::remove_all(root_); }
  fs::path root_;
};

TEST_F(SetupHookTest, AFailedStartShowsTheDialogOnceAndReturnsTheErrorAlone) {
  // A file where the data folder should be: no start-up can get past that.
  fs::path blocked = root_ / "data";
  // The unnamed stream closes at the end of this statement, so the file is complete before the
  // hook runs.
  std::ofstream(blocked) << "not a folder";
  testing::TestShell shell(blocked);

  auto started = run_setup_hook(shell);
  ASSERT_FALSE(started);
  EXPECT_FALSE(started.error().message.empty());
  auto dialogs = shell.dialogs();
  // An assertion that stops the test, because the lines below index the first dialog.
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0].kind, platform::MessageKind::Error);
  EXPECT_EQ(dialogs[0].title, "Kerbonix can't start");
  EXPECT_EQ(dialogs[0].message, format_startup_failure_message(started.error()));
  EXPECT_EQ(shell.state(), nullptr);
}

TEST_F(SetupHookTest, ASuccessfulStartRegistersTheStateWithoutADialog) {
  // The folder doesn't exist yet, so this is also a first start.
  testing::TestShell shell(root_ / "data");
  auto started = run_setup_hook(shell);
  ASSERT_TRUE(started) << started.error();
  EXPECT_NE(shell.state(), nullptr);
  EXPECT_TRUE(shell.dialogs().empty());
}

}  // namespace
}  // namespace kerbonix::app
