// The README's walk through `kerbonix invoke`, run line by line through the
// built program against the fake cloud, so that what it tells a seller stays
// what the program does.
//
// The walk's commands are the lines of its ```sh blocks: each is
// `kerbonix invoke <command>`, optionally followed by the arguments in single
// quotes (which may run over several lines). Words in angle brackets stand for
// values: the seller's own (a token, the code eBay hands back) or ids from an
// earlier answer; the table below says where each comes from. Paths under
// /home/me/Pictures are the test's own files.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "faces/program_fixture.hpp"
#include "support/fake_cloud.hpp"
#include "support/fake_ebay.hpp"
#include "support/fake_ebay_categories.hpp"
#include "support/fake_kerboai.hpp"
#include "support/fake_registry.hpp"
#include "support/fake_bestbuy.hpp"
#include "support/fake_discogs.hpp"
#include "support/fake_discogs_database.hpp"
#include "support/fake_wikidata.hpp"
#include "support/fake_wikipedia.hpp"
#include "support/source_dir.hpp"
#include "support/test_images.hpp"
#include "support/zip_fixture.hpp"

namespace kerbonix {
namespace readme_walk_test_detail {

namespace fs = std::filesystem;
using testing::FakeCloud;
using testing::FakeDiscogs;
using testing::FakeDiscogsDatabase;
using testing::FakeEbay;
using testing::FakeKerboAi;
using testing::FakeBestBuy;
using testing::FakeEbayBrowse;
using testing::FakeEbayCategories;
using testing::FakeEbayTaxonomySuggestions;
using testing::FakeRegistry;
using testing::FakeWikidata;
using testing::FakeWikipedia;
using testing::FakeResponse;

constexpr std::string_view kWalkHeading = "## Walking through a listing with `kerbonix invoke`";
constexpr std::string_view kPicturesFolder = "/home/me/Pictures";

struct WalkCommand {
  std::string name;
  std::string args;  // the text between the quotes; "" when none
  int line = 0;      // in README.md
};

// The commands of the walk's ```sh blocks, in order.
std::vector<WalkCommand> walk_commands(const std::string& readme) {
  std::vector<WalkCommand> out;
  std::istringstream in(readme);
  bool in_walk = false;
  bool in_block = false;
  int number = 0;
  std::optional<WalkCommand> open;  // arguments still running over lines
  for (std::string line; std::getline(in, line);) {
    ++number;
    if (!in_block && line.starts_with("## ")) in_walk = line == kWalkHeading;
    if (!in_walk) continue;
    if (line.starts_with("```")) {
      EXPECT_FALSE(open) << "README.md:" << open->line << ": the arguments' quote is not closed";
      in_block = !in_block && line == "```sh";
      continue;
    }
    if (!in_block) continue;
    if (open) {
      const std::size_t end = line.find('\'');
      open->args += "\n" + line.substr(0, end);
      if (end != std::string::npos) {
        EXPECT_EQ(line.substr(end), "'") << "README.md:" << number << ": text after the arguments";
        out.push_back(std::move(*open));
        open.reset();
      }
      continue;
    }
    if (line.empty() || line.starts_with("#")) continue;
    static const std::regex kCommand(R"(kerbonix invoke ([a-z_]+)(?: '(.*))?)");
    std::smatch m;
    if (!std::regex_match(line, m, kCommand)) {
      ADD_FAILURE() << "README.md:" << number << ": not a `kerbonix invoke <command> '<json>'` line: " << line;
      continue;
    }
    WalkCommand command{m[1], "", number};
    if (m[2].matched) {
      const std::string rest = m[2];
      const std::size_t end = rest.find('\'');
      command.args = rest.substr(0, end);
      if (end == std::string::npos) {
        open = std::move(command);
        continue;
      }
      EXPECT_EQ(rest.substr(end), "'") << "README.md:" << number << ": text after the arguments";
    }
    out.push_back(std::move(command));
  }
  return out;
}

class ReadmeWalk : public testing::ProgramFixture {
 protected:
  ReadmeWalk() : ProgramFixture("kerbonix-readme") {}

  void SetUp() override {
    ProgramFixture::SetUp();
    if (IsSkipped()) return;
    make_pictures();
    script_cloud();
  }

  // The seller's files: a folder of two photos and one more, and a ZIP archive.
  void make_pictures() {
    pictures_ = root_ / "Pictures";
    fs::create_directories(pictures_ / "lamp");
    testing::write_image(pictures_ / "lamp" / "front.jpg", testing::solid_image(64, 48, {200, 160, 60}));
    testing::write_image(pictures_ / "lamp" / "back.jpg", testing::solid_image(64, 48, {180, 140, 50}));
    testing::write_image(pictures_ / "lamp" / "side.jpg", testing::solid_image(48, 64, {190, 150, 55}));
    const std::string jpeg = testing::encode(testing::solid_image(40, 40, {20, 20, 20}), platform::ImageFormat::jpeg);
    testing::write_file(pictures_ / "records.zip",
                        testing::build_zip({testing::zip_member("record-front.jpg", jpeg),
                                            testing::zip_member("record-back.jpg", jpeg)}));
  }

