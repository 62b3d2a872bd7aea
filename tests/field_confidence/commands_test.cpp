// The field confidence commands as the page calls them after a real start-up,
// and the background refresh that start-up wires to the same table.

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "support/fixture_sql.hpp"
#include "db/pool_statements.hpp"
#include "db/sqlite.hpp"
#include "listings/listing.hpp"
#include "listings/save_form.hpp"
#include "resolution/inputs/inputs_state.hpp"
#include "resolution/runs/confidence_table.hpp"
#include "resolution/runs/runs_state.hpp"
#include "services/app_state.hpp"
#include "services/events.hpp"
#include "sources/pipeline/provenance_refresh.hpp"
#include "support/spin_wait.hpp"
#include "support/temp_app.hpp"

namespace kerbonix {
namespace {

// GoogleTest builds a new fixture for each test, so the app and its database are fresh, and the
// app member exists before SetUp inserts rows through it. L1 has a template and two source
// summaries and can be scored; L2 has no template and serves the cases where no table can be
// built.
class FieldConfidenceCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    // Both summaries agree with the listing on the record label but say Vinyl where it says CD, so
    // the format field has competing values.
    exec(R"sql(
      INSERT INTO templates (id, name, fields_json, default_settings_json, ai_prompt, ai_schema_json, created_at,
        updated_at, services_json)
      VALUES ('t1', 'Music', '[{"key":"record_label"},{"key":"format"}]', '{}', '', '{}', 'x', 'x', '["discogs"]');
      INSERT INTO listings (id, template_id, status, title, description, price, condition, item_specifics_json,
        discogs_summary_json, wikidata_summary_json, created_at, updated_at)
      VALUES ('L1', 't1', 'draft', 'Blue Train', 'An LP', 0, '', '{"Record Label":"Blue Note","Format":"CD"}',
        '{"fields":{"record_label":"Blue Note","format":"Vinyl"}}',
        '{"fields":{"record_label":"Blue Note","format":"Vinyl"}}',
        'x', '2026-01-01T00:00:00+00:00');
    )sql");
    ::kerbonix::testing::insert_listing_without_template(*app.state().db, "L2", "2026-01-01T00:00:00+00:00");
  }
  void exec(std::string_view sql) { ::kerbonix::testing::exec_fixture_sql(*app.state().db, sql); }
  // The cache held in the app's own state, so a test can look up what a command stored.
  resolution::runs::FieldConfidenceTableCache& tables() {
    return resolution::runs::resolution_runs_state(app.state()).confidence_tables.cache;
  }
  // Works the signature out from the database as it is now, independently of any command's answer.
  // A failure is recorded with EXPECT and gives an empty string, because ASSERT can't be used in a
  // function that returns a value.
  std::string signature(std::string_view id) {
    auto s = resolution::runs::compute_field_confidence_table_signature(resolution::inputs::signature_hash_memo(app.state()), *app.state().db, id);
    EXPECT_TRUE(s) << s.error();
    return s ? *s : std::string();
  }
  // Callers compare the result with lists that aren't alphabetical, so they check the order of the
  // keys as well as their names. That relies on Json keeping insertion order.
  static std::vector<std::string> keys(const Json& object) {
    std::vector<std::string> out;
    for (const auto& [k, v] : object.items()) out.push_back(k);
    return out;
  }
  // Every background refresh and announcement of the app has finished.
  void settle() {
    // Both mutexes are taken together, so the two refresh tables are seen at the same moment and
    // work can't pass from one to the other between the checks. If the wait times out, the
    // assertion fails the test but returns only from settle(); the caller carries on.
    ASSERT_TRUE(kerbonix::testing::spin_until([&] {
      auto& provenance = sources::pipeline::source_pipeline_state(app.state()).provenance_refreshes;
      auto& confidence = *app.state().field_confidence_refreshes;
      std::scoped_lock lock(provenance.mutex, confidence.mutex);
      return provenance.entries.empty() && confidence.reruns.empty() &&
             app.state().listing_write_locks->empty();
    }));
  }
  // Events for all listings share one name, so they are told apart by the id in the payload.
  std::vector<Json> confidence_events(std::string_view id) {
    std::vector<Json> out;
    for (const auto& e : app.app().events_named(services::kListingFieldConfidenceChangedEvent)) {
      if (e.payload.at("listing_id") == id) out.push_back(e.payload);
    }
    return out;
  }

  testing::TempApp app;
};

