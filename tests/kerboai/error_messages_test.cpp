/*
 * Pins the text shown for a failed HTTP answer, chosen from its status and JSON body, and the
 * notes given to an unsuccessful analysis. Both functions share kTrouble as the general message:
 * the first falls back to it when the body offers nothing fit to show, the second puts it at the
 * head of the notes.
 */
#include <gtest/gtest.h>

#include "kerboai/error_messages.hpp"

namespace kerbonix::kerboai {
namespace {

const std::string kTrouble(kKerboAiTroubleMessage);

TEST(DescribeAiErrorResponse, StatusAndBodyTable) {
  // Both strings are 161 bytes long but just this one is refused, so the limit of 160 has to count
  // characters.
  const std::string long_error(161, 'x');
  const std::string max_error = std::string(159, 'y') + "é";  // 160 characters, 161 bytes
  struct Case {
    long status;
    std::string body;
    std::string expected;
  } cases[] = {
      {401, R"({"error":"token bad"})",
       "Your account connection expired. Connect again in Settings, then retry KerboAI."},
      {402, "", "You don't have enough KerboAI credits for this run. Add credits, then try again."},
      {429, R"({"code":"  ERR_USAGE_LIMIT_REACHED "})", "You've reached your KerboAI limit for now. Try again later."},
      {429, R"({"code":"OTHER","error":"slow down"})", kTrouble},
      {429, "not json", kTrouble},
      {409, R"({"error":"  Already running  "})", "Already running"},
      {422, R"({"error":"Bad photo"})", "Bad photo"},
      {422, R"({"error":")" + long_error + R"("})", kTrouble},
      {422, R"({"error":")" + max_error + R"("})", max_error},
      {422, R"({"error":"   "})", kTrouble},
      {422, R"({"error":5})", kTrouble},
      {422, R"(["error"])", kTrouble},
      {500, R"({"error":"internal detail"})", kTrouble},
      {302, R"({"error":"moved"})", kTrouble},
  };
  for (const auto& c : cases)
    EXPECT_EQ(describe_ai_error_response(c.status, c.body), c.expected) << c.status << " " << c.body;
}

TEST(ApplyAiSuccessNote, LeadsFailedAnswersWithTheTroubleText) {
  AnalyzeResponse failed;
  failed.success = false;
  // The blank note is dropped and the trouble text already present is not added twice.
  failed.notes = std::vector<std::string>{"  ", kTrouble, "Blurry photo"};
  auto noted = apply_ai_success_note(failed);
  EXPECT_FALSE(noted.success);
  EXPECT_EQ(noted.notes, (std::vector<std::string>{kTrouble, "Blurry photo"}));

  AnalyzeResponse bare;
  EXPECT_EQ(apply_ai_success_note(bare).notes, std::vector<std::string>{kTrouble});

  // A successful answer keeps its notes untouched, even the blank one.
  AnalyzeResponse ok;
  ok.success = true;
  ok.notes = std::vector<std::string>{" ", "kept"};
  EXPECT_EQ(apply_ai_success_note(ok).notes, ok.notes);
}

}  // namespace
}  // namespace kerbonix::kerboai
