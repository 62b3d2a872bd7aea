// Row readers and JSON writers of the stored records beside the listing.

#include <nlohmann/json.hpp>

#include "listings/import_result.hpp"
#include "listings/photo.hpp"
#include "listings/photo_folder.hpp"
#include "db/column_reader.hpp"
#include "listings/template_record.hpp"
#include "records/encode.hpp"

namespace kerbonix::listings {

// The four decoders name no columns themselves: the record type given to read_row picks the
// mapping. For the two template records the column names stand in the kFields tables of
// template_record.hpp, so a changed column is changed there.
Result<Photo> decode_photo_row(const db::Row& row) { return db::read_row<Photo>(row); }
Result<PhotoFolder> decode_folder_row(const db::Row& row) { return db::read_row<PhotoFolder>(row); }
Result<Template> decode_template_row(const db::Row& row) { return db::read_row<Template>(row); }
Result<TemplateSummary> decode_template_summary_row(const db::Row& row) { return db::read_row<TemplateSummary>(row); }

// Each writer appends to `out` and leaves what it already holds, so a caller can build a longer
// text around a record.
void serialize_photo(const Photo& photo, std::string& out) { out += records::encode_text(photo); }
void serialize_photo_folder(const PhotoFolder& folder, std::string& out) { out += records::encode_text(folder); }
void serialize_template(const Template& value, std::string& out) { out += records::encode_text(value); }
void serialize_template_summary(const TemplateSummary& value, std::string& out) {
  out += records::encode_text(value);
}
void serialize_import_result(const ImportResult& result, std::string& out) { out += records::encode_text(result); }

}  // namespace kerbonix::listings
