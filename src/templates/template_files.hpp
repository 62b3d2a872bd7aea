#pragma once
// Template files: one template written to a JSON document tagged
// "kerbonix-template@1", and such a file (or a bare template object) read back
// as a new template.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.hpp"
#include "db/sqlite.hpp"
#include "templates/template_payload.hpp"
#include "templates/template_store.hpp"

namespace kerbonix::platform {
class AppHandle;
}

namespace kerbonix::templates {

// The document text: two spaces per level, one member per line, no newline at
// the end.
std::string serialize_template_export(const TemplateExportDocument& document);

// Syntax only: any JSON value passes. "<label> is invalid JSON: …" otherwise.
Result<void> validate_template_json_text(std::string_view label, std::string_view text);

// The row an import inserts: defaults for what the file leaves out, the JSON
// texts checked (and the services list normalised), the flags 1 only when
// exactly 1. The first failed check is the message.
Result<TemplateContent> normalize_template_import_payload(const TemplateImportPayload& payload);

// Writes the stored template to `path`, replacing the file. Nothing is written
// when the template can't be read.
Result<void> export_template(db::Pool& pool, std::string_view id, const std::filesystem::path& path);

// The most of a template file that is read: an exported template is a few
// kilobytes, its descriptions and item specifics included.
inline constexpr std::uint64_t kMaxTemplateFileBytes = 4ULL * 1024 * 1024;

// Inserts the file's template as a new one (never replacing one of the same
// name) and announces it. A file that can't be used (no regular file, larger
// than kMaxTemplateFileBytes) writes nothing.
Result<TemplateSummary> import_template(db::Pool& pool, platform::AppHandle& app, const std::filesystem::path& path);

}  // namespace kerbonix::templates
