// Commands registered with an argument record: the record's members are read
// key by key in field order before the body runs, and the first argument that
// can't be read is the refusal, in the texts every command has always given.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/dispatch.hpp"
#include "app/invoke_args.hpp"
#include "core/listing_id.hpp"
#include "services/command_args.hpp"
#include "services/command_table.hpp"
#include "support/recording_app_handle.hpp"

namespace kerbonix {
namespace {

struct RecordProbeArgs {
  ListingId listing_id;
  std::string title;
  std::optional<std::int64_t> limit;
  std::optional<std::vector<ListingId>> ids;
};

// A form whose listing id is plain text in it, read after the whole form.
struct RecordProbeForm {
  std::string id;
  std::string name;
};

}  // namespace
}  // namespace kerbonix

namespace kerbonix::records {
template <>
inline constexpr auto kFields<RecordProbeArgs> =
    fields("RecordProbeArgs", field("listingId", &RecordProbeArgs::listing_id),
           field("title", &RecordProbeArgs::title), field("limit", &RecordProbeArgs::limit),
           field("ids", &RecordProbeArgs::ids));
template <>
inline constexpr auto kFields<RecordProbeForm> =
    fields("RecordProbeForm", field("id", &RecordProbeForm::id), field("name", &RecordProbeForm::name));
}  // namespace kerbonix::records

namespace kerbonix {
namespace {

class ArgumentRecords : public ::testing::Test {
 protected:
  ArgumentRecords() {
    services::add_command<RecordProbeArgs>(table_, "probe", [this](services::CommandContext&, RecordProbeArgs&& args)
                                                                -> Result<Json> {
      ++bodies_run_;
      Json ids = nullptr;
      if (args.ids) {
        ids = Json::array();
        for (const ListingId& id : *args.ids) ids.push_back(id.str());
      }
      return Json{{"listingId", args.listing_id.str()},
                  {"title", args.title},
                  {"limit", args.limit ? Json(*args.limit) : Json()},
                  {"ids", ids}};
    });
    services::add_command<RecordProbeForm>(table_, "probe_form", [this](services::CommandContext&,
                                                                        RecordProbeForm&& form) -> Result<Json> {
      TRY_VOID(services::read_form_listing_id(form.id));
      ++bodies_run_;
      return Json{{"id", form.id}, {"name", form.name}};
    });
  }

  // The arguments as JSON text, as the faces receive them.
  std::pair<bool, Json> call(std::string_view name, std::string_view text) {
    auto args = app::parse_invoke_args(text);
    EXPECT_TRUE(args) << text;
    std::pair<bool, Json> out{false, Json()};
    app::run_command(table_, app_, name, *args, [&](bool ok, Json value) { out = {ok, std::move(value)}; });
    return out;
  }

  services::CommandTable table_;
  testing::RecordingAppHandle app_;
  int bodies_run_ = 0;
};

std::string refusal(std::string_view key, std::string_view reason, std::string_view command = "probe") {
  return "invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + std::string(reason);
}

TEST_F(ArgumentRecords, EachArgumentIsReadOrRefusedWithTheTextOfItsKey) {
  const std::string overlong(ListingId::kMaxBytes + 1, 'x');
  // Written into JSON text: the tab as its escape.
  const std::string padded_long = "\u3000 " + std::string(ListingId::kMaxBytes, 'y') + " \\t";
  struct Case {
    std::string text;
    bool ok;
    Json answer;  // the echoed arguments, or the refusal
  };
  const Case cases[] = {
      {R"({"listingId":" L1\t","title":"T"})", true,
       Json{{"listingId", "L1"}, {"title", "T"}, {"limit", nullptr}, {"ids", nullptr}}},
      // Null is no value for an optional argument, and an unknown key is ignored.
      {R"({"listingId":"L1","title":"T","limit":null,"ids":null,"other":1})", true,
       Json{{"listingId", "L1"}, {"title", "T"}, {"limit", nullptr}, {"ids", nullptr}}},
      {R"({"listingId":"L1","title":"T","limit":3,"ids":[" a ","b"]})", true,
       Json{{"listingId", "L1"}, {"title", "T"}, {"limit", 3}, {"ids", Json::array({"a", "b"})}}},
      // Padding doesn't count towards an id's length.
      {R"({"listingId":")" + padded_long + R"(","title":"T"})", true,
       Json{{"listingId", std::string(ListingId::kMaxBytes, 'y')}, {"title", "T"}, {"limit", nullptr},
            {"ids", nullptr}}},
      {R"({"title":"T"})", false, refusal("listingId", "command probe missing required key listingId")},
      {R"({"listingId":"L1","title":5})", false, refusal("title", "invalid type: integer `5`, expected a string")},
      {R"({"listingId":"L1","title":null})", false, refusal("title", "invalid type: null, expected a string")},
      {R"({"listingId":"L1","title":"T","limit":"3"})", false,
       refusal("limit", "invalid type: string \"3\", expected i64")},
      {R"({"listingId":"L1","title":"T","ids":[1]})", false,
       refusal("ids", "invalid type: integer `1`, expected a string")},
      {R"({"listingId":"L1","title":"T","title":"U"})", false, refusal("title", "duplicate field `title`")},
      // An overlong id is refused in its own words, not as invalid arguments.
      {R"({"listingId":")" + overlong + R"(","title":"T"})", false, std::string(ListingId::kTooLong)},
      {R"({"listingId":"L1","title":"T","ids":["a",")" + overlong + R"("]})", false,
       std::string(ListingId::kTooLong)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const int bodies_before = bodies_run_;
    const auto [ok, answer] = call("probe", c.text);
    EXPECT_EQ(ok, c.ok);
    EXPECT_EQ(answer, c.answer);
    EXPECT_EQ(bodies_run_ - bodies_before, c.ok ? 1 : 0);
  }
}

// With two bad arguments, the refusal names the first in field order, however
// the keys were written.
TEST_F(ArgumentRecords, OfTwoBadArgumentsTheFirstInFieldOrderIsReported) {
  const std::string overlong(ListingId::kMaxBytes + 1, 'x');
  struct Case {
    std::string command;
    std::string text;
    std::string refusal;
  };
  const Case cases[] = {
      {"probe", R"({"title":5})", refusal("listingId", "command probe missing required key listingId")},
      {"probe", R"({"limit":"3","title":5,"listingId":"L1"})",
       refusal("title", "invalid type: integer `5`, expected a string")},
      {"probe", R"({"title":5,"listingId":")" + overlong + R"("})", std::string(ListingId::kTooLong)},
      {"probe", R"({"ids":[")" + overlong + R"("],"listingId":"L1"})",
       refusal("title", "command probe missing required key title")},
      // A form is decoded whole before its id is read as a listing id.
      {"probe_form", R"({"id":")" + overlong + R"("})",
       refusal("name", "command probe_form missing required key name", "probe_form")},
      {"probe_form", R"({"id":")" + overlong + R"(","name":"n"})", std::string(ListingId::kTooLong)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const auto [ok, answer] = call(c.command, c.text);
    EXPECT_FALSE(ok);
    EXPECT_EQ(answer, Json(c.refusal));
  }
  EXPECT_EQ(bodies_run_, 0);
  const auto [ok, answer] = call("probe_form", R"({"id":" f1 ","name":"n"})");
  EXPECT_TRUE(ok);
  EXPECT_EQ(answer, (Json{{"id", "f1"}, {"name", "n"}}));
}

}  // namespace
}  // namespace kerbonix
