#pragma once
// The built-in templates that start-up makes sure of.

#include <string>
#include <string_view>

#include "core/result.hpp"

namespace kerbonix::db {
class Pool;
}  // namespace kerbonix::db

namespace kerbonix::startup {
using db::Pool;

// Makes sure a template named "Default" exists, inserting the built-in one when
// none does; an existing one is left as it is.
Result<void> ensure_default_template(Pool& pool);
// Retires a "Default" template that still holds the legacy music content: it is
// converted in place into the built-in Default when nothing uses it and a
// "CD / Music" template exists, and otherwise kept for its listings under the
// name "CD / Music" (or "CD / Music (Legacy Default)", numbered when taken)
// beside a newly inserted Default. Runs at every start; changes a database once.
Result<void> reconcile_builtin_music_templates(Pool& pool);

// Inserts a new built-in Default template and answers its id.
Result<std::string> insert_default_template(Pool& pool);
// Whether any template bears exactly this name.
Result<bool> template_name_exists(Pool& pool, std::string_view name);

}  // namespace kerbonix::startup
