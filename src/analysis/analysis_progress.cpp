/*
 * Computes the progress number, formats the stage texts and drives the row updates through the
 * caller's callback. PreparingProgress is a queue with at most one writer task: reports append
 * under the mutex, the writer empties the queue and ends, and drain waits for that. The ticker is
 * a plain loop that holds its caller until a flag is set.
 */
#include "analysis/analysis_progress.hpp"

#include <algorithm>
#include <cmath>
#include <fmt/format.h>

#include "platform/runtime.hpp"

namespace kerbonix::analysis {

std::int64_t analysis_progress_percent(std::int64_t elapsed_ms) {
  if (elapsed_ms <= 0) return 0;
  const double growth = 1.025;
  const double step = 1000.0 / 3.0;
  // Point n is reached after step × (growth^n − 1) / (growth − 1) ms; this solves for n. At 1000
  // ms: ln(1.075) / ln(1.025) ≈ 2.93, shown as 3.
  const double x = std::log(1.0 + static_cast<double>(elapsed_ms) * (growth - 1.0) / step) / std::log(growth);
  const double clamped = std::clamp(x, 0.0, static_cast<double>(kAnalysisProgressCeiling));
  return static_cast<std::int64_t>(std::round(clamped));
}

std::uint64_t duration_ms(std::chrono::nanoseconds elapsed) {
  if (elapsed.count() <= 0) return 0;
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed);
  const auto rest = elapsed - seconds;
  return static_cast<std::uint64_t>(seconds.count()) * 1000 + static_cast<std::uint64_t>(rest.count()) / 1'000'000;
}

std::uint64_t ms_since(SteadyTime start) { return duration_ms(now_steady() - start); }

std::string preparing_stage(std::size_t done, std::size_t total) {
  return fmt::format("preparing:done={}:total={}", done, total);
}

std::string uploading_stage(const AnalysisMeasures& m) {
  return fmt::format("uploading:bytes={}:files={}:prep_ms={}", m.bytes, m.files, m.prep_ms);
}

std::string analyzing_stage(std::uint64_t elapsed_ms, const AnalysisMeasures& m) {
  return fmt::format("analyzing:elapsed_ms={}:bytes={}:files={}", elapsed_ms, m.bytes, m.files);
}

std::string saving_stage(const AnalysisMeasures& m) {
  return fmt::format("saving:prep_ms={}:ai_ms={}:bytes={}:files={}", m.prep_ms, m.ai_ms, m.bytes, m.files);
}

std::string saved_stage(const AnalysisMeasures& m) {
  return fmt::format("saving:elapsed_ms=0:prep_ms={}:ai_ms={}:apply_ms={}:bytes={}:files={}", m.prep_ms, m.ai_ms,
                     m.apply_ms, m.bytes, m.files);
}

std::string done_stage(const AnalysisMeasures& m) {
  return fmt::format("done:prep_ms={}:ai_ms={}:apply_ms={}:bytes={}:files={}", m.prep_ms, m.ai_ms, m.apply_ms,
                     m.bytes, m.files);
}

void PreparingProgress::report(std::size_t done, std::size_t total) {
  std::lock_guard lock(mutex_);
  pending_.emplace_back(done, total);
  // A running writer will find the new entry itself; a second one could write out of order.
  if (writing_) return;
  writing_ = true;
  platform::Runtime::global().spawn([this] { write_pending(); });
}

void PreparingProgress::write_pending() {
  std::unique_lock lock(mutex_);
  while (!pending_.empty()) {
    const auto [done, total] = pending_.front();
    pending_.pop_front();
    // Unlocked during the update, so report() never waits for the database.
    lock.unlock();
    update_(preparing_stage(done, total), 0);
    lock.lock();
  }
  // Cleared under the lock that saw the queue empty, so a later report starts a new writer and
  // none is stranded.
  writing_ = false;
  idle_.notify_all();
}

void PreparingProgress::drain() {
  std::unique_lock lock(mutex_);
  // An empty queue is not enough: the last entry is taken out before its update is written.
  idle_.wait(lock, [this] { return !writing_ && pending_.empty(); });
}

void run_analysis_progress_ticker(const AnalysisTicker& ticker) {
  while (true) {
    if ((ticker.stop && ticker.stop->load(std::memory_order_acquire)) || jobs::is_canceled(ticker.cancel)) return;
    const std::uint64_t elapsed = ms_since(ticker.ai_start);
    // The text counts from the start of the request, the number from the start of the job.
    const auto progress = analysis_progress_percent(static_cast<std::int64_t>(ms_since(ticker.job_start)));
    ticker.update(analyzing_stage(elapsed, ticker.measures), progress);
    sleep_for(kAnalysisTickerPeriod);
  }
}

}  // namespace kerbonix::analysis
