/*
 * Covers what a user sees while an analysis runs: the percentage curve, the stage texts, the
 * ticker that repeats them during the wait for the AI, and the queue that reports prepared photos.
 * The curve, durations and texts are plain functions checked by value. The ticker reads time and
 * sleeps through the program clock, so TickerClock can replace both and let seconds pass without
 * waiting. The queue test relies on drain() to know that every report has been written.
 */
#include "analysis/analysis_progress.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <vector>

#include "core/clock.hpp"

namespace kerbonix::analysis {
namespace {

// `ms` is the time since the job began and `percent` the whole number shown for it.
struct PercentCase {
  std::int64_t ms;
  std::int64_t percent;
};

class ProgressCurve : public ::testing::TestWithParam<PercentCase> {};

TEST_P(ProgressCurve, RisesFastThenSlowsAndStopsAt88) {
  EXPECT_EQ(analysis_progress_percent(GetParam().ms), GetParam().percent) << GetParam().ms << " ms";
}

// A negative time counts as zero. The curve gives 87 at 100'000 ms and 88 at 120'000 ms, then
// stays there; the largest possible time must give 88 too, so the sum may not overflow.
INSTANTIATE_TEST_SUITE_P(Samples, ProgressCurve,
                         ::testing::Values(PercentCase{-5, 0}, PercentCase{0, 0}, PercentCase{333, 1},
                                           PercentCase{1'000, 3}, PercentCase{5'000, 13}, PercentCase{10'000, 23},
                                           PercentCase{30'000, 48}, PercentCase{60'000, 69}, PercentCase{90'000, 83},
                                           PercentCase{100'000, 87}, PercentCase{120'000, 88},
                                           PercentCase{180'000, 88}, PercentCase{INT64_MAX, 88}));

// Parts of a millisecond are cut off, not rounded: 2'345'999'999 ns is 2345.999999 ms and gives
// 2345. The result is unsigned, so a negative duration has to become 0 or it would wrap to a huge
// number.
TEST(DurationMs, CountsWholeMillisecondsAndNeverGoesNegative) {
  EXPECT_EQ(duration_ms(std::chrono::nanoseconds{2'345'999'999}), 2345U);
  EXPECT_EQ(duration_ms(std::chrono::nanoseconds{999'999}), 0U);
  EXPECT_EQ(duration_ms(std::chrono::nanoseconds{-5}), 0U);
}

TEST(StageTexts, CarryTheMeasuresAsPlainNumbers) {
  // Every measure has a different value, so two fields swapped in a text would show.
  const AnalysisMeasures m{.bytes = 1234567, .files = 3, .prep_ms = 40, .ai_ms = 5000, .apply_ms = 7};
  EXPECT_EQ(preparing_stage(1, 3), "preparing:done=1:total=3");
  EXPECT_EQ(uploading_stage(m), "uploading:bytes=1234567:files=3:prep_ms=40");
  EXPECT_EQ(analyzing_stage(1200, m), "analyzing:elapsed_ms=1200:bytes=1234567:files=3");
  EXPECT_EQ(saving_stage(m), "saving:prep_ms=40:ai_ms=5000:bytes=1234567:files=3");
  // Shares the "saving" prefix with saving_stage, but adds elapsed_ms=0 and the apply time, which
  // is known only after the save.
  EXPECT_EQ(saved_stage(m), "saving:elapsed_ms=0:prep_ms=40:ai_ms=5000:apply_ms=7:bytes=1234567:files=3");
  EXPECT_EQ(done_stage(m), "done:prep_ms=40:ai_ms=5000:apply_ms=7:bytes=1234567:files=3");
}

// The ticker's time is the program clock: each sleep moves it a second.
class TickerClock {
 public:
  // The override's functions hold `this`, so the clock must stay in place while it is installed;
  // the destructor puts an empty override back. Steady time starts at one hour, so a start time
  // set ten seconds back is still above zero.
  TickerClock() {
    set_clock_override(ClockOverride{
        .utc = {},
        .steady = [this] { return SteadyTime{} + std::chrono::hours{1} + now(); },
        .sleep = [this](std::chrono::nanoseconds d) { advance(d); },
    });
  }
  ~TickerClock() { set_clock_override(ClockOverride{}); }
  std::chrono::nanoseconds now() {
    std::lock_guard lock(mutex_);
    return offset_;
  }
  // on_sleep runs with the mutex held, so it must not call now() or advance(), which would lock
  // the same mutex again. It gets the new offset as its argument instead.
  void advance(std::chrono::nanoseconds d) {
    std::lock_guard lock(mutex_);
    offset_ += d;
    if (on_sleep) on_sleep(offset_);
  }
  std::function<void(std::chrono::nanoseconds)> on_sleep;

 private:
  std::mutex mutex_;
  std::chrono::nanoseconds offset_{0};
};

struct Update {
  std::string stage;
  std::int64_t progress;
};

TEST(AnalysisTicker, UpdatesOncePerSecondUntilStoppedAndNotAfterACancel) {
  for (const bool by_cancel : {false, true}) {
    SCOPED_TRACE(by_cancel ? "cancel" : "stop");
    TickerClock clock;
    auto stop = std::make_shared<std::atomic<bool>>(false);
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    std::vector<Update> updates;
    // The flag goes up during the third sleep.
    clock.on_sleep = [&](std::chrono::nanoseconds at) {
      // Updates come at 0, 1 and 2 seconds. The third sleep moves the clock to 3 seconds and
      // raises the flag, so there is no fourth update, whichever flag it was.
      if (at >= std::chrono::seconds(3)) (by_cancel ? cancel : stop)->store(true);
    };
    const SteadyTime start = now_steady();
    // The job began ten seconds before the AI call. The stage text counts from ai_start and the
    // percentage from job_start, so the first update says elapsed_ms=0 but shows 23, the value for
    // 10'000 ms, and the third uses 12'000 ms.
    AnalysisTicker ticker{.cancel = cancel,
                          .stop = stop,
                          .ai_start = start,
                          .job_start = start - std::chrono::seconds(10),
                          .measures = AnalysisMeasures{.bytes = 9, .files = 2},
                          .update = [&](const std::string& stage, std::int64_t progress) {
                            updates.push_back({stage, progress});
                          }};
    run_analysis_progress_ticker(ticker);
    ASSERT_EQ(updates.size(), 3U);
    EXPECT_EQ(updates[0].stage, "analyzing:elapsed_ms=0:bytes=9:files=2");
    EXPECT_EQ(updates[2].stage, "analyzing:elapsed_ms=2000:bytes=9:files=2");
    EXPECT_EQ(updates[0].progress, 23) << "progress counts from the job's start";
    EXPECT_EQ(updates[2].progress, analysis_progress_percent(12'000));
  }
}

// The flags are looked at before the first update, not only after a sleep, so nothing is reported
// at all.
TEST(AnalysisTicker, EndsAtOnceWhenAFlagIsAlreadySet) {
  std::vector<Update> updates;
  AnalysisTicker ticker{.cancel = std::make_shared<std::atomic<bool>>(true),
                        .stop = std::make_shared<std::atomic<bool>>(false),
                        .update = [&](const std::string& stage, std::int64_t p) { updates.push_back({stage, p}); }};
  run_analysis_progress_ticker(ticker);
  EXPECT_TRUE(updates.empty());
}

// Reports from several workers arrive in order and are all written before
// drain() returns, so a later stage can't be overtaken by a count.
TEST(PreparingProgress, WritesEveryReportInOrderBeforeDrainReturns) {
  // The callback may run on another thread than the test, so the list is guarded both there and in
  // the checks below.
  std::mutex mutex;
  std::vector<std::string> written;
  PreparingProgress progress([&](const std::string& stage, std::int64_t p) {
    EXPECT_EQ(p, 0);
    std::lock_guard lock(mutex);
    written.push_back(stage);
  });
  for (std::size_t i = 1; i <= 50; ++i) progress.report(i, 50);
  progress.drain();
  std::lock_guard lock(mutex);
  // All 50 are there, so reports waiting in the queue are neither merged nor dropped.
  ASSERT_EQ(written.size(), 50U);
  EXPECT_EQ(written.front(), "preparing:done=1:total=50");
  EXPECT_EQ(written.back(), "preparing:done=50:total=50");
}

}  // namespace
}  // namespace kerbonix::analysis
