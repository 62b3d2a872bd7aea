// The restart that follows an install starts the installed program by path.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "platform/shell.hpp"
#include "support/temp_app.hpp"

namespace kerbonix {
namespace restart_test_detail {

// The shell of the faces without a window, with events going nowhere.
class QuietShell : public platform::HeadlessShell {
 public:
  using HeadlessShell::HeadlessShell;
  Result<void> emit(std::string_view, const Json&) override { return {}; }
};

}  // namespace restart_test_detail

TEST(RestartTarget, StartsTheNamedProgramWithTheSameArguments) {
  EXPECT_EQ(platform::restart_executable(), "/proc/self/exe") << "the running file until an update names another";
  const kerbonix::testing::TempDir dir;
  const auto program = dir.path() / "install" / "kerbonix";
  const auto seen = dir.path() / "arguments.txt";
  std::filesystem::create_directories(program.parent_path());
  std::ofstream(program) << "#!/bin/sh\nprintf '%s\\n' \"$0\" \"$@\" > '" << seen.string() << "'\n";
  ::chmod(program.c_str(), 0755);

  restart_test_detail::QuietShell shell({"kerbonix", "serve", "--port", "0", "two words"});
  platform::set_restart_executable(program);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    shell.restart();  // never returns: execs the program or ends the process
    ::_exit(99);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  platform::set_restart_executable("/proc/self/exe");
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  std::ifstream in(seen);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), program.string() + "\nserve\n--port\n0\ntwo words\n");
}

}  // namespace kerbonix
