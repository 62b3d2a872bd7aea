#pragma once
// What the fuzz targets share: reading the input as text, picking one of a
// target's readers by the input's first byte, a private scratch folder, and a
// shell handle that holds no state and refuses everything a command might ask
// of the shell.

#include <unistd.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "platform/app_handle.hpp"
#include "platform/runtime.hpp"

namespace kerbonix::fuzz {

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The first byte names one of `count` readers; the rest is that reader's input.
struct Choice {
  std::size_t index = 0;
  std::string_view rest;
};
inline Choice choose(std::string_view input, std::size_t count) {
  if (input.empty()) return {0, {}};
  return {static_cast<unsigned char>(input.front()) % count, input.substr(1)};
}

// Hands the input, less its first byte, to the reader that byte names.
template <std::size_t N>
void run_chosen_reader(const std::uint8_t* data, std::size_t size,
                       const std::array<void (*)(std::string_view), N>& readers) {
  const auto [index, text] = choose(as_text(data, size), N);
  readers[index](text);
}

// A folder of this process's own under the system temp folder, made on first
// use and removed at exit; targets write the files their readers open there.
inline const std::filesystem::path& scratch_dir() {
  static const std::filesystem::path dir = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "kerbonix-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data())) std::abort();
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(scratch_dir(), ignored);
    });
    return std::filesystem::path(pattern);
  }();
  return dir;
}

inline std::filesystem::path write_scratch_file(std::string_view name, std::string_view bytes) {
  std::filesystem::path path = scratch_dir() / std::string(name);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) std::abort();
  return path;
}

// No state is managed, so a command's body stops at its first use of the
// state, after its arguments were read; the shell's services all refuse, so a
// fuzzed argument never opens, reveals or writes anything.
class InertAppHandle final : public platform::AppHandle {
 public:
  InertAppHandle() : runtime_(1) {}
  Result<void> emit(std::string_view, const Json&) override { return {}; }
  void message_dialog(platform::MessageKind, std::string_view, std::string_view) override {}
  bool ask_dialog(std::string_view, std::string_view) override { return false; }
  bool confirm_dialog(std::string_view, std::string_view) override { return false; }
  std::vector<std::filesystem::path> open_dialog(const platform::FileDialogOptions&) override { return {}; }
  std::optional<std::filesystem::path> save_dialog(const platform::FileDialogOptions&) override {
    return std::nullopt;
  }
  Result<void> open_url(std::string_view) override { return fail("Nothing is opened while fuzzing."); }
  Result<void> open_path(const std::filesystem::path&) override { return fail("Nothing is opened while fuzzing."); }
  Result<void> reveal_path(const std::filesystem::path&) override {
    return fail("Nothing is revealed while fuzzing.");
  }
  void exit(int) override {}
  void restart() override {}
  Result<std::filesystem::path> app_data_dir() const override {
    return fail("There is no data folder while fuzzing.");
  }
  std::filesystem::path resource_dir() const override { return scratch_dir(); }
  Result<std::filesystem::path> temp_dir() const override { return fail("There is no temp folder while fuzzing."); }
  platform::Runtime& runtime() const override { return runtime_; }

 private:
  mutable platform::Runtime runtime_;
};

}  // namespace kerbonix::fuzz
