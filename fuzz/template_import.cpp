// A template file the user imports: read, checked, normalised and stored.
#include <cstddef>
#include <cstdint>

#include "templates/template_files.hpp"
#include "support/scratch_db.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static kerbonix::fuzz::InertAppHandle app;
  auto& pool = kerbonix::fuzz::scratch_pool();
  const auto path = kerbonix::fuzz::write_scratch_file("template.json", kerbonix::fuzz::as_text(data, size));
  (void)kerbonix::templates::import_template(pool, app, path);
  kerbonix::fuzz::empty_table("templates");
  return 0;
}
