/*
 * Parses stored payload text, words the messages for events that can't be read and keeps a tally
 * of them. The two readers share one parser and differ only in whether the reason for a failure
 * survives.
 */
#include "diagnostic_log/payload.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "records/decode.hpp"

namespace kerbonix::diagnostic_log {

// The records reader with the payload's own nesting limit, so a hostile text
// can't recurse deeply.
Result<nlohmann::json> read_diagnostic_payload(std::string_view text) {
  return nlohmann::json(TRY(records::parse_json_text(text, kMaxPayloadNesting)));
}

// The text "null" gives a filled optional holding a JSON null, which differs from the empty result
// of a failed parse.
std::optional<nlohmann::json> parse_diagnostic_payload(std::string_view text) {
  auto value = read_diagnostic_payload(text);
  if (!value) return std::nullopt;
  return std::move(*value);
}

std::string invalid_diagnostic_payload_message(std::string_view session_id, std::int64_t seq,
                                               std::string_view reader_message) {
  return fmt::format("Invalid diagnostic payload JSON for session {}, seq {}: {}", session_id, seq, reader_message);
}

std::string unreadable_event_message(std::string_view session_id, std::optional<std::int64_t> seq,
                                     std::string_view reason) {
  if (!seq) return fmt::format("The event of session {} without a sequence number could not be read: {}", session_id, reason);
  return fmt::format("The event of session {}, seq {} could not be read: {}", session_id, *seq, reason);
}

void UnreadableEvents::add(std::string_view message) {
  if (count_++ == 0) first_ = fmt::format(" First: {}", message);
}

// The count must be tested before it is raised. With 0 here and 2 in `later`, the later first
// message is taken over; with 1 and 3, the own message stays and the count becomes 4.
void UnreadableEvents::merge(const UnreadableEvents& later) {
  if (count_ == 0) first_ = later.first_;
  count_ += later.count_;
}

std::string UnreadableEvents::first_text() const { return first_; }

}  // namespace kerbonix::diagnostic_log
