// The capture after a prepared write or a clear: what it answers when only the
// write changed the listing, and which change it names first otherwise.

#include "auto_fill/plan/post_write_capture.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <span>
#include <string>
#include <vector>

#include "auto_fill/plan/foundation_key.hpp"
#include "resolution/inputs/input_signatures.hpp"
#include "resolution/inputs/resolved_field_entry.hpp"
#include "support/temp_schema_db.hpp"

namespace kerbonix::auto_fill::plan {
namespace {

// The rule settings as one text of name=value pairs closed by bars. The same text goes into the
// kept key and, by default, into the capture, so a test that passes no other text sees no settings
// difference.
constexpr std::string_view kCaptureFingerprint =
    "resolver_require_identifier=|auto_fill_create_custom_item_specifics=|auto_fill_max_values_per_field=5|"
    "auto_fill_value_support_mode=|auto_fill_seller_listing_details=";

// Sets the path alone and leaves the rest of each entry at its defaults, so two lists differ here
// exactly where their paths do.
std::vector<resolution::inputs::ResolvedFieldEntry> entries(std::initializer_list<const char*> paths) {
  std::vector<resolution::inputs::ResolvedFieldEntry> out;
  for (const char* path : paths) out.push_back(resolution::inputs::ResolvedFieldEntry{.field_path = path});
  return out;
}

// Gives each test a database of its own with one listing and one decision. A test first takes a
// basis of the listing as it stands, then changes rows directly through SQL, then captures. The
// order matters: a basis taken after the change would already contain it and there would be
// nothing left to find.
class PostWriteCapture : public ::testing::Test {
 protected:
  PostWriteCapture() : db_("kerbonix-post-write-capture") {
    // L1 sits on t1 with `updated_at` U1, which capture() expects unless told otherwise. t2 is
    // there to be switched to, and d1 is the decision the captured decisions key is made from.
    db_.exec(R"sql(
      INSERT INTO templates (id, name, fields_json, default_settings_json, ai_prompt, ai_schema_json, created_at,
        updated_at, services_json)
      VALUES ('t1', 'Music', '[]', '{}', '', '{}', 'x', 'x', '[]'),
             ('t2', 'Books', '[]', '{}', '', '{}', 'x', 'x', '[]');
      INSERT INTO listings (id, template_id, status, title, description, price, condition, item_specifics_json,
        created_at, updated_at)
      VALUES ('L1', 't1', 'draft', 'Blue Train', '', 0, '', '{}', 'x', 'U1');
      INSERT INTO field_decisions (id, operation_id, listing_id, field_key, field_path, value, source, reasons_json,
        action, actor, workflow_owner, decision_kind, created_at)
      VALUES ('d1', 'op1', 'L1', 'title', 'title', 'Blue Train', 'discogs', '[]', 'applied', 'system', 'auto_fill',
        'system_pick', '2026-01-01T00:00:01.000Z');
    )sql");
  }

  // The kept projection as it was built on the listing now: its key over
  // `key_fields`, its resolved fields `fields` (the same unless given).
  PostWriteCaptureBasis basis(const std::vector<resolution::inputs::ResolvedFieldEntry>& fields,
                              const std::vector<resolution::inputs::ResolvedFieldEntry>* key_fields = nullptr) {
    // The signatures are read from the database at the moment of the call, so the basis describes
    // the listing as the test has left it so far.
    auto conn = db_.pool().acquire();
    auto signatures = resolution::inputs::load_resolution_input_signatures_on_connection(memo_, **conn, "L1");
    EXPECT_TRUE(signatures) << signatures.error();
    // `resolved_fields` is a pointer to the caller's vector, not a copy. The vector has to outlive
    // the basis, which is why the tests keep their lists in named locals and pass no temporaries.
    return PostWriteCaptureBasis{
        .template_id = "t1",
        .foundation_key = auto_fill_plan_foundation_key(
            "L1", *signatures, kCaptureFingerprint,
            std::span<const resolution::inputs::ResolvedFieldEntry>(key_fields ? *key_fields : fields)),
        .resolved_fields = &fields};
  }

  // Captures L1 with a default policy and rules on. The expected `updated_at` and the settings
  // text are the two things a test varies; other differences come from the basis or from the rows.
  PostWriteCaptureOutcome capture(const PostWriteCaptureBasis& kept, std::string_view expected_updated_at = "U1",
                                  std::string_view fingerprint = kCaptureFingerprint) {
    auto conn = db_.pool().acquire();
    return capture_post_write_listing_state(memo_, **conn, ListingId::trusted("L1"), expected_updated_at, kept, auto_fill::model::AutoFillPolicy{},
                                            fingerprint, true);
  }

