// Creating, saving, duplicating and deleting listings as the editor calls them.

#include <cctype>
#include <memory>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "app/dispatch.hpp"
#include "support/command_answer.hpp"
#include "db/column_reader.hpp"
#include "listings/listing.hpp"
#include "listings/listing_edit.hpp"
#include "listings_test_db.hpp"
#include "save_form.hpp"
#include "services/app_state.hpp"
#include "sources/pipeline/provenance_refresh.hpp"
#include "support/spin_wait.hpp"

namespace kerbonix::listings::testing {
namespace {

using ::testing::ElementsAre;

using Answer = ::kerbonix::testing::CommandAnswer;

// Columns a saved form always writes as numbers: filled so that a form built
// from the row compares equal to it.
const Columns kFilledNumbers{{"ebay_package_weight_major", "0"}, {"ebay_package_weight_minor", "0"},
                             {"ebay_package_length", "0"},       {"ebay_package_width", "0"},
                             {"ebay_package_depth", "0"},        {"ebay_buy_it_now_price", "0"},
                             {"ebay_reserve_price", "0"},        {"ebay_promotion_general_ad_rate_strategy", "'FIXED'"}};

// Runs the editor's commands against the test database of ListingsDb. A test seeds rows with SQL,
// sends a command through invoke(), then compares the answer, the stored rows and the recorded
// "listings:changed" events. Some announcements arrive after the command has answered, so a test
// that counts events after an earlier save calls clear_events() first.
class ListingEditing : public ListingsDb {
 protected:
  void SetUp() override {
    ListingsDb::SetUp();
    app_ = make_app();
  }
  // Tears down in the reverse order of SetUp: the application goes first, while the database
  // set-up it was made on is still in place.
  void TearDown() override {
    app_.reset();
    ListingsDb::TearDown();
  }

  // The answer holds ok and a value. The value is the command's result when ok is true and the
  // error text when it is false, which is why the tests compare both through the same member.
  Answer invoke(std::string_view name, const Json& args) {
    return ::kerbonix::testing::run_command_answer(*app_, name, args);
  }

  // Expects exactly one row. With none, at(0) throws, which fails the test instead of decoding
  // nothing.
  Listing stored(std::string_view id) {
    auto r = rows("SELECT * FROM listings WHERE id = " + lit(id));
    EXPECT_EQ(r.size(), 1u);
    return *decode_listing_row(r.at(0));
  }

  Json form_of(std::string_view id) { return save_form_of(stored(id)); }

  // "listings:changed" payloads since the last clear_events().
  std::vector<Json> listing_events() {
    // The handle keeps its events for the whole test, so seen_ is an index into that list: with 3
    // events marked and 5 recorded, the last 2 are returned. Without a call to clear_events() it
    // stays 0 and the events from the start of the test count.
    std::vector<Json> out;
    const auto events = app_->events_named("listings:changed");
    for (std::size_t i = seen_; i < events.size(); ++i) out.push_back(events[i].payload);
    return out;
  }
  // Earlier writes' deferred announcements land before the mark: a provenance
  // refresh keeps the listing's write lock until it has announced.
  void clear_events() {
    if (AppState* state = app_->state()) {
      // Both conditions are needed: no refresh may be waiting, and no listing write lock may still
      // be held by one that has left the queue but has yet to announce. The entries are read under
      // their own mutex because refreshes run on other threads.
      EXPECT_TRUE(kerbonix::testing::spin_until([&] {
        auto& pending = sources::pipeline::source_pipeline_state(*state).provenance_refreshes;
        std::lock_guard lock(pending.mutex);
        return pending.entries.empty() && state->listing_write_locks->empty();
      }));
    }
    // Taken after the wait. Marked earlier, a late announcement of a previous save would be
    // counted as the next command's.
    seen_ = app_->events_named("listings:changed").size();
  }

  std::string setting(std::string_view key) { return text("SELECT value FROM settings WHERE key = " + lit(key)); }

  // Inserts or replaces, so a test can set the same key twice. A replaced row keeps its old
  // updated_at, which these tests do not read.
  void set_setting(std::string_view key, std::string_view value) {
    exec("INSERT INTO settings (key, value, updated_at) VALUES (" + lit(key) + ", " + lit(value) +
         ", 'x') ON CONFLICT(key) DO UPDATE SET value = excluded.value");
  }

