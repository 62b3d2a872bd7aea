#pragma once
// The registry of tracked database writes in flight. The tracker hands out a
// sequence number per write and keeps the writes that have begun and not ended.

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "core/clock.hpp"

namespace kerbonix::db {

// What the writer keeps for the life of one tracked write.
struct ActiveDbWrite {
  std::optional<std::uint64_t> change_count;
  std::string write_id;  // "app-db-write-" + sequence
  std::string command;
  std::string operation;
  std::string started_at;
  std::optional<std::string> listing_id;
  std::optional<std::string> setting_key;
  std::optional<std::string> field_path;
  SteadyTime start_instant{};
  std::uint64_t sequence = 0;
};

// The tracker's entry: the write plus where it stands.
struct TrackedDbWrite {
  ActiveDbWrite write;
  std::string stage = "started";
  std::string status = "active";
  std::string updated_at;
};

struct DbWriteTracker {
  // Last sequence handed out; the first write of a process gets 1.
  std::atomic<std::uint64_t> sequence{0};
  std::mutex mutex;
  std::map<std::uint64_t, TrackedDbWrite> active;

  std::uint64_t next_sequence() { return sequence.fetch_add(1, std::memory_order_relaxed) + 1; }
};

}  // namespace kerbonix::db