  void script_cloud() {
    ebay_.script_sign_in_start("oauth",
                               FakeEbay::authorize_answer("https://auth.sandbox.ebay.com/oauth2/authorize?x=1"));
    ebay_.script_sign_in_finish("oauth", FakeResponse{200, R"({"ok":true})"});
    ebay_.script_trading("GetUser", FakeEbay::get_user_reply("<Ack>Success</Ack><User><UserID>seller</UserID></User>"));
    ebay_.script_oauth_status(FakeEbay::oauth_status_answer(R"({"connected":true,"username":"seller"})"));
    kerboai_.sign_automatically();
    kerboai_.script("/analyze", FakeKerboAi::json_answer(FakeKerboAi::analysis("Brass desk lamp")));
    registry_.on_register(FakeResponse{200, R"({"ok":true})"});
    ebay_.script_uploads({{FakeEbay::image_answer("https://i.ebayimg.test/images/lamp.jpg"), {}}});
    ebay_.script_trading("VerifyAddFixedPriceItem",
                         FakeEbay::item_call_answer("VerifyAddFixedPriceItem", std::nullopt));
    ebay_.script_trading("AddFixedPriceItem", FakeEbay::added_item_answer("AddFixedPriceItem", "110001"));
    ebay_.script_trading("ReviseFixedPriceItem", FakeEbay::item_call_answer("ReviseFixedPriceItem", "110001"));
    ebay_.script_trading("EndItem", FakeEbay::trading_answer("EndItem"));
    // The seller may promote; the general campaign is made for the listing.
    ebay_.script_eligibility(FakeEbay::eligibility_answer(
        Json::array({{{"programType", "PROMOTED_LISTINGS_STANDARD"}, {"status", "ELIGIBLE"}}})));
    ebay_.script_campaigns({{FakeEbay::campaigns_answer(Json::array()), {}}});
    ebay_.script_marketing(std::string(FakeEbay::kCampaignsRoute), FakeEbay::created_answer("/ad_campaign/G7"));
    ebay_.script_marketing(FakeEbay::campaign_route("G7", "ad"), FakeEbay::created_answer("/ad/A7"));
    // The retry finds the ad there and sets its rate again.
    ebay_.script_marketing(FakeEbay::campaign_route("G7", "update_ad_rate_strategy"), FakeResponse{204, ""});
    ebay_.script_marketing(FakeEbay::campaign_route("G7", "bulk_update_ads_bid_by_listing_id"),
                           FakeEbay::bulk_answer(Json::array({{{"listingId", "110001"}, {"statusCode", 200}}})));
    registry_.on_reconcile(FakeRegistry::listing_answer(FakeRegistry::record(std::nullopt, "110001", std::nullopt)));
    discogs_.on_start(FakeDiscogs::start_answer("https://discogs.com/oauth/authorize?oauth_token=rt"));
    discogs_.on_finish(FakeResponse{200, R"({"username":"seller"})"});
    discogs_database_.search(
        FakeDiscogsDatabase::search_page({FakeDiscogsDatabase::result("release", 249504, "Brass Lamp - Lamplight")}));
    bestbuy_.products("search=brass&search=desk&search=lamp",
                      FakeBestBuy::page({FakeBestBuy::api_product(6501234, "Brass Desk Lamp")}));
    bestbuy_.product(6501234, FakeBestBuy::api_product(6501234, "Brass Desk Lamp"));
    wikipedia_.search(FakeWikipedia::search_body({"Desk lamp"}, 1));
    wikipedia_.summary("Desk lamp",
                       Json{{"title", "Desk lamp"}, {"extract", "A desk lamp with a green glass shade."}}.dump());
    wikidata_.default_search(FakeWikidata::page({FakeWikidata::hit("Q1138737", "desk lamp", "lamp for a desk")}));
    wikidata_.entity("Q1138737", Json{{"type", "item"}, {"id", "Q1138737"},
                                      {"labels", {{"en", {{"language", "en"}, {"value", "desk lamp"}}}}}});
    categories_.script(FakeEbayCategories::kDefaultTreeRoute,
                       FakeEbayCategories::json_answer(Json{{"categoryTreeId", "0"}, {"categoryTreeVersion", "130"}}));
    categories_.script(FakeEbayTaxonomySuggestions::suggestions_route("0"),
                       FakeEbayTaxonomySuggestions::suggestions_answer(
                           {{"112581", "Lamps", {{"20697", "Lamps, Lighting & Ceiling Fans"}}}}));
    browse_.script_default_search(FakeEbayBrowse::search_page(
        1, {FakeEbayBrowse::item_summary("v1|110000000001|0", "Brass desk lamp, green shade", 39.0)}));
  }

