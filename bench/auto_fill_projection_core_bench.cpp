// The prepared projection core of a generated 200-field plan foundation: the
// four safety steps on the CPU pool (four at once), beside the same step
// builder run one step after another and pooled the same way.

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "auto_fill/plan/foundation.hpp"
#include "auto_fill/plan/projection_core.hpp"
#include "common/cpu_pool.hpp"

namespace kerbonix::auto_fill::plan {
namespace {

// Times two ways of turning one prepared set of inputs into a pooled projection. The inputs are
// built once, on first use and before a timed loop starts, and are then only read, so both
// benchmarks work on identical data. One hands the step builder to build_prepared_projection_core;
// the other calls it for each step index in turn and passes the filled array to
// pool_safety_step_projections. Both report the row count of their last result, so a difference in
// the work done would show.
constexpr int kFields = 200;
constexpr const char* kSources[] = {"kerboai", "discogs", "bestbuy", "ebay"};
constexpr const char* kCoreId = "auto-fill-projection-core-v1-0123456789abcdef0123456789abcdef";

auto_fill::model::AutoFillPlanSnapshotCandidate candidate(const char* source, std::string value, double score) {
  auto_fill::model::AutoFillPlanSnapshotCandidate c;
  c.source = source;
  c.value = std::move(value);
  c.score = score;
  c.reasons = {"source_value"};
  c.evidence_ref = std::string(source) + ":1";
  c.result_id = std::string(source) + "-result";
  c.support_count = 1;
  c.source_result_count = 1;
  return c;
}

// Every tenth field is a tag field with up to nine values; the others are
// single-valued, with two to four sources that mostly agree.
struct Fixture {
  ProjectionCoreBuildInputs inputs;

  Fixture() {
    std::vector<auto_fill::model::AutoFillPlanSnapshotField> fields;
    Json template_fields = Json::array();
    for (int i = 0; i < kFields; ++i) {
      auto_fill::model::AutoFillPlanSnapshotField field;
      const std::string name = "Aspect " + std::to_string(i);
      field.field_path = i == 0 ? "title" : "item_specifics." + name;
      const bool tags = i % 10 == 5;
      // Field 0 is the title and gets no template entry; the other 199 are listed, 20 of them as
      // tags (5, 15, up to 195).
      if (i > 0) template_fields.push_back({{"key", name}, {"type", tags ? "tags" : "text"}});
      const int sources = 2 + i % 3;
      for (int s = 0; s < sources; ++s) {
        std::string value;
        if (tags) {
          // Between three and nine tags, shifted by source so that the lists differ: field 5 gets
          // 8, 9, 3 and 4 tags from its four sources.
          const int count = 3 + (i + s) % 7;
          for (int v = 0; v < count; ++v) value += (v ? ", " : "") + std::string("Tag ") + std::to_string(v);
        } else {
          // Only a fourth source disagrees, so just the single-valued fields with i % 3 == 2 hold
          // a conflict.
          value = "Value " + std::to_string(i) + (s == 3 ? " alt" : "");
        }
        // Scores rise with the source index, so a differing fourth value is also the highest
        // scored: field 2 gets 62, 69, 76 and 83.
        field.candidates.push_back(candidate(kSources[s], value, 60.0 + 7 * s + i % 11));
      }
      fields.push_back(std::move(field));
    }
    inputs.listing.id = "bench-listing";
    inputs.template_row.id = "bench-template";
    inputs.template_row.fields_json = template_fields.dump();
    inputs.policy.create_custom_item_specifics = false;
    // The builder reads template_row, so its id and fields_json have to be set before this call.
    inputs.foundation = std::make_shared<const AutoFillPlanFoundation>(
        build_auto_fill_plan_foundation(fields, inputs.template_row, inputs.aspect_index, true));
  }
};

const Fixture& fixture() {
  static const Fixture fx;
  return fx;
}

void BM_ProjectionCoreOnFourThreads(benchmark::State& state) {
  const Fixture& fx = fixture();
  std::size_t rows = 0;
  for (auto _ : state) {
    auto built = build_prepared_projection_core(kCoreId, fx.inputs, build_safety_step_projection);
    if (!built) {
      state.SkipWithError(built.error().message.c_str());
      break;
    }
    rows = built->core->rows.size();
    benchmark::DoNotOptimize(built);
  }
  state.counters["rows"] = static_cast<double>(rows);
  state.counters["pool_threads"] = common::CpuPool::shared().size();
}
// The steps run on pool threads, whose work the main thread's CPU time leaves out, so wall time
// has to drive the measurement.
BENCHMARK(BM_ProjectionCoreOnFourThreads)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ProjectionCoreStepsInALoop(benchmark::State& state) {
  const Fixture& fx = fixture();
  std::size_t rows = 0;
  for (auto _ : state) {
    // Made anew in each iteration, because pooling moves the array away.
    std::array<SafetyStepProjection, kSafetyStepCount> steps;
    for (std::size_t i = 0; i < kSafetyStepCount; ++i) {
      auto step = build_safety_step_projection(i, fx.inputs, kCoreId);
      if (!step) {
        state.SkipWithError(step.error().message.c_str());
        // A break would leave only the inner loop and pool an array with unfilled steps.
        return;
      }
      steps[i] = std::move(*step);
    }
    auto built = pool_safety_step_projections(kCoreId, std::move(steps));
    if (!built) {
      state.SkipWithError(built.error().message.c_str());
      break;
    }
    rows = built->core->rows.size();
    benchmark::DoNotOptimize(built);
  }
  state.counters["rows"] = static_cast<double>(rows);
}
BENCHMARK(BM_ProjectionCoreStepsInALoop)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace kerbonix::auto_fill::plan

BENCHMARK_MAIN();
