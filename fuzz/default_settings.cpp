// The shipped default_settings.json as start-up seeds it into the settings table.
#include <cstddef>
#include <cstdint>

#include "startup/settings/startup_settings.hpp"
#include "support/scratch_db.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  auto& pool = kerbonix::fuzz::scratch_pool();
  kerbonix::fuzz::write_scratch_file("default_settings.json", kerbonix::fuzz::as_text(data, size));
  (void)kerbonix::startup::seed_default_settings(pool, kerbonix::fuzz::scratch_dir());
  kerbonix::fuzz::empty_table("settings");
  return 0;
}