  kerbonix::testing::TempSchemaDb db_;
  resolution::inputs::SignatureHashMemo memo_;
};

// Nothing moves between basis and capture, so the checks find no difference and the outcome
// carries the listing, its latest decisions and the rule settings it was read under.
TEST_F(PostWriteCapture, AListingOnlyTheWriteChangedIsCaptured) {
  const auto fields = entries({"title", "item_specifics.Brand"});
  const PostWriteCaptureBasis kept = basis(fields);
  const PostWriteCaptureOutcome out = capture(kept);
  ASSERT_EQ(out.status, PostWriteCaptureStatus::captured) << out.text;
  ASSERT_TRUE(out.capture);
  EXPECT_EQ(out.capture->listing.title, "Blue Train");
  EXPECT_EQ(out.capture->listing_id, "L1");
  EXPECT_EQ(out.capture->rule_fingerprint, kCaptureFingerprint);
  EXPECT_TRUE(out.capture->rules_enabled);
  // The key spells the latest decision by id and creation time, here d1 and the time the fixture
  // gave it, so another decision with another id reads as another key.
  EXPECT_EQ(out.capture->decisions_key, "latestDecision:d1:2026-01-01T00:00:01.000Z|autoFill::");
  ASSERT_EQ(out.capture->latest_decisions.size(), 1u);
  EXPECT_EQ(out.capture->latest_decisions[0].id, "d1");
}

// The first difference decides, in the fixed order of the checks.
TEST_F(PostWriteCapture, TheFirstChangeFoundIsNamed) {
  // Three lists for the inventory check: `other_fields` has a different second path, while
  // `respelled` differs from `fields` in letter case and outer white space alone.
  const auto fields = entries({"title", "item_specifics.Brand"});
  const auto other_fields = entries({"title", "description"});
  const auto respelled = entries({" Title ", "item_specifics.brand"});

  // Another `updated_at` wins over a template switch.
  db_.exec("UPDATE listings SET template_id = 't2' WHERE id = 'L1'");
  // Two things differ here, U0 against the stored U1 and t2 against the basis's t1, and the answer
  // names the first. On the next line the expected time matches again, which lets the template
  // difference through.
  EXPECT_EQ(capture(basis(fields), "U0").text, "listing_updated_at_changed");
  EXPECT_EQ(capture(basis(fields)).text, "template_changed");
  // Back to t1, or every case below would stop at the template check. The update leaves
  // `updated_at` at U1, so the default expectation still holds.
  db_.exec("UPDATE listings SET template_id = 't1' WHERE id = 'L1'");

  // An empty `expected` means that the listing is captured; otherwise it is the name of the
  // change.
  struct Case {
    const char* name;
    PostWriteCaptureBasis kept;
    std::string_view fingerprint_now;
    std::string_view expected;
  };
  // The first and last case build the key over `fields` but point the basis at another list, so
  // key and resolved fields can disagree on the inventory. With `other_fields` they do; with
  // `respelled` they don't, as the paths name the same fields. In the third case the limit goes
  // from 5 to 9 and two further settings get a value, still without counting as a change.
  const std::vector<Case> cases = {
      {"field inventory", basis(other_fields, &fields), kCaptureFingerprint, "field_inventory"},
      {"foundation settings", basis(fields), "resolver_require_identifier=true", "foundation_settings"},
      {"values per field alone is no change", basis(fields),
       "resolver_require_identifier=|auto_fill_create_custom_item_specifics=off|auto_fill_max_values_per_field=9|"
       "auto_fill_value_support_mode=one_source|auto_fill_seller_listing_details=",
       ""},
      {"respelled paths are the same fields", basis(respelled, &fields), kCaptureFingerprint, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const PostWriteCaptureOutcome out = capture(c.kept, "U1", c.fingerprint_now);
    if (c.expected.empty()) {
      EXPECT_EQ(out.status, PostWriteCaptureStatus::captured) << out.text;
    } else {
      EXPECT_EQ(out.status, PostWriteCaptureStatus::changed);
      EXPECT_EQ(out.text, c.expected);
      // A changed listing hands out no capture, so a caller can't go on with a state that no
      // longer fits its basis.
      EXPECT_FALSE(out.capture);
    }
  }

  // A change of the listing's own inputs beside the write moves the assessed
  // signatures.
  const PostWriteCaptureBasis kept = basis(fields);
  // The update also moves `updated_at`, and the capture is told to expect U2. That takes the
  // earlier time check out of play, so the category name is what the answer rests on.
  db_.exec("UPDATE listings SET category_name = 'Jazz LPs', updated_at = 'U2' WHERE id = 'L1'");
  EXPECT_EQ(capture(kept, "U2").text, "assessed_fingerprint");
}

// A read that fails is kept apart from a listing that changed: the status is `failed`, and the
// text is the error's message rather than the name of a check.
TEST_F(PostWriteCapture, AFailedReadFailsTheCaptureWithItsMessage) {
  const auto fields = entries({"title"});
  const PostWriteCaptureBasis kept = basis(fields);
  // Dropped after the basis is taken, so it is the capture that runs into the missing table.
  db_.exec("DROP TABLE field_decisions");
  const PostWriteCaptureOutcome out = capture(kept);
  EXPECT_EQ(out.status, PostWriteCaptureStatus::failed);
  EXPECT_THAT(out.text, ::testing::HasSubstr("field_decisions"));

  // The fixture's capture() is tied to L1, so this call is spelled out for L9, a listing that was
  // never inserted. The lambda holds the connection just for the call. A listing that isn't there
  // is a failure too, not a change.
  const PostWriteCaptureOutcome missing = [&] {
    auto conn = db_.pool().acquire();
    return capture_post_write_listing_state(memo_, **conn, ListingId::trusted("L9"), "U1", kept, auto_fill::model::AutoFillPolicy{}, kCaptureFingerprint, true);
  }();
  EXPECT_EQ(missing.status, PostWriteCaptureStatus::failed);
}

}  // namespace
}  // namespace kerbonix::auto_fill::plan