  // The values the walk's placeholders stand for: the seller's own, fixed
  // here, and those read from the answer of an earlier command.
  struct Source {
    std::string command;
    std::function<std::string(const Json&)> read;
  };
  const std::map<std::string, std::string, std::less<>> kGiven = {
      {"<cloud-token>", "test-cloud-token"},
      {"<ebay-code>", "v^1.1#i^1#code-from-ebay"},
      {"<discogs-callback-address>", "http://127.0.0.1:45817/discogs/callback?oauth_token=rt&oauth_verifier=vf"},
  };
  // The value at `pointer` in an answer, as text ("" when there is none).
  static std::function<std::string(const Json&)> at(const char* pointer) {
    return [pointer](const Json& answer) {
      const Json::json_pointer where(pointer);
      if (!answer.contains(where)) return std::string();
      const Json& value = answer.at(where);
      return value.is_string() ? value.get<std::string>() : value.dump();
    };
  }
  const std::map<std::string, Source, std::less<>> kFromAnswers = {
      {"<template-id>",
       {"list_templates",
        [](const Json& templates) {
          for (const Json& t : templates) {
            if (t.value("name", "") == "Default") return t.value("id", "");
          }
          return std::string();
        }}},
      {"<listing-id>", {"create_listing", at("/id")}},
      {"<photo-id>", {"list_unassigned_photos", at("/0/id")}},
      {"<bestbuy-sku>", {"bestbuy_search_for_listing", at("/projection/products/0/sku")}},
      {"<wikipedia-title>", {"wikipedia_search_for_listing", at("/projection/results/0/title")}},
      {"<wikidata-id>", {"wikidata_search_for_listing", at("/projection/results/0/id")}},
      {"<category-id>", {"get_ebay_category_suggestions", at("/categories/0/category_id")}},
  };

  // `text` with every placeholder replaced; a placeholder without a value fails the test.
  std::string substituted(const WalkCommand& command, std::string text) {
    for (std::size_t at = 0; (at = text.find(kPicturesFolder, at)) != std::string::npos;) {
      text.replace(at, kPicturesFolder.size(), pictures_.string());
      at += pictures_.string().size();
    }
    static const std::regex kPlaceholder("<[a-z-]+>");
    std::string out;
    std::sregex_iterator it(text.begin(), text.end(), kPlaceholder), end;
    std::size_t copied = 0;
    for (; it != end; ++it) {
      out += text.substr(copied, it->position() - copied);
      copied = it->position() + it->length();
      const std::string name = it->str();
      if (auto given = kGiven.find(name); given != kGiven.end()) {
        out += given->second;
      } else if (auto known = values_.find(name); known != values_.end()) {
        out += known->second;
      } else {
        ADD_FAILURE() << "README.md:" << command.line << ": " << name
                      << " has no value yet (no earlier command of the walk answers it)";
      }
    }
    return out + text.substr(copied);
  }

  void remember(const WalkCommand& command, const std::string& answer) {
    if (command.name == "resolve_fields") resolved_ = Json::parse(answer, nullptr, false);
    for (const auto& [name, source] : kFromAnswers) {
      if (source.command != command.name) continue;
      const Json value = Json::parse(answer, nullptr, false);
      const std::string read = value.is_discarded() ? std::string() : source.read(value);
      EXPECT_FALSE(read.empty()) << "README.md:" << command.line << ": " << command.name << " answered no "
                                 << name << ": " << answer;
      values_[name] = read;
    }
  }

  // Points the cloud at the fake, as a seller's install points at the maker's
  // cloud; the token is the walk's to set.
  void start_data_folder() { start_data_folder_at(cloud_.base_url(), "", /*with_token=*/false); }

