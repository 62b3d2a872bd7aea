#pragma once
// What the benchmarks that start the program share: the shell of `kerbonix
// invoke` with its folders in a private temp directory and the resources of
// the build tree.

#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "bench_db.hpp"
#include "core/result.hpp"
#include "platform/image.hpp"
#include "platform/paths.hpp"
#include "platform/shell.hpp"
#include "services/app_state.hpp"
#include "startup/database_startup.hpp"

namespace kerbonix::bench {

class BenchShell final : public platform::HeadlessShell {
 public:
  explicit BenchShell(std::filesystem::path data_dir) : HeadlessShell(std::vector<std::string>{}), data_dir_(std::move(data_dir)) {}
  Result<void> emit(std::string_view, const Json&) override { return {}; }
  Result<std::filesystem::path> app_data_dir() const override { return data_dir_; }
  std::filesystem::path resource_dir() const override {
    return platform::resource_dir_for(platform::executable_path().parent_path().parent_path());
  }

 private:
  std::filesystem::path data_dir_;
};

// The whole database start-up on the shell's data folder.
inline std::shared_ptr<AppState> start_bench_app(BenchShell& shell) {
  auto state = startup::initialize_database(shell);
  if (!state) fatal("bench: start-up failed: " + state.error().message);
  return *state;
}

// A started program in a folder of its own, removed with the object; the image
// module is loaded from the build folder.
class BenchApp {
 public:
  explicit BenchApp(std::string_view folder_prefix) {
    platform::set_image_module_path(platform::executable_path().parent_path().parent_path() / "kerbonix-images.so");
    root_ = make_bench_dir(folder_prefix);
    shell_ = std::make_unique<BenchShell>(root_ / "data");
  }
  ~BenchApp() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  BenchApp(const BenchApp&) = delete;
  BenchApp& operator=(const BenchApp&) = delete;

  const std::filesystem::path& root() const { return root_; }
  BenchShell& shell() { return *shell_; }
  std::shared_ptr<AppState> state() {
    if (!state_) state_ = start_bench_app(*shell_);
    return state_;
  }

 private:
  std::filesystem::path root_;
  std::unique_ptr<BenchShell> shell_;
  std::shared_ptr<AppState> state_;
};

}  // namespace kerbonix::bench