TEST_F(FieldConfidenceCommands, TableAnswersUnderItsSignature) {
  // The padded id must come back trimmed, as "L1".
  auto answer = app.invoke("get_listing_field_confidence_table", Json{{"listingId", "  L1 "}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(keys(*answer), (std::vector<std::string>{"listingId", "signature", "cutOffs", "autoUseSourceIds",
                                                     "countedSourceIds", "buildTimingsMs"}));
  EXPECT_EQ(answer->at("listingId"), "L1");
  EXPECT_EQ(answer->at("signature"), signature("L1"));
  EXPECT_EQ(answer->at("signature").get<std::string>().size(), 16u);
  // No source's auto use is on by default: level 0 alone.
  ASSERT_EQ(answer->at("cutOffs").size(), 1u);
  EXPECT_EQ(answer->at("cutOffs")[0].at("threshold"), 0);
  EXPECT_EQ(answer->at("autoUseSourceIds"), Json::array());
  EXPECT_EQ(keys(answer->at("buildTimingsMs")),
            (std::vector<std::string>{"baseLoad", "evidenceLoad", "scoring", "total", "cutOffCount", "fieldCount",
                                      "candidateCount"}));
  EXPECT_EQ(answer->at("buildTimingsMs").at("cutOffCount"), 1);
  bool has_format = false;
  // The template's key "format" shows up in the table under the path "item_specifics.format".
  for (const auto& row : answer->at("cutOffs")[0].at("fields")) {
    has_format = has_format || row.at("fieldPath") == "item_specifics.format";
  }
  EXPECT_TRUE(has_format) << answer->dump();

  // Unchanged inputs: the cached table, timings and all.
  auto again = app.invoke("get_listing_field_confidence_table", Json{{"listingId", "L1"}});
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(*again, *answer);
  // The signature is part of the lookup, so this finds the table only if it was stored under what
  // the inputs hash to now.
  EXPECT_EQ(tables().lookup("L1", signature("L1"))->signature, signature("L1"));
}

TEST_F(FieldConfidenceCommands, TableRefusals) {
  struct Case {
    Json args;
    std::string message;
  };
  // A blank id is refused as a missing listing, whereas L2 exists and gets as far as the template
  // check. Messages are matched as substrings, so text around them is allowed.
  for (const Case& c : std::vector<Case>{
           {Json{{"listingId", "   "}}, "Listing not found. Refresh the list."},
           {Json{{"listingId", "L2"}}, "Template not found for this listing. Restore the template or choose another listing."},
       }) {
    auto answer = app.invoke("get_listing_field_confidence_table", c.args);
    ASSERT_FALSE(answer) << c.args.dump();
    EXPECT_NE(answer.error().message.find(c.message), std::string::npos) << answer.error();
  }
  // A failed build caches nothing.
  EXPECT_EQ(tables().lookup("L2", signature("L2")), nullptr);
}

TEST_F(FieldConfidenceCommands, SwitchPreviewAnswersWithTheBaseSignature) {
  // The source id is trimmed and lower-cased as well: " DISCOGS " is answered as "discogs".
  auto answer = app.invoke("get_listing_field_confidence_switch_preview",
                           Json{{"listingId", " L1 "}, {"sourceId", " DISCOGS "}, {"enabled", true}});
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(keys(*answer), (std::vector<std::string>{"baseSignature", "sourceId", "enabled", "table"}));
  const std::string base = signature("L1");
  EXPECT_EQ(answer->at("baseSignature"), base);
  EXPECT_EQ(answer->at("sourceId"), "discogs");
  EXPECT_EQ(answer->at("enabled"), true);
  const Json& table = answer->at("table");
  EXPECT_EQ(table.at("listingId"), "L1");
  // The prefix, source and state around the base signature keep a preview's signature distinct
  // from that of a real table, and "on" distinct from "off".
  EXPECT_EQ(table.at("signature"), "preview:" + base + ":discogs:true");
  // Switched on in the simulation only: the preview's table uses it, the stored settings don't.
  const auto& sources = table.at("autoUseSourceIds");
  EXPECT_NE(std::find(sources.begin(), sources.end(), Json("discogs")), sources.end()) << table.dump();

  // Asked for after the preview, the real table shows that neither the signature nor the stored
  // auto use has moved.
  auto real = app.invoke("get_listing_field_confidence_table", Json{{"listingId", "L1"}});
  ASSERT_TRUE(real) << real.error();
  EXPECT_EQ(real->at("signature"), base);
  EXPECT_EQ(real->at("autoUseSourceIds"), Json::array());

  // Previewing the state the source has already keeps the preview form.
  auto off = app.invoke("get_listing_field_confidence_switch_preview",
                        Json{{"listingId", "L1"}, {"sourceId", "discogs"}, {"enabled", false}});
  ASSERT_TRUE(off) << off.error();
  EXPECT_EQ(off->at("table").at("signature"), "preview:" + base + ":discogs:false");
  EXPECT_EQ(off->at("table").at("autoUseSourceIds"), Json::array());
}

TEST_F(FieldConfidenceCommands, SwitchPreviewRefusals) {
  struct Case {
    Json args;
    std::string message;
  };
  // The second case is wrong in both listing and source and expects the listing's message, which
  // fixes the order of the checks. For L2 the source is a known one, so the template is what
  // fails. The last case sends a string for a boolean and only needs the message to name the
  // argument.
  for (const Case& c : std::vector<Case>{
           {Json{{"listingId", "L1"}, {"sourceId", "myspace"}, {"enabled", true}}, "Unknown source."},
           {Json{{"listingId", " "}, {"sourceId", "myspace"}, {"enabled", true}},
            "Listing not found. Refresh the list."},
           {Json{{"listingId", "L2"}, {"sourceId", "ebay"}, {"enabled", true}},
            "Template not found for this listing. Restore the template or choose another listing."},
           {Json{{"listingId", "L1"}, {"sourceId", "ebay"}, {"enabled", "yes"}}, "enabled"},
       }) {
    auto answer = app.invoke("get_listing_field_confidence_switch_preview", c.args);
    ASSERT_FALSE(answer) << c.args.dump();
    EXPECT_NE(answer.error().message.find(c.message), std::string::npos) << answer.error();
  }
}

TEST_F(FieldConfidenceCommands, AWriteEndsInATableUnderTheNewSignature) {
  auto before = app.invoke("get_listing_field_confidence_table", Json{{"listingId", "L1"}});
  ASSERT_TRUE(before) << before.error();
  // Earlier refreshes must finish before the events are counted, or a late one could pass for the
  // result of the save.
  settle();
  const std::size_t seen = confidence_events("L1").size();

  listings::Listing stored;
  {
    // The inner block gives the connection up before the save is invoked.
    auto conn = app.state().db->acquire();
    ASSERT_TRUE(conn);
    auto row = (*conn)->query_one("SELECT * FROM listings WHERE id = 'L1'");
    // Two checks in one: the query succeeded, and it found a row.
    ASSERT_TRUE(row && *row);
    stored = *listings::decode_listing_row(**row);
  }
  Json form = listings::testing::save_form_of(stored);
  form["title"] = "Blue Train (mono)";
  // Taken from the row just read, so it matches the stored time when the save arrives.
  form["ifUpdatedAt"] = stored.updated_at;
  auto saved = app.invoke("save_listing", form);
  ASSERT_TRUE(saved) << saved.error();
  settle();

  const std::string now = signature("L1");
  // The signatures must differ, or a table from before the save would satisfy the wait below.
  EXPECT_NE(now, before->at("signature").get<std::string>());
  // The refresh's last announcement may still be on its way out.
  ASSERT_TRUE(kerbonix::testing::spin_until([&] {
    // One snapshot serves all the conditions, and their order matters: a size above the earlier
    // count proves there is a last event, and the null check comes before the signature is read
    // from its table.
    const auto events = confidence_events("L1");
    return events.size() > seen && !events.back().at("table").is_null() &&
           events.back().at("table").at("signature") == now;
  })) << confidence_events("L1").back().dump();
  EXPECT_EQ(confidence_events("L1").back().at("table").at("listingId"), "L1");
}

TEST_F(FieldConfidenceCommands, ARefreshThatCannotBuildAnnouncesNoTable) {
  // Scheduled directly, with no command or write involved. L2 has no template, so the build fails,
  // yet listeners still get an event, with null in place of the table.
  ASSERT_TRUE(services::schedule_field_confidence_refresh(app.app(), ListingId::trusted("L2")));
  ASSERT_TRUE(kerbonix::testing::spin_until([&] { return !confidence_events("L2").empty(); }));
  // Waiting for the first event and then for all work to end gives a second announcement the
  // chance to appear before exactly one is required.
  settle();
  const auto events = confidence_events("L2");
  ASSERT_EQ(events.size(), 1u);
  EXPECT_TRUE(events[0].at("table").is_null());
}

}  // namespace
}  // namespace kerbonix
