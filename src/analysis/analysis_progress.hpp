#pragma once
// What the job row of an analysis says while it runs: stage texts carrying the
// run's measures, and a progress number that rises fast at first, slows down
// and stops at 88 while the cloud works. A ticker refreshes the row once a
// second during the request.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <utility>
#include <cstdint>
#include <functional>
#include <string>

#include "core/clock.hpp"
#include "jobs/cancel_registry.hpp"

namespace kerbonix::analysis {

inline constexpr std::int64_t kAnalysisProgressCeiling = 88;
inline constexpr std::chrono::seconds kAnalysisTickerPeriod{1};

// 0 for no time; each point takes 2.5 % longer than the one before, the first
// a third of a second; 88 from about 102 s on.
std::int64_t analysis_progress_percent(std::int64_t elapsed_ms);

// Whole seconds × 1000 plus the nanoseconds' whole milliseconds, never negative.
std::uint64_t duration_ms(std::chrono::nanoseconds elapsed);
std::uint64_t ms_since(SteadyTime start);

// The run's measures as the stage texts carry them.
struct AnalysisMeasures {
  std::uint64_t bytes = 0;
  std::uint64_t files = 0;
  std::uint64_t prep_ms = 0;
  std::uint64_t ai_ms = 0;
  std::uint64_t apply_ms = 0;
};

std::string preparing_stage(std::size_t done, std::size_t total);
std::string uploading_stage(const AnalysisMeasures& m);
std::string analyzing_stage(std::uint64_t elapsed_ms, const AnalysisMeasures& m);
std::string saving_stage(const AnalysisMeasures& m);
std::string saved_stage(const AnalysisMeasures& m);
std::string done_stage(const AnalysisMeasures& m);

// One running update of the job row with the given stage and progress; its
// failure is the writer's concern.
using RunningUpdate = std::function<void(const std::string& stage, std::int64_t progress)>;

// Hands the preparation counts, reported on the CPU pool (which must not wait
// for the database), to a writer task, one update per report in report order.
class PreparingProgress {
 public:
  explicit PreparingProgress(RunningUpdate update) : update_(std::move(update)) {}
  ~PreparingProgress() { drain(); }
  PreparingProgress(const PreparingProgress&) = delete;
  PreparingProgress& operator=(const PreparingProgress&) = delete;

  // Never waits for the write.
  void report(std::size_t done, std::size_t total);
  // Waits until every report so far is written.
  void drain();

 private:
  void write_pending();

  RunningUpdate update_;
  std::mutex mutex_;
  std::condition_variable idle_;
  std::deque<std::pair<std::size_t, std::size_t>> pending_;
  bool writing_ = false;
};

struct AnalysisTicker {
  jobs::CancelFlag cancel;
  std::shared_ptr<std::atomic<bool>> stop;
  SteadyTime ai_start;
  SteadyTime job_start;
  AnalysisMeasures measures;
  RunningUpdate update;
};

// Until either flag is set: an "analyzing" update, then a second's sleep on
// the program clock. The flags are read before each update only.
void run_analysis_progress_ticker(const AnalysisTicker& ticker);

}  // namespace kerbonix::analysis
