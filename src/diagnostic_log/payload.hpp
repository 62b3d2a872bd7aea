#pragma once
// Reading a stored event payload: one JSON value, white space only around it,
// at most 127 nested arrays and objects. Objects keep their members in
// ascending byte order of the keys. Also the tally the upkeep passes keep of
// stored events they had to pass over.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "core/result.hpp"

namespace kerbonix::diagnostic_log {

inline constexpr int kMaxPayloadNesting = 127;

// The parsed payload, or the reader's message (with its position) when the
// text does not parse.
Result<nlohmann::json> read_diagnostic_payload(std::string_view text);

// The parsed payload, or nothing when the text does not parse.
std::optional<nlohmann::json> parse_diagnostic_payload(std::string_view text);

// "Invalid diagnostic payload JSON for session S, seq N: " and the reader's message.
std::string invalid_diagnostic_payload_message(std::string_view session_id, std::int64_t seq,
                                               std::string_view reader_message);

// "The event of session S, seq N could not be read: " and the reason, for a
// stored event whose columns can't serve; `seq` as far as the row gave it.
std::string unreadable_event_message(std::string_view session_id, std::optional<std::int64_t> seq,
                                     std::string_view reason);

// Stored events an upkeep pass left out because they could not be read. The
// pass goes on without them, so its one standard-error line names the first
// event and why, which is where someone looking into the database starts.
class UnreadableEvents {
 public:
  // `message` names the event and why it failed.
  void add(std::string_view message);
  // Takes in a later part of the same pass: the first stays the earliest.
  void merge(const UnreadableEvents& later);
  std::size_t count() const { return count_; }
  // " First: " and the first message, or empty when none was added.
  std::string first_text() const;

 private:
  std::size_t count_ = 0;
  std::string first_;
};

}  // namespace kerbonix::diagnostic_log