  std::unique_ptr<kerbonix::testing::RecordingAppHandle> app_;
  // Number of "listings:changed" events already accounted for; listing_events() starts at this
  // index.
  std::size_t seen_ = 0;
};

// The expected payload of one event. The names become a JSON array, which compares in order:
// {"listing", "decisions"} does not equal {"decisions", "listing"}.
Json domains(std::string_view id, std::vector<std::string> names) {
  return Json{{"listing_id", id}, {"domains", names}};
}

// ---- saving ----

TEST_F(ListingEditing, SavingTheSameFormTwiceRecordsNoChangeTheSecondTime) {
  // The row is stored with the stamp 2024-01-01T00:00:00+00:00, which the tests here send back as
  // ifUpdatedAt when they want the check to pass.
  insert_listing("L1", "Lamp", kFilledNumbers);
  Json form = form_of("L1");
  form["title"] = "Brass lamp";
  form["ebaySku"] = "SKU-7";
  form["ifUpdatedAt"] = "2024-01-01T00:00:00+00:00";
  Answer first = invoke("save_listing", form);
  ASSERT_TRUE(first.ok) << first.value;
  const std::string first_stamp = first.value.get<std::string>();
  EXPECT_EQ(text("SELECT updated_at FROM listings"), first_stamp);
  EXPECT_EQ(text("SELECT title || '/' || ebay_sku FROM listings"), "Brass lamp/SKU-7");

  // The form now equals the stored row in all but its stamp, so the second save has no field to
  // change and still has to pass the check.
  form["ifUpdatedAt"] = first_stamp;
  clear_events();
  Answer second = invoke("save_listing", form);
  ASSERT_TRUE(second.ok) << second.value;
  EXPECT_NE(second.value.get<std::string>(), first_stamp);  // every save moves updated_at
  // Only "listing" is announced: the stamp moved, but no field changed, so there is no new
  // decision to report. A save that does change a field adds "decisions".
  EXPECT_THAT(listing_events(), ElementsAre(domains("L1", {"listing"})));

  // The first stamp is now stale.
  Answer stale = invoke("save_listing", form);
  EXPECT_FALSE(stale.ok);
  EXPECT_EQ(stale.value, "Listing has changed since it was loaded. Please refresh.");
}

TEST_F(ListingEditing, AStaleFormChangesNothingAndAnnouncesNothing) {
  insert_listing("L1", "Lamp", kFilledNumbers);
  Json form = form_of("L1");
  form["title"] = "Other";
  form["ebaySku"] = "SKU-9";
  // One day before the stamp the row holds, so the form counts as stale.
  form["ifUpdatedAt"] = " 2023-12-31T00:00:00+00:00 ";
  Answer refused = invoke("save_listing", form);
  EXPECT_FALSE(refused.ok);
  EXPECT_EQ(refused.value, "Listing has changed since it was loaded. Please refresh.");
  // ebay_sku is NULL in this row. Without coalesce the whole concatenation would be NULL and the
  // title and stamp could not be compared.
  EXPECT_EQ(text("SELECT title || '/' || coalesce(ebay_sku, '-') || '/' || updated_at FROM listings"),
            "Lamp/-/2024-01-01T00:00:00+00:00");
  EXPECT_TRUE(listing_events().empty());

  form["ifUpdatedAt"] = "   ";  // blank: no check
  EXPECT_TRUE(invoke("save_listing", form).ok);
}

// Numbers out of their range are refused whole: nothing of the form is stored.
TEST_F(ListingEditing, ASaveWithANumberOutOfRangeIsRefusedAndStoresNothing) {
  insert_listing("L1", "Lamp", kFilledNumbers);
  struct Case {
    const char* key;
    Json value;
    const char* message;  // empty: accepted
  };
  // The refused cases have to come before the accepted ones. An accepted save stores the title
  // "Changed", and the check that a refused save left the title alone would fail from then on. The
  // pairs sit on both sides of a limit where they can: a quantity of 1000000 passes and 1000001
  // does not, a rate of 100 passes and 100.5 does not.
  const Case cases[] = {
      {"price", 9223372036854775808.0, "The price must be a number from 0 to 1,000,000,000. Correct it and save again."},
      {"price", -0.01, "The price must be a number from 0 to 1,000,000,000. Correct it and save again."},
      {"ebayQuantity", -1, "The quantity must be a whole number from 0 to 1,000,000. Correct it and save again."},
      {"ebayQuantity", 1000001, "The quantity must be a whole number from 0 to 1,000,000. Correct it and save again."},
      {"ebayShippingCost", -5, "The shipping cost must be a number from 0 to 1,000,000,000. Correct it and save again."},
      {"ebayPromotionGeneralRate", 100.5,
       "The general promotion rate must be a number from 0 to 100. Correct it and save again."},
      {"ebayDispatchTimeMax", -3, "The handling time must be a whole number from 0 to 1,000,000. Correct it and save again."},
      {"price", 1000000000, ""},
      {"price", 0, ""},
      {"ebayQuantity", 0, ""},
      {"ebayQuantity", 1000000, ""},
      {"ebayPromotionGeneralRate", 100, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.key) + " = " + c.value.dump());
    // Built again for each case, so that a refused number does not stay in the form and spoil the
    // next one.
    Json form = form_of("L1");
    form["title"] = "Changed";
    form[c.key] = c.value;
    Answer answer = invoke("save_listing", form);
    if (*c.message == '\0') {
      EXPECT_TRUE(answer.ok) << answer.value;
      continue;
    }
    ASSERT_FALSE(answer.ok);
    EXPECT_EQ(answer.value, c.message);
    // The title in the form was valid. That it was not stored shows that one bad number stops the
    // whole save and not just its own column.
    EXPECT_NE(stored("L1").title, "Changed");
  }
  // A price the save keeps as stored is not looked at.
  Json form = form_of("L1");
  form["price"] = -1;
  form["skipValueFields"] = true;
  EXPECT_TRUE(invoke("save_listing", form).ok);
}

TEST_F(ListingEditing, WhatASaveAnnounces) {
  insert_listing("L1", "Lamp", kFilledNumbers);
  struct Case {
    const char* name;
    void (*edit)(Json&);
    std::vector<Json> events;
  };
  // The cases run in turn on the same listing, each starting from what the one before it stored.
  // The two cases with an empty list have emitChanges set to false: one changes the title and one
  // changes nothing.
  const Case cases[] = {
      {"a direct column only", [](Json& f) { f["ebaySku"] = "S-1"; }, {domains("L1", {"listing", "decisions"})}},
      {"the price only", [](Json& f) { f["price"] = 99.5; }, {domains("L1", {"listing", "decisions"})}},
      {"the title, quietly", [](Json& f) {
         f["title"] = "T3";
         f["emitChanges"] = false;
       }, {}},
      {"nothing, quietly", [](Json& f) { f["emitChanges"] = false; }, {}},
  };
  for (const auto& c : cases) {
    Json form = form_of("L1");
    c.edit(form);
    // Waits for deferred work of the previous case as well, so that its announcement is not
    // counted here.
    clear_events();
    Answer saved = invoke("save_listing", form);
    ASSERT_TRUE(saved.ok) << c.name << ": " << saved.value;
    // Compared as soon as the save has answered, so the announcements of a direct column and of
    // the price must have been made by then.
    EXPECT_EQ(listing_events(), c.events) << c.name;
  }

  // A resolution input changed: the provenance refresh announces the listing
  // and its decisions, in its own time.
  Json form = form_of("L1");
  // Differs from the "T3" stored by the quiet case above, so this is a real change of the title.
  form["title"] = "T2";
  clear_events();
  ASSERT_TRUE(invoke("save_listing", form).ok);
  // The count is a total since the start of the test, hence seen_ + 1 for one event more than at
  // the mark.
  ASSERT_TRUE(app_->wait_for_events_named("listings:changed", seen_ + 1));
  const Json announced = listing_events().at(0);
  EXPECT_EQ(announced["listing_id"], "L1");
  // Checks only that both names are present, since the refresh may list further domains or put
  // them in another order.
  EXPECT_THAT(announced["domains"], ::testing::IsSupersetOf({Json("listing"), Json("decisions")}));
}

TEST_F(ListingEditing, PreparedColumnsAndSkippedValueFields) {
  insert_listing("L1", "Lamp", kFilledNumbers);
  Json form = form_of("L1");
  // These three show how promotion columns are prepared before they are stored: "dynamic" ends up
  // as "FIXED", a blank campaign id becomes NULL, and " ad-1 " loses its spaces.
  form["ebayPromotionGeneralAdRateStrategy"] = "dynamic";
  form["ebayPromotionGeneralCampaignId"] = "  ";
  form["ebayPromotionPriorityAdId"] = " ad-1 ";
  form["title"] = "Ignored";
  form["price"] = 50;
  form["ebayConditionId"] = 1000;
  // Keeps the stored title, price and condition although the form carries other values: the row
  // still reads "Lamp", 0.0 and 0 afterwards. The promotion columns are written all the same.
  form["skipValueFields"] = true;
  // The padded id must still find L1, so save_listing trims it.
  form["id"] = "  L1 ";
  ASSERT_TRUE(invoke("save_listing", form).ok);
  const Listing l = stored("L1");
  EXPECT_EQ(l.promotion.general_ad_rate_strategy, "FIXED");
  EXPECT_EQ(l.promotion.general_campaign_id, std::nullopt);
  EXPECT_EQ(l.promotion.priority_ad_id, "ad-1");
  EXPECT_EQ(l.title, "Lamp");
  EXPECT_EQ(l.price, 0.0);
  EXPECT_EQ(l.offer.condition_id, 0);
  EXPECT_EQ(l.promotion.priority_ad_id, "ad-1");
}

TEST_F(ListingEditing, ASaveNeverMovesAListingIntoThePublishingWorkersHands) {
  insert_listing("L1", "Lamp", kFilledNumbers);
  Json form = form_of("L1");
  // The save succeeds, but the listing stays a draft: the status is quietly kept as stored instead
  // of the form being refused.
  form["status"] = "publish_staged";
  ASSERT_TRUE(invoke("save_listing", form).ok);
  EXPECT_EQ(text("SELECT status FROM listings"), "draft");

  // Set with SQL because, as just shown, a save cannot bring a listing into this status.
  exec("UPDATE listings SET status = 'publish_staged'");
  form = form_of("L1");  // sent back as loaded: kept
  ASSERT_TRUE(invoke("save_listing", form).ok);
  EXPECT_EQ(text("SELECT status FROM listings"), "publish_staged");
  form["status"] = "draft";  // taking it back out is the editor's to do
  ASSERT_TRUE(invoke("save_listing", form).ok);
  EXPECT_EQ(text("SELECT status FROM listings"), "draft");
}

TEST_F(ListingEditing, AnItemSpecificUnderAnAliasOfItsStoredNameIsNoChange) {
  insert_listing("L1", "Lamp", [] {
    // The shared columns are const, so the extra one goes onto a copy. Column values are pieces of
    // SQL, which is why the JSON text brings its own single quotes.
    Columns c = kFilledNumbers;
    c.push_back({"item_specifics_json", R"('{"Record Label":"Acme"}')"});
    return c;
  }());
  Json form = form_of("L1");
  // "Label" is matched to the stored name "Record Label". With the same value the stored text
  // stays exactly as it was.
  form["itemSpecificsJson"] = R"({"Label":"Acme"})";
  ASSERT_TRUE(invoke("save_listing", form).ok);
  EXPECT_EQ(text("SELECT item_specifics_json FROM listings"), R"({"Record Label":"Acme"})");

  // A new value under the alias replaces the one under the stored name. The result has a single
  // "Record Label" key and no additional "Label" key.
  form["itemSpecificsJson"] = R"({"Label":"Zeta"})";
  ASSERT_TRUE(invoke("save_listing", form).ok);
  EXPECT_EQ(text("SELECT item_specifics_json FROM listings"), R"({"Record Label":"Zeta"})");
}

TEST_F(ListingEditing, ArgumentsAreCheckedInFormOrder) {
  insert_listing("L1", "Lamp", kFilledNumbers);
  const Json base = form_of("L1");
  struct Case {
    const char* name;
    void (*edit)(Json&);
    const char* names_key;  // nullptr: accepted
  };
  // With title and price both gone the error names title, the one that is read first. Integer
  // fields go by the JSON type, so 3.0 is refused for the quantity although it is whole, while the
  // price takes the integer 12. Optional keys may be absent or null, and unknown keys are ignored.
  const Case cases[] = {
      {"title and price missing", [](Json& f) { f.erase("title"); f.erase("price"); }, "title"},
      {"null title", [](Json& f) { f["title"] = nullptr; }, "title"},
      {"fractional integer", [](Json& f) { f["ebayQuantity"] = 3.0; }, "ebayQuantity"},
      {"integer price", [](Json& f) { f["price"] = 12; }, nullptr},
      {"no category id", [](Json& f) { f.erase("categoryId"); }, nullptr},
      {"null optionals", [](Json& f) {
         f["emitChanges"] = nullptr;
         f["ifUpdatedAt"] = nullptr;
         f["skipValueFields"] = nullptr;
       }, nullptr},
      {"unknown key", [](Json& f) { f["somethingElse"] = 1; }, nullptr},
  };
  for (const auto& c : cases) {
    Json form = base;
    c.edit(form);
    Answer answer = invoke("save_listing", form);
    if (c.names_key == nullptr) {
      EXPECT_TRUE(answer.ok) << c.name << ": " << answer.value;
    } else {
      ASSERT_FALSE(answer.ok) << c.name;
      // Only the key and the command name are looked for, so the rest of the message may change
      // without breaking the test.
      EXPECT_THAT(answer.value.get<std::string>(), ::testing::HasSubstr(c.names_key)) << c.name;
      EXPECT_THAT(answer.value.get<std::string>(), ::testing::HasSubstr("save_listing")) << c.name;
    }
  }
  // With the other arguments in order, a blank id and an unknown one get the same answer.
  Json form = base;
  form["id"] = "  ";
  EXPECT_EQ(invoke("save_listing", form).value, "Listing not found. Refresh the list.");
  form["id"] = "nope";
  EXPECT_EQ(invoke("save_listing", form).value, "Listing not found. Refresh the list.");
}

// Two saves of one listing at once: the lock lets one finish before the other reads.
TEST_F(ListingEditing, ConcurrentSavesOfOneListingFollowOneAnother) {
  insert_listing("L1", "Lamp", kFilledNumbers);
  const Json base = form_of("L1");
  // Puts the same tag into four fields, so a row made of parts of both forms would show two
  // different tags.
  auto form_for = [&](const std::string& tag, bool with_check) {
    Json f = base;
    f["title"] = "title " + tag;
    f["ebaySku"] = "sku " + tag;
    f["ebayLocation"] = "loc " + tag;
    f["itemSpecificsJson"] = Json{{"Tag", tag}}.dump();
    if (with_check) f["ifUpdatedAt"] = "2024-01-01T00:00:00+00:00";
    return f;
  };
  // With the check, the save that comes second finds a newer stamp and is refused. Without it both
  // succeed and the later one wins.
  for (bool with_check : {true, false}) {
    for (int round = 0; round < 5; ++round) {
      // Puts back the stamp both forms carry. The previous round's save moved it, and without this
      // both checked saves would be refused from the second round on.
      exec("UPDATE listings SET updated_at = '2024-01-01T00:00:00+00:00'");
      Answer a, b;
      // Each thread writes only its own answer, and both are read after the joins, so the answers
      // need no lock.
      std::thread first([&] { a = invoke("save_listing", form_for("a", with_check)); });
      std::thread second([&] { b = invoke("save_listing", form_for("b", with_check)); });
      first.join();
      second.join();
      if (with_check) {
        // Two bools differ only when exactly one is true: one save got through and one was
        // refused. Which of them wins is left open.
        EXPECT_NE(a.ok, b.ok) << a.value << " / " << b.value;
        const Answer& refused = a.ok ? b : a;
        EXPECT_EQ(refused.value, "Listing has changed since it was loaded. Please refresh.");
      } else {
        EXPECT_TRUE(a.ok && b.ok) << a.value << " / " << b.value;
      }
      // One whole form, never a mix of the two.
      const std::string row = text(
          "SELECT title || '|' || ebay_sku || '|' || ebay_location || '|' || item_specifics_json FROM listings");
      EXPECT_TRUE(row == R"(title a|sku a|loc a|{"Tag":"a"})" || row == R"(title b|sku b|loc b|{"Tag":"b"})") << row;
    }
  }
}

// ---- creating ----

TEST_F(ListingEditing, CreatingStartsFromTheTemplatesDefaults) {
  // Each default here is a case of its own. The blank title gives way to the title template in
  // field_sources_json. Size is listed twice and gets "L" from the entry that has a default value.
  // The entry whose key is the number 7 is dropped.
  exec(R"(UPDATE templates SET marketplace = 'Etsy',
            default_settings_json = '{"price": 12, "condition": "", "category_id": "267", "title": "   "}',
            fields_json = '[{"key":"Size"},{"key":"Brand","default_value":"Acme"},{"key":"Size","default_value":"L"},{"key":7}]',
            field_sources_json = '{"title":{"mode":"template","template":"{artist} - {album}"}}'
          WHERE id = 't1')");
  Answer created = invoke("create_listing", Json{{"templateId", "t1"}});
  ASSERT_TRUE(created.ok) << created.value;
  const std::string id = created.value["id"];
  EXPECT_EQ(id.size(), 36u);
  // The template text is stored as it is, with its placeholders unfilled.
  EXPECT_EQ(created.value["title"], "{artist} - {album}");
  EXPECT_EQ(created.value["price"], 12.0);
  EXPECT_EQ(created.value["has_category"], true);
  EXPECT_EQ(created.value["has_item_specifics"], true);
  EXPECT_EQ(created.value["status"], "draft");
  EXPECT_TRUE(created.value["preview_photo"].is_null());

  const Listing l = stored(id);
  EXPECT_EQ(l.condition, "");
  // Compared as text, so the order counts: Brand stands before Size although the template lists
  // Size first.
  EXPECT_EQ(l.item_specifics_json, R"({"Brand":"Acme","Size":"L"})");
  EXPECT_EQ(l.offer.quantity, 1);  // not an eBay template: the built-in defaults
  EXPECT_EQ(l.terms.payment_methods_json, "[]");
  EXPECT_EQ(l.offer.condition_descriptors_json, "{}");
  // The stamp in the answer is the stored one, so the editor can use it for its first save without
  // loading the listing again.
  EXPECT_EQ(l.updated_at, created.value["updated_at"].get<std::string>());
  EXPECT_EQ(l.field_sources_override_json, "{}");
  EXPECT_EQ(text("SELECT last_used_at FROM templates WHERE id = 't1'"), l.created_at);
  EXPECT_THAT(listing_events(), ElementsAre(domains(id, {"listing"})));
}

TEST_F(ListingEditing, OnlyAnEbayTemplateTakesTheEbayDefaults) {
  // The marketplace is compared without regard to case or surrounding spaces, and an empty one
  // counts as eBay. The whole name has to match: "ebay2" gets no eBay defaults.
  const std::pair<const char*, const char*> cases[] = {
      {"", "FixedPriceItem"}, {" EBAY ", "FixedPriceItem"}, {"eBay", "FixedPriceItem"}, {"etsy", ""}, {"ebay2", ""}};
  for (const auto& [marketplace, listing_type] : cases) {
    exec("UPDATE templates SET marketplace = " + lit(marketplace) + " WHERE id = 't1'");
    Answer created = invoke("create_listing", Json{{"templateId", "t1"}});
    ASSERT_TRUE(created.ok) << created.value;
    EXPECT_EQ(stored(created.value["id"].get<std::string>()).offer.listing_type, listing_type) << marketplace;
  }
}

TEST_F(ListingEditing, CreatingFromAnUnknownTemplateWritesNothing) {
  // The template t1 exists, but the padded id is not trimmed here, so it names no template. This
  // differs from the listing id in save_listing and delete_listing.
  Answer missing = invoke("create_listing", Json{{"templateId", " t1 "}});
  EXPECT_FALSE(missing.ok);
  EXPECT_EQ(missing.value, "Template not found. Refresh templates or select another one.");
  EXPECT_EQ(text("SELECT count(*) FROM listings"), "0");
  EXPECT_EQ(text("SELECT count(*) FROM settings"), "0");
}

TEST_F(ListingEditing, ANewListingFreezesTheGlobalAutomationSettings) {
  // The global search switch is off, yet the new listing gets "true", because the lookup setting
  // on the next line needs the search and counts "yes" as on.
  set_setting("source_panel_auto_search_enabled", "0");
  set_setting("ebay_auto_lookup_from_kerboai", "yes");
  set_setting("source_panel_auto_use_enabled", "1");
  // Not copied: a new listing gets "inherit" whatever the global mode is, here "always".
  set_setting("ebay_auto_lookup_mode", "always");
  set_setting("kerboai_auto_score_enabled", "0");
  set_setting("source_panel_automation_scope_mode", "all_sources");
  set_setting("auto_fill_max_values_per_field", "3");
  Answer created = invoke("create_listing", Json{{"templateId", "t1"}});
  ASSERT_TRUE(created.ok) << created.value;
  const std::string prefix = "listing_automation:" + created.value["id"].get<std::string>() + ":";
  struct Case {
    const char* key;
    const char* value;
  };
  const Case cases[] = {
      {"source_panel_auto_search_enabled", "true"},  // asked for by a lookup from KerboAI
      {"discogs_auto_use_enabled", "1"},             // from its master switch
      {"kerboai_auto_score_enabled", "0"},           // its own global value first
      {"discogs_auto_score_enabled", "false"},       // neither set
      {"source_panel_auto_score_enabled", "false"},
      {"ebay_auto_lookup_mode", "inherit"},
      {"source_panel_automation_scope_mode", "all_sources"},
      {"auto_fill_max_values_per_field", "3"},
      {"resolver_consensus_boost", "<no row>"},
  };
  for (const auto& c : cases) EXPECT_EQ(setting(prefix + c.key), c.value) << c.key;

  // Removes the global values but leaves those of the first listing. The second listing must then
  // fall back to the built-in "false" and "per_source" and take nothing from the first.
  exec("DELETE FROM settings WHERE key NOT LIKE 'listing_automation:%'");
  created = invoke("create_listing", Json{{"templateId", "t1"}});
  const std::string second = "listing_automation:" + created.value["id"].get<std::string>() + ":";
  EXPECT_EQ(setting(second + "source_panel_auto_search_enabled"), "false");
  EXPECT_EQ(setting(second + "source_panel_automation_scope_mode"), "per_source");
}

// ---- duplicating ----

TEST_F(ListingEditing, DuplicatingCopiesTheListingButNotItsLifeOnEbay) {
  // Fills the columns a copy has to drop, such as the item id, campaign id, ad id and validation
  // result, next to ones it keeps, so that both kinds can be checked in one go.
  insert_listing("L1", "Lamp",
                 {{"status", "'published'"}, {"description", "'Brass'"}, {"price", "5"}, {"ebay_item_id", "'123'"},
                  {"ebay_promotion_general_enabled", "1"}, {"ebay_promotion_general_rate", "4.5"},
                  {"ebay_promotion_general_campaign_id", "'C1'"}, {"ebay_promotion_priority_ad_id", "'A1'"},
                  {"ebay_validation_json", R"('["x"]')"}, {"discogs_summary_json", R"('{"a":1}')"},
                  {"bestbuy_summary_json", R"('{"b":1}')"}, {"ebay_results_json", "'[1]'"}});
  insert_photo("P0", "L1", "/photos/0.jpg", 0);
  insert_photo("P1", "L1", "/photos/1.jpg", 1);
  insert_photo("P2", "L1", "/photos/2.jpg", 2);
  Answer copy = invoke("duplicate_listing", Json{{"id", "L1"}});
  ASSERT_TRUE(copy.ok) << copy.value;
  const std::string id = copy.value["id"];
  EXPECT_EQ(copy.value["photo_count"], 3);
  // Of the stored lookups only the Discogs summary goes into the copy. The Best Buy summary and
  // the eBay results stay behind, although the source has all three.
  EXPECT_EQ(copy.value["has_discogs_summary"], true);
  EXPECT_EQ(copy.value["has_bestbuy_summary"], false);
  EXPECT_EQ(copy.value["has_ebay_results"], false);
  EXPECT_EQ(copy.value["has_description"], true);

  const Listing l = stored(id);
  EXPECT_EQ(l.status, "draft");
  EXPECT_EQ(l.ebay_item_id, std::nullopt);
  EXPECT_EQ(l.ebay_validation_json, "[]");
  EXPECT_EQ(l.ebay_image_urls_json, "[]");
  // The ids that tie the promotion to eBay are cleared, while the choice to promote and its rate
  // of 4.5 are kept.
  EXPECT_EQ(l.promotion.general_campaign_id, std::nullopt);
  EXPECT_EQ(l.promotion.priority_ad_id, std::nullopt);
  EXPECT_EQ(l.promotion.general_enabled, 1);
  EXPECT_EQ(l.promotion.general_rate, 4.5);
  EXPECT_EQ(l.bestbuy_summary_json, std::nullopt);
  EXPECT_EQ(l.discogs_summary_json, R"({"a":1})");

  // Same files, same order, new rows; the source's rows untouched.
  EXPECT_EQ(text("SELECT group_concat(file_path || '@' || order_index, ',') FROM "
                 "(SELECT * FROM photos WHERE listing_id = " + lit(id) + " ORDER BY order_index)"),
            "/photos/0.jpg@0,/photos/1.jpg@1,/photos/2.jpg@2");
  EXPECT_EQ(text("SELECT count(*) FROM photos WHERE listing_id = " + lit(id) + " AND id IN ('P0','P1','P2')"), "0");
  EXPECT_EQ(text("SELECT count(*) FROM photos WHERE listing_id = 'L1'"), "3");
  EXPECT_EQ(text("SELECT status FROM listings WHERE id = 'L1'"), "published");
  // Names "photos" too, unlike the event for a created listing, because the copy brings photo rows
  // with it.
  EXPECT_THAT(listing_events(), ElementsAre(domains(id, {"listing", "photos"})));

  EXPECT_EQ(invoke("duplicate_listing", Json{{"id", "nope"}}).value, "Listing not found. Refresh the list.");
}

TEST_F(ListingEditing, ACopyTakesTheSettingsInEffectForItsSource) {
  insert_listing("L1", "Lamp");
  // The source's own value ranks first: its "0" reaches the copy although both the global value
  // and the global master switch are "1".
  set_setting("listing_automation:L1:discogs_auto_use_enabled", "0");
  set_setting("discogs_auto_use_enabled", "1");
  set_setting("bestbuy_auto_use_enabled", "0");  // the global master wins over this
  set_setting("source_panel_auto_use_enabled", "1");
  set_setting("source_panel_automation_scope_mode", "all_sources");
  set_setting("auto_fill_max_values_per_field", "4");
  Answer copy = invoke("duplicate_listing", Json{{"id", "L1"}});
  ASSERT_TRUE(copy.ok) << copy.value;
  const std::string prefix = "listing_automation:" + copy.value["id"].get<std::string>() + ":";
  EXPECT_EQ(setting(prefix + "discogs_auto_use_enabled"), "0");
  EXPECT_EQ(setting(prefix + "bestbuy_auto_use_enabled"), "1");
  // The global scope mode is "all_sources", but a source without a mode of its own hands on
  // "per_source". A new listing, in contrast, takes the global mode.
  EXPECT_EQ(setting(prefix + "source_panel_automation_scope_mode"), "per_source");
  EXPECT_EQ(setting(prefix + "auto_fill_max_values_per_field"), "4");
  // No row is written for a mode the source does not have, whereas create_listing stores
  // "inherit".
  EXPECT_EQ(setting(prefix + "ebay_auto_lookup_mode"), "<no row>");
  EXPECT_EQ(setting(prefix + "resolver_consensus_boost"), "<no row>");
}

// ---- deleting ----

TEST_F(ListingEditing, DeletingReturnsThePhotosToTheLibraryAndDropsTheListingsSettings) {
  insert_listing("L1", "Lamp", {{"status", "'published'"}});
  // Its id begins with the deleted one's. The settings must be matched up to the colon after the
  // id, or "L1" would take the settings of "L12" with it.
  insert_listing("L12", "Other");
  insert_photo("P0", "L1", "/photos/0.jpg", 0);
  insert_photo("P1", "L1", "/photos/1.jpg", 1);
  set_setting("listing_automation:L1:discogs_auto_use_enabled", "0");
  set_setting("listing_automation:L1:auto_fill_extraction", "1");
  set_setting("listing_automation:L12:discogs_auto_use_enabled", "1");
  // A finished job that refers to the listing by id. It is expected to outlive the listing, as
  // checked below.
  exec("INSERT INTO jobs (id, job_type, entity_type, entity_id, status, stage, progress, created_at, updated_at) "
       "VALUES ('J1', 'publish', 'listing', 'L1', 'done', 'done', 100, 'x', 'x')");

  Answer deleted = invoke("delete_listing", Json{{"id", " L1 "}});  // trimmed once, where it is read
  ASSERT_TRUE(deleted.ok) << deleted.value;
  EXPECT_TRUE(deleted.value.is_null());
  EXPECT_EQ(text("SELECT count(*) FROM listings WHERE id = 'L1'"), "0");
  EXPECT_EQ(text("SELECT count(*) FROM settings WHERE key LIKE 'listing_automation:L1:%'"), "0");
  // The photo rows stay, with their paths and positions, and only lose their listing. The coalesce
  // is needed because group_concat leaves out NULL, so the released photos would otherwise vanish
  // from the text.
  EXPECT_EQ(text("SELECT group_concat(coalesce(listing_id, 'none') || '@' || order_index || '@' || file_path) "
                 "FROM photos"),
            "none@0@/photos/0.jpg,none@0@/photos/1.jpg");
  EXPECT_EQ(setting("listing_automation:L12:discogs_auto_use_enabled"), "1");
  EXPECT_EQ(text("SELECT count(*) FROM jobs WHERE entity_id = 'L1'"), "1");
  // One event whose payload is null, not an empty list: a deletion names no listing and no
  // domains.
  EXPECT_EQ(listing_events(), (std::vector<Json>{nullptr}));

  // A stored listing whose id begins "pending-" keeps no settings of its own.
  insert_listing("pending-2", "Draft");
  set_setting("listing_automation:pending-2:auto_fill_extraction", "1");
  // The row itself is deleted like another listing's, but the setting under its id is left in
  // place.
  ASSERT_TRUE(invoke("delete_listing", Json{{"id", "pending-2"}}).ok);
  EXPECT_EQ(text("SELECT count(*) FROM listings WHERE id = 'pending-2'"), "0");
  EXPECT_EQ(setting("listing_automation:pending-2:auto_fill_extraction"), "1");
}

// A listing and its settings go together: an id that names no listing
// (deleted already, mistyped, padded inside) deletes nothing at all.
TEST_F(ListingEditing, DeletingAnIdThatNamesNoListingChangesNothing) {
  insert_listing("L1", "Lamp");
  insert_photo("P0", "L1", "/photos/0.jpg", 0);
  // Gives settings to four ids that have no listing, so a deletion that cleared settings before
  // looking for the listing would be noticed. "L" is also the beginning of "L1", and the space
  // inside "L1 x" is not one that trimming removes.
  for (const std::string id : {"L1 x", "L", "gone", "pending-1"}) {
    set_setting("listing_automation:" + id + ":discogs_auto_use_enabled", "0");
  }
  set_setting("listing_automation:L1:discogs_auto_use_enabled", "0");
  clear_events();
  for (const std::string id : {"L1 x", "L", "gone", "pending-1", "  ", ""}) {
    SCOPED_TRACE("id '" + id + "'");
    Answer refused = invoke("delete_listing", Json{{"id", id}});
    ASSERT_FALSE(refused.ok);
    EXPECT_EQ(refused.value, "Listing not found. Refresh the list.");
  }
  EXPECT_EQ(text("SELECT count(*) FROM listings"), "1");
  EXPECT_EQ(text("SELECT listing_id FROM photos"), "L1");
  // The four set in the loop and the one of L1.
  EXPECT_EQ(text("SELECT count(*) FROM settings WHERE key LIKE 'listing_automation:%'"), "5");
  EXPECT_TRUE(listing_events().empty());
}

// ---- announcing ----

// The change is committed before it is announced: a failed announcement is
// the answer, but nothing is taken back.
TEST_F(ListingEditing, AFailedAnnouncementKeepsTheCommittedChange) {
  insert_listing("L1", "Lamp", kFilledNumbers);
  // From here on emitting fails with this text, and each command below gives it as its answer.
  app_->fail_emits("The window is gone.");

  Answer created = invoke("create_listing", Json{{"templateId", "t1"}});
  EXPECT_EQ(created.value, "The window is gone.");
  // The seeded listing and the new one, which was stored although the command reported a failure.
  EXPECT_EQ(text("SELECT count(*) FROM listings"), "2");

  Json form = form_of("L1");
  // A direct column is announced by the save itself, so the failure reaches its answer. A changed
  // title is announced later by the provenance refresh.
  form["ebaySku"] = "S-2";
  EXPECT_EQ(invoke("save_listing", form).value, "The window is gone.");
  EXPECT_EQ(text("SELECT ebay_sku FROM listings WHERE id = 'L1'"), "S-2");

  EXPECT_EQ(invoke("duplicate_listing", Json{{"id", "L1"}}).value, "The window is gone.");
  EXPECT_EQ(text("SELECT count(*) FROM listings"), "3");

  EXPECT_EQ(invoke("delete_listing", Json{{"id", "L1"}}).value, "The window is gone.");
  EXPECT_EQ(text("SELECT count(*) FROM listings WHERE id = 'L1'"), "0");
}

}  // namespace
}  // namespace kerbonix::listings::testing
