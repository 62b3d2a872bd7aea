#pragma once
// What a listing's field confidence table would look like with one source's
// automatic use switched on or off: the stored settings with that one switch
// changed in memory, nothing written. Previews are kept (at most 32) while the
// listing's own table signature holds; they never enter the table cache.

#include <cstddef>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "core/listing_id.hpp"
#include "core/json.hpp"
#include "core/result.hpp"
#include "db/sqlite.hpp"
#include "resolution/runs/confidence_table.hpp"

namespace kerbonix::resolution::runs {

inline constexpr std::size_t kFieldConfidencePreviewCacheCapacity = 32;
inline constexpr std::string_view kUnknownSourceMessage = "Unknown source.";
inline constexpr std::string_view kStopUsingWhenAutoUseOffKey = "source_panel_auto_stop_using_when_auto_use_off";

struct FieldConfidenceSwitchPreview {
  std::string base_signature;
  std::string source_id;  // canonical
  bool enabled = false;
  ListingFieldConfidenceTable table;  // its signature is the "preview:" form
};
using SharedFieldConfidenceSwitchPreview = std::shared_ptr<const FieldConfidenceSwitchPreview>;

// baseSignature, sourceId, enabled, table.
Json field_confidence_switch_preview_to_json(const FieldConfidenceSwitchPreview& preview);
Result<std::string> encode_field_confidence_switch_preview(const FieldConfidenceSwitchPreview& preview);

// "preview:<base signature>:<source id>:<true|false>".
std::string field_confidence_preview_signature(std::string_view base_signature, std::string_view source_id,
                                               bool enabled);
// "<listing id>:<base signature>:<source id>:<true|false>".
std::string field_confidence_preview_key(std::string_view listing_id, std::string_view base_signature,
                                         std::string_view source_id, bool enabled);

class FieldConfidencePreviewCache {
 public:
  explicit FieldConfidencePreviewCache(std::size_t capacity = kFieldConfidencePreviewCacheCapacity)
      : capacity_(capacity) {}
  SharedFieldConfidenceSwitchPreview lookup(const std::string& key) const;
  // Drops the listing's previews of other base signatures; a cache still full
  // after that is emptied before the preview goes in.
  void store(std::string_view listing_id, const std::string& key, SharedFieldConfidenceSwitchPreview preview);
  std::size_t size() const;

 private:
  std::size_t capacity_;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, SharedFieldConfidenceSwitchPreview> previews_;
};
// The source is trimmed and accepts the usual spellings.
// The preview is kept in, and served from, `previews`.
Result<FieldConfidenceSwitchPreview> preview_field_confidence_switch(resolution::inputs::SignatureHashMemo& memo,
                                                                     db::Pool& pool,
                                                                     FieldConfidencePreviewCache& previews,
                                                                     const ListingId& listing_id,
                                                                     std::string_view source_id, bool enabled);

}  // namespace kerbonix::resolution::runs

namespace kerbonix::records {
template <>
inline constexpr auto kFields<resolution::runs::FieldConfidenceSwitchPreview> = fields(
    "FieldConfidenceSwitchPreview",
    field("baseSignature", &resolution::runs::FieldConfidenceSwitchPreview::base_signature),
    field("sourceId", &resolution::runs::FieldConfidenceSwitchPreview::source_id),
    field("enabled", &resolution::runs::FieldConfidenceSwitchPreview::enabled),
    field("table", &resolution::runs::FieldConfidenceSwitchPreview::table));
}  // namespace kerbonix::records
