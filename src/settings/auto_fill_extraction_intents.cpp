#include "settings/auto_fill_extraction_intents.hpp"

#include <limits>
#include <mutex>

#include "services/app_state.hpp"
#include "core/utf8_text.hpp"

namespace kerbonix::db {

namespace {

std::uint64_t saturating_next(std::uint64_t value) {
  return value == std::numeric_limits<std::uint64_t>::max() ? value : value + 1;
}

}  // namespace

AutoFillExtractionRevertToken record_listing_auto_fill_extraction(AppState& state, std::string_view listing_id,
                                                                  bool enabled) {
  std::string key(listing_id);
  auto& intents = *state.auto_fill_extraction_intents;
  std::lock_guard guard(intents.mutex);
  AutoFillExtractionRevertToken token{key, 1, std::nullopt};
  if (auto it = intents.map.find(key); it != intents.map.end()) {
    token.generation = saturating_next(it->second.generation);
    token.previous_state = it->second.state;
  }
  intents.map[key] = AutoFillExtractionIntent{token.generation, enabled};
  return token;
}

void revert_listing_auto_fill_extraction(AppState& state, const AutoFillExtractionRevertToken& token) {
  auto& intents = *state.auto_fill_extraction_intents;
  std::lock_guard guard(intents.mutex);
  auto it = intents.map.find(token.listing_id);
  // A later record replaced the entry: its intent stands.
  if (it == intents.map.end() || it->second.generation != token.generation) return;
  it->second.generation = saturating_next(it->second.generation);
  it->second.state = token.previous_state;
}

AutoFillExtractionReading read_listing_auto_fill_extraction(AppState& state, std::string_view listing_id) {
  const std::string_view key = trim_unicode_whitespace(listing_id);
  auto& intents = *state.auto_fill_extraction_intents;
  std::lock_guard guard(intents.mutex);
  auto it = intents.map.find(std::string(key));
  if (it == intents.map.end()) return {};
  return {it->second.generation, it->second.state};
}

}  // namespace kerbonix::db
