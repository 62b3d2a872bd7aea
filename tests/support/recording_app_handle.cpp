/*
 * Stands in for the application shell in tests: requests to emit, show dialogs, open things, exit
 * or restart are stored in lists or a counter instead of being carried out. One mutex guards these
 * recordings, the scripted answers and the emit failure, so tasks on the handle's runtime and the
 * test thread can share them. A test queues answers first, runs the code, waits on the event list
 * if needed, then reads copies of what was recorded.
 */
#include "support/recording_app_handle.hpp"

#include <algorithm>

namespace kerbonix::testing {

RecordingAppHandle::RecordingAppHandle() : RecordingAppHandle(Options{}) {}

// options_ is declared before runtime_, so it is filled when the runtime reads its thread count.
// runtime_ is the last member, so the lists, mutex and condition variable exist before a pool
// thread could reach them.
RecordingAppHandle::RecordingAppHandle(Options options)
    : options_(std::move(options)),
      runtime_(std::make_unique<platform::Runtime>(options_.cpu_threads)) {}

// unique_ptr::reset() would store null before deleting, and a task calling runtime() during the
// drain would dereference it. Deleting through get() keeps the pointer in place meanwhile;
// release() then stops the member's own destructor from deleting the runtime a second time.
RecordingAppHandle::~RecordingAppHandle() {
  // The runtime drains while the handle still reaches it: a task that ends
  // during the drain may queue follow-up work through runtime().
  std::default_delete<platform::Runtime>()(runtime_.get());
  (void)runtime_.release();
}

Result<void> RecordingAppHandle::emit(std::string_view event, const Json& payload) {
  {
    std::lock_guard lock(mutex_);
    // Returns before the push and the notify, so a failed emit never counts towards a wait.
    if (emit_failure_) return fail(*emit_failure_);
    events_.push_back(RecordedEvent{std::string(event), payload});
  }
  // Notified after the lock is dropped, so a woken thread need not block on it again; all are
  // woken because each may wait for a different name or count.
  events_changed_.notify_all();
  return {};
}

void RecordingAppHandle::message_dialog(platform::MessageKind kind, std::string_view title, std::string_view message) {
  std::lock_guard lock(mutex_);
  dialogs_.push_back({"message", std::string(title), std::string(message), kind, std::nullopt});
}

// The dialog is recorded before the script is consulted, so an unscripted question still shows up
// in dialogs(). With true and false queued, three calls answer true, false, false.
bool RecordingAppHandle::ask_dialog(std::string_view title, std::string_view message) {
  std::lock_guard lock(mutex_);
  dialogs_.push_back({"ask", std::string(title), std::string(message)});
  if (ask_answers_.empty()) return false;
  bool answer = ask_answers_.front();
  ask_answers_.pop_front();
  return answer;
}

bool RecordingAppHandle::confirm_dialog(std::string_view title, std::string_view message) {
  std::lock_guard lock(mutex_);
  dialogs_.push_back({"confirm", std::string(title), std::string(message)});
  if (confirm_answers_.empty()) return false;
  bool answer = confirm_answers_.front();
  confirm_answers_.pop_front();
  return answer;
}

std::vector<std::filesystem::path> RecordingAppHandle::open_dialog(const platform::FileDialogOptions& options) {
  std::lock_guard lock(mutex_);
  dialogs_.push_back({"open", options.title, {}, std::nullopt, options});
  if (open_answers_.empty()) return {};
  auto answer = std::move(open_answers_.front());
  open_answers_.pop_front();
  return answer;
}

// A queued absent answer uses up a turn: after scripting absent and then "a.json", the first call
// returns absent and the second a.json.
std::optional<std::filesystem::path> RecordingAppHandle::save_dialog(const platform::FileDialogOptions& options) {
  std::lock_guard lock(mutex_);
  dialogs_.push_back({"save", options.title, {}, std::nullopt, options});
  if (save_answers_.empty()) return std::nullopt;
  auto answer = std::move(save_answers_.front());
  save_answers_.pop_front();
  return answer;
}

Result<void> RecordingAppHandle::open_url(std::string_view url) {
  std::lock_guard lock(mutex_);
  opened_urls_.emplace_back(url);
  return {};
}

Result<void> RecordingAppHandle::open_path(const std::filesystem::path& path) {
  std::lock_guard lock(mutex_);
  opened_paths_.push_back(path);
  return {};
}

Result<void> RecordingAppHandle::reveal_path(const std::filesystem::path& path) {
  std::lock_guard lock(mutex_);
  revealed_paths_.push_back(path);
  return {};
}

// Returns to the caller, unlike a process exit, so code after the call still runs.
void RecordingAppHandle::exit(int code) {
  std::lock_guard lock(mutex_);
  exit_codes_.push_back(code);
}

void RecordingAppHandle::restart() {
  std::lock_guard lock(mutex_);
  ++restarts_;
}

Result<std::filesystem::path> RecordingAppHandle::app_data_dir() const {
  if (!options_.app_data_dir) return fail("The test set no application data folder.");
  return *options_.app_data_dir;
}

std::filesystem::path RecordingAppHandle::resource_dir() const { return options_.resource_dir; }

Result<std::filesystem::path> RecordingAppHandle::temp_dir() const {
  if (!options_.temp_dir) return fail("The test set no temporary folder.");
  return *options_.temp_dir;
}

platform::Runtime& RecordingAppHandle::runtime() const { return *runtime_; }

std::vector<RecordedEvent> RecordingAppHandle::events() const {
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<RecordedEvent> RecordingAppHandle::events_named(std::string_view name) const {
  std::lock_guard lock(mutex_);
  std::vector<RecordedEvent> out;
  for (const auto& e : events_) {
    if (e.name == name) out.push_back(e);
  }
  return out;
}

// Takes no lock: the caller must hold mutex_, as the predicate in wait_for_events_named does.
// Locking here would lock a non-recursive mutex twice on one thread.
std::size_t RecordingAppHandle::count_named(std::string_view name) const {
  return static_cast<std::size_t>(
      std::count_if(events_.begin(), events_.end(), [&](const RecordedEvent& e) { return e.name == name; }));
}

// The predicate is tested before sleeping, so events already recorded count and a count of 0
// returns at once.
bool RecordingAppHandle::wait_for_events(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return events_changed_.wait_for(lock, timeout, [&] { return events_.size() >= count; });
}

bool RecordingAppHandle::wait_for_events_named(std::string_view name, std::size_t count,
                                               std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return events_changed_.wait_for(lock, timeout, [&] { return count_named(name) >= count; });
}

// An absent message lets later emits record again; events recorded earlier stay.
void RecordingAppHandle::fail_emits(std::optional<std::string> message) {
  std::lock_guard lock(mutex_);
  emit_failure_ = std::move(message);
}

void RecordingAppHandle::script_ask(bool answer) {
  std::lock_guard lock(mutex_);
  ask_answers_.push_back(answer);
}

void RecordingAppHandle::script_confirm(bool answer) {
  std::lock_guard lock(mutex_);
  confirm_answers_.push_back(answer);
}

void RecordingAppHandle::script_open(std::vector<std::filesystem::path> answer) {
  std::lock_guard lock(mutex_);
  open_answers_.push_back(std::move(answer));
}

void RecordingAppHandle::script_save(std::optional<std::filesystem::path> answer) {
  std::lock_guard lock(mutex_);
  save_answers_.push_back(std::move(answer));
}

std::vector<RecordedDialog> RecordingAppHandle::dialogs() const {
  std::lock_guard lock(mutex_);
  return dialogs_;
}

std::vector<std::string> RecordingAppHandle::opened_urls() const {
  std::lock_guard lock(mutex_);
  return opened_urls_;
}

std::vector<std::filesystem::path> RecordingAppHandle::opened_paths() const {
  std::lock_guard lock(mutex_);
  return opened_paths_;
}

std::vector<std::filesystem::path> RecordingAppHandle::revealed_paths() const {
  std::lock_guard lock(mutex_);
  return revealed_paths_;
}

std::vector<int> RecordingAppHandle::exit_codes() const {
  std::lock_guard lock(mutex_);
  return exit_codes_;
}

int RecordingAppHandle::restart_count() const {
  std::lock_guard lock(mutex_);
  return restarts_;
}

}  // namespace kerbonix::testing
