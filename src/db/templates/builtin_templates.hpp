#pragma once
// The built-in templates that start-up makes sure of.

#include "core/result.hpp"

namespace kerbonix::db {
class Pool;

// Makes sure the built-in template "Default" exists.
Result<void> ensure_default_template(Pool& pool);
// Reconciles the built-in "CD / Music" and "CD / Music (Legacy Default)" templates.
Result<void> reconcile_builtin_music_templates(Pool& pool);

}  // namespace kerbonix::db
