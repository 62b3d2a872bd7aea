#pragma once
// What a photo import answers.

#include <cstdint>
#include <string>
#include <vector>

#include "listings/photo.hpp"
#include "records/fields.hpp"

namespace kerbonix::listings {

struct ImportResult {
  std::uint64_t imported = 0;
  std::uint64_t skipped = 0;
  std::vector<std::string> errors;  // always written, empty when nothing failed
  std::vector<Photo> photos;        // the photos imported
};

void serialize_import_result(const ImportResult& result, std::string& out);

}  // namespace kerbonix::listings

namespace kerbonix::records {
template <>
inline constexpr auto kFields<listings::ImportResult> =
    fields("ImportResult", field("imported", &listings::ImportResult::imported),
           field("skipped", &listings::ImportResult::skipped), field("errors", &listings::ImportResult::errors),
           field("photos", &listings::ImportResult::photos));
}  // namespace kerbonix::records
