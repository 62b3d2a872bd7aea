#include "core/log.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <spdlog/logger.h>
#include <spdlog/sinks/base_sink.h>

#include <cerrno>
#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace kerbonix {

namespace {

std::atomic<bool> waits_for_reader = false;

// Standard error as a sink that never makes the logging thread wait on a
// reader: a `serve` whose standard error is a pipe nobody reads would
// otherwise stop answering every command once the pipe is full. Into a pipe or
// a socket a line goes only when there is room for it; otherwise it is dropped
// and counted, and the count is told before the next line that goes out. A
// file or terminal is written as it always was, and so is every line once the
// program asked to wait for its reader. The descriptor is asked what it is on
// every line, because tests put a file in its place for a while.
class StderrSink final : public spdlog::sinks::base_sink<std::mutex> {
 protected:
  void sink_it_(const spdlog::details::log_msg& msg) override {
    spdlog::memory_buf_t formatted;
    formatter_->format(msg, formatted);
    const std::string_view line(formatted.data(), formatted.size());
    struct stat st{};
    const bool can_fill = ::fstat(STDERR_FILENO, &st) == 0 && (S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode));
    if (!can_fill || waits_for_reader.load(std::memory_order_relaxed)) {
      if (dropped_ > 0) write_blocking(dropped_notice());
      dropped_ = 0;
      cut_line_ = false;
      write_blocking(line);
      return;
    }
    const bool socket = S_ISSOCK(st.st_mode);
    if (dropped_ > 0) {
      if (!send_without_waiting(dropped_notice(), socket)) {
        ++dropped_;
        return;
      }
      dropped_ = 0;
      cut_line_ = false;
    }
    if (!send_without_waiting(line, socket)) ++dropped_;
  }

  void flush_() override {}

 private:
  std::string dropped_notice() const {
    return std::string(cut_line_ ? "\n" : "") + std::to_string(dropped_) +
           " log lines were dropped because standard error was not being read.\n";
  }

  static void write_blocking(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::write(STDERR_FILENO, bytes.data(), bytes.size());
      if (n < 0) {
        if (errno == EINTR) continue;
        // A descriptor another process made non-blocking: wait for room as a
        // blocking one would.
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
          pollfd ready{STDERR_FILENO, POLLOUT, 0};
          if (::poll(&ready, 1, -1) >= 0 || errno == EINTR) continue;
        }
        return;  // nowhere left to say it
      }
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }

  // How much of `bytes` went out without waiting. A pipe takes a write of up
  // to PIPE_BUF bytes whole once poll says it has room, so a longer line goes
  // in pieces of that size.
  static std::size_t write_without_waiting(std::string_view bytes, bool socket) {
    std::size_t done = 0;
    while (done < bytes.size()) {
      const std::string_view rest = bytes.substr(done);
      ssize_t n = -1;
      if (socket) {
        n = ::send(STDERR_FILENO, rest.data(), rest.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
      } else {
        pollfd ready{STDERR_FILENO, POLLOUT, 0};
        const int polled = ::poll(&ready, 1, 0);
        if (polled < 0 && errno == EINTR) continue;
        if (polled != 1 || (ready.revents & POLLOUT) == 0) break;
        n = ::write(STDERR_FILENO, rest.data(), std::min<std::size_t>(rest.size(), PIPE_BUF));
      }
      if (n < 0) {
        if (errno == EINTR) continue;
        break;
      }
      done += static_cast<std::size_t>(n);
    }
    return done;
  }

  // False when the line was dropped. One cut short counts as dropped too, and
  // the notice then starts on a line of its own.
  bool send_without_waiting(std::string_view bytes, bool socket) {
    const std::size_t done = write_without_waiting(bytes, socket);
    if (done == bytes.size()) return true;
    if (done > 0) cut_line_ = true;
    return false;
  }

  std::uint64_t dropped_ = 0;
  bool cut_line_ = false;
};

spdlog::logger& stderr_logger() {
  // Never destroyed: threads still running while the process exits may log.
  static spdlog::logger* const logger = [] {
    auto* made = new spdlog::logger("kerbonix", std::make_shared<StderrSink>());
    made->set_pattern("%v");
    made->set_level(spdlog::level::info);
    return made;
  }();
  return *logger;
}

// The line is written as it stands, never read as a format string. The sink
// writes each line under its lock, so lines of different threads never
// interleave.
void log_line(spdlog::level::level_enum level, std::string_view line) {
  stderr_logger().log(level, spdlog::string_view_t(line.data(), line.size()));
}

}  // namespace

void set_log_waits_for_reader(bool wait) { waits_for_reader.store(wait, std::memory_order_relaxed); }

void log_debug(std::string_view line) { log_line(spdlog::level::debug, line); }
void log_info(std::string_view line) { log_line(spdlog::level::info, line); }
void log_warn(std::string_view line) { log_line(spdlog::level::warn, line); }
void log_error(std::string_view line) { log_line(spdlog::level::err, line); }

}  // namespace kerbonix