  FakeCloud cloud_;
  FakeEbay ebay_{cloud_};
  FakeKerboAi kerboai_{cloud_};
  FakeRegistry registry_{cloud_};
  FakeBestBuy bestbuy_{cloud_};
  FakeDiscogs discogs_{cloud_};
  FakeDiscogsDatabase discogs_database_{cloud_};
  FakeWikipedia wikipedia_{cloud_};
  FakeWikidata wikidata_{cloud_};
  FakeEbayCategories categories_{cloud_};
  FakeEbayBrowse browse_{cloud_};
  fs::path pictures_;
  std::map<std::string, std::string, std::less<>> values_;
  Json resolved_;  // what the walk's resolve_fields answered
};

// The values resolve_fields offered for a field, as (source, value) pairs.
std::vector<std::pair<std::string, std::string>> offered(const Json& resolved, std::string_view field_path) {
  std::vector<std::pair<std::string, std::string>> out;
  if (!resolved.is_object() || !resolved.contains("fields")) return out;
  for (const Json& field : resolved["fields"]) {
    if (field.value("field_path", "") != field_path) continue;
    for (const Json& candidate : field["candidates"])
      out.emplace_back(candidate.value("source", ""), candidate.value("value", ""));
  }
  return out;
}

TEST(ReadmeWalkForm, TheWalkIsReadAsItsCommandsWithTheirArguments) {
  const std::string readme = std::string(kWalkHeading) +
                             "\n\n```sh\n# a comment\nkerbonix invoke list_jobs\n"
                             "kerbonix invoke get_listing '{\"id\":\"<listing-id>\"}'\n"
                             "kerbonix invoke save_listing '{\n  \"id\": \"x\"\n}'\n```\n"
                             "```json\nkerbonix invoke not_run\n```\n## Next\n```sh\nkerbonix invoke not_run\n```\n";
  const auto commands = walk_commands(readme);
  ASSERT_EQ(commands.size(), 3u);
  EXPECT_EQ(commands[0].name, "list_jobs");
  EXPECT_EQ(commands[0].args, "");
  EXPECT_EQ(commands[1].args, R"({"id":"<listing-id>"})");
  EXPECT_EQ(commands[2].name, "save_listing");
  EXPECT_EQ(commands[2].args, "{\n  \"id\": \"x\"\n}");
  EXPECT_EQ(commands[2].line, 7);
}

// Every command of the walk, with its arguments as written, answers and exits 0.
TEST_F(ReadmeWalk, EveryCommandOfTheWalkAnswers) {
  const std::string readme = read_file(testing::source_dir() / "README.md");
  const std::vector<WalkCommand> commands = walk_commands(readme);
  ASSERT_FALSE(commands.empty()) << "README.md has no walk under \"" << kWalkHeading << "\"";
  start_data_folder();
  for (const WalkCommand& command : commands) {
    SCOPED_TRACE("README.md:" + std::to_string(command.line) + ": " + command.name);
    std::vector<std::string> args = {"invoke", command.name};
    if (!command.args.empty()) args.push_back(substituted(command, command.args));
    const Outcome outcome = run(args);
    ASSERT_EQ(outcome.status, 0) << (args.size() > 2 ? args[2] : "") << "\n" << outcome.err;
    remember(command, outcome.out);
  }
  // What the walk says came of it: the token opens the cloud, eBay's code is
  // handed on for the sandbox, Discogs' address yields its verifier; then the
  // photos, the save, the publish, the promotion after the revise, the end.
  const auto finished = ebay_.sign_in_finish_requests("oauth");
  ASSERT_EQ(finished.size(), 1u);
  EXPECT_EQ(finished[0].header("Authorization"), "Bearer test-cloud-token");
  EXPECT_EQ(Json::parse(finished[0].body), (Json{{"code", "v^1.1#i^1#code-from-ebay"}, {"sandbox", true}}));
  const auto discogs_finished = discogs_.finish_requests();
  ASSERT_EQ(discogs_finished.size(), 1u);
  EXPECT_EQ(Json::parse(discogs_finished[0].body), (Json{{"oauth_token", "rt"}, {"verifier", "vf"}}));
  const std::string id = values_["<listing-id>"];
  EXPECT_EQ(text("SELECT count(*) FROM photos WHERE listing_id = '" + id + "'"), "2");
  EXPECT_EQ(text("SELECT title || '|' || price || '|' || ebay_item_id || '|' || status FROM listings WHERE id = '" +
                 id + "'"),
            "Brass desk lamp|22.0|110001|ended");
  EXPECT_EQ(text("SELECT group_concat(job_type || ':' || status, ' ') FROM (SELECT job_type, status FROM jobs "
                 "WHERE entity_id = '" + id + "' AND job_type IN ('publish', 'revise', 'promotion', 'end') "
                 "ORDER BY created_at)"),
            "publish:done revise:done promotion:done promotion:done end:done");
  // The catalog picks of the walk are the seller's: resolve_fields offers their values.
  using Offer = std::pair<std::string, std::string>;
  EXPECT_THAT(offered(resolved_, "title"), ::testing::Contains(Offer{"bestbuy", "Brass Desk Lamp"}))
      << resolved_.dump();
  EXPECT_THAT(offered(resolved_, "description"),
              ::testing::Contains(Offer{"wikipedia", "A desk lamp with a green glass shade."}))
      << resolved_.dump();
}

}  // namespace readme_walk_test_detail
}  // namespace kerbonix
