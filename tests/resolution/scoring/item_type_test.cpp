// Item-type profiles from field texts and identifier keys, and the checks that
// a comparison source describes a different kind of thing.

#include "resolution/scoring/item_type.hpp"

#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace kerbonix::resolution::scoring {
namespace {

using ::testing::ElementsAre;
using Pairs = std::vector<std::pair<std::string, std::string>>;

// Reads a signal's weight without inserting it. A missing signal gives 0, so an expected weight
// above 0 also shows that the signal is present.
double weight(const SignalWeights& weights, const std::string& signal) {
  const auto it = weights.find(signal);
  return it == weights.end() ? 0 : it->second;
}

TEST(ItemTypeProfiles, LongerPhrasesClaimTheirWords) {
  // The longer phrase "video game console" takes the word "game" with it, so only the device
  // signal remains and no creative work is reported. A hit in the description weighs 2.0, against
  // 1.0 for one in the title further down.
  const auto console = build_item_type_profile({{"description", "Nintendo video game console"}});
  EXPECT_THAT(console.identity_labels.at("device_product"), ElementsAre("console"));
  EXPECT_FALSE(console.identity_labels.contains("creative_work"));
  EXPECT_EQ(weight(console.identity_weights, "device_product"), 2.0);

  // The whole phrase is claimed here too, so neither "game" nor "card" is left over to give an
  // identity or a format.
  const auto cards = build_item_type_profile({{"title", "Pokemon trading card game card"}});
  EXPECT_TRUE(cards.identity_weights.empty());
  EXPECT_TRUE(cards.format_weights.empty());

  // Whole words only.
  EXPECT_TRUE(build_item_type_profile({{"title", "CDR help"}}).format_weights.empty());
}

TEST(ItemTypeProfiles, FieldWeightsTrustAndIdentifierKeys) {
  // One word can feed both profiles: "CD" is a physical medium by identity and an optical disc by
  // format. A title gives each a weight of only 1.0, and that is not a strong trusted signal.
  const auto title = build_item_type_profile({{"title", "Best Of CD"}});
  EXPECT_EQ(weight(title.identity_weights, "physical_media"), 1.0);
  EXPECT_EQ(weight(title.format_weights, "optical_disc"), 1.0);
  EXPECT_FALSE(has_strong_trusted_signal(title));

  // The same word in the format field weighs 2.0 and lands in the trusted weights. The capital in
  // the key makes no difference.
  const auto format = build_item_type_profile({{"Format", "CD"}});
  EXPECT_EQ(weight(format.trusted_format_weights, "optical_disc"), 2.0);
  EXPECT_TRUE(has_strong_trusted_format_signal(format));

  // The key alone is the evidence here, since "x" is no ISBN. It yields two identity signals, both
  // labelled "book", and the print format.
  const auto isbn = build_item_type_profile({{"isbn", "x"}});
  for (const char* signal : {"creative_work", "physical_media"}) {
    EXPECT_EQ(weight(isbn.trusted_identity_weights, signal), 2.0) << signal;
    EXPECT_THAT(isbn.identity_labels.at(signal), ElementsAre("book"));
  }
  EXPECT_EQ(weight(isbn.trusted_format_weights, "print"), 2.0);

  const auto model = build_item_type_profile({{"Model Number", "WM-2"}, {"upc", " "}});
  // For an identifier key the label is the key as written, "Model Number", and not its value
  // "WM-2".
  EXPECT_THAT(model.identity_labels.at("device_product"), ElementsAre("Model Number"));
  EXPECT_TRUE(has_strong_trusted_signal(model));

  EXPECT_TRUE(build_item_type_profile({{"artist", "The Singers"}}).identity_weights.empty());  // not scanned
}

TEST(ItemTypeProfiles, CategoryPathsTryTheirLastSegmentFirst) {
  const auto music = build_item_type_profile({{"category_path", "Music > CDs"}});
  EXPECT_THAT(music.format_labels.at("optical_disc"), ElementsAre("compact disc"));
  // "Fiction" gives no signal of its own, so the whole path is scanned and "Books" supplies the
  // label.
  const auto books = build_item_type_profile({{"category_path", "Books > Fiction"}});
  EXPECT_THAT(books.identity_labels.at("creative_work"), ElementsAre("book"));
  const auto both = build_item_type_profile({{"category_path", "Books > CDs"}});
  EXPECT_FALSE(both.identity_labels.contains("creative_work"));  // the tail matched, the path is not scanned
}

TEST(ItemTypeProfiles, TypeTexts) {
  // With no signals at all the text falls back to a general phrase, so a caller can put the result
  // straight into a sentence.
  EXPECT_EQ(item_type_signal_text(ItemTypeProfile{}, false), "a different item type");
  EXPECT_EQ(item_type_signal_text(build_item_type_profile({{"description", "singer and songwriter"}}), false),
            "singer and songwriter");
  // Two labels under one signal are both kept, so these two signals give three names. Three are
  // joined with commas and a comma before "and"; the two names below take a plain "and".
  ItemTypeProfile mixed;
  add_identity_signal(mixed, "physical_media", "compact disc", 1, false);
  add_identity_signal(mixed, "device_product", "console", 1, false);
  add_identity_signal(mixed, "device_product", "laptop", 1, false);
  EXPECT_EQ(item_type_signal_text(mixed, false), "compact disc, console, and laptop");
  ItemTypeProfile two;
  add_identity_signal(two, "physical_media", "compact disc", 1, false);
  add_identity_signal(two, "device_product", "console", 1, false);
  EXPECT_EQ(item_type_signal_text(two, false), "compact disc and console");
  add_format_signal(two, "vinyl", "LP", 1, false);
  // The flag selects the format labels alone; the two identity labels already in the profile do
  // not appear.
  EXPECT_EQ(item_type_signal_text(two, true), "LP");
}

// Builds a profile of untrusted signals at weight 2, which is enough to count as evidence in the
// conflict checks. Each signal name doubles as its label.
ItemTypeProfile with_identity(std::initializer_list<const char*> signals) {
  ItemTypeProfile p;
  for (const char* s : signals) add_identity_signal(p, s, s, 2, false);
  return p;
}

TEST(ItemTypeConflicts, IdentityTable) {
  struct Case {
    ItemTypeProfile a, b;
    bool conflict;
    const char* what;
  };
  // Conflicting pairs mostly appear in both orders, because the answer must not depend on which
  // side is the listing. One shared signal settles the matter: a device against a device that is
  // also physical media is no conflict, though device against physical media alone is one.
  const std::vector<Case> cases = {
      {with_identity({"entity_page"}), with_identity({"physical_media"}), true, "person against a CD"},
      {with_identity({"physical_media"}), with_identity({"entity_page"}), true, "CD against a person"},
      {with_identity({"component_work"}), with_identity({"creative_work"}), true, "song against an album"},
      {with_identity({"creative_work"}), with_identity({"component_work"}), true, "album against a song"},
      {with_identity({"device_product"}), with_identity({"physical_media"}), true, "console against a disc"},
      {with_identity({"physical_media"}), with_identity({"device_product"}), true, "disc against a console"},
      {with_identity({"device_product"}), with_identity({"creative_work"}), true, "console against a work"},
      {with_identity({"physical_media"}), with_identity({"physical_media"}), false, "two discs"},
      {with_identity({"physical_media"}), with_identity({"creative_work"}), false, "disc and creative work"},
      {with_identity({"device_product"}), with_identity({"device_product", "physical_media"}), false, "two devices"},
      {with_identity({"entity_page"}), with_identity({"entity_page"}), false, "two articles"},
      {ItemTypeProfile{}, with_identity({"physical_media"}), false, "no evidence"},
  };
  for (const auto& c : cases) EXPECT_EQ(identity_types_conflict(c.a, c.b), c.conflict) << c.what;

  // Weak signals are no evidence.
  ItemTypeProfile weak;
  // Same pair as the first row of the table and equally untrusted; only the weight differs, 1
  // instead of 2, and that alone removes the conflict.
  add_identity_signal(weak, "entity_page", "band", 1, false);
  EXPECT_FALSE(identity_types_conflict(weak, with_identity({"physical_media"})));
}

TEST(ItemTypeConflicts, Formats) {
  ItemTypeProfile cd, lp, both;
  add_format_signal(cd, "optical_disc", "compact disc", 2, false);
  add_format_signal(lp, "vinyl", "LP", 2, false);
  add_format_signal(both, "vinyl", "LP", 2, false);
  add_format_signal(both, "optical_disc", "compact disc", 2, false);
  EXPECT_TRUE(format_types_conflict(cd, lp));
  // One common format is enough to agree, even when the other side lists a second one. A side
  // without formats cannot conflict either.
  EXPECT_FALSE(format_types_conflict(cd, both));
  EXPECT_FALSE(format_types_conflict(cd, ItemTypeProfile{}));
}

// The label and value are derived from the source name, so a result's label shows which record was
// chosen, as "ebay label" does below.
SourceComparisonRecord record(const char* source, double score, ItemTypeProfile profile) {
  return SourceComparisonRecord{source, std::string(source) + " label", std::string(source) + " value",
                                std::move(profile), score};
}

TEST(ItemTypeMismatches, StrongestOfTheTrustedOrTwoFamilies) {
  auto cd = build_item_type_profile({{"format", "CD"}});  // trusted physical media, optical disc
  // The same kind of evidence in two strengths: from a description it is untrusted, from the type
  // field below it is trusted. The cases that follow differ mainly in which one they use.
  auto musician = build_item_type_profile({{"description", "American singer and songwriter"}});
  auto musician_trusted = build_item_type_profile({{"type", "musician"}});

  // One untrusted conflicting source is not enough...
  EXPECT_FALSE(find_item_type_mismatch(cd, {record("wikipedia", 80, musician)}).has_value());
  // ...a second one of the same family neither...
  EXPECT_FALSE(find_item_type_mismatch(cd, {record("wikipedia", 80, musician), record("wikidata", 90, musician)}));
  // ...but one of another family is, and the higher score is reported.
  auto two = find_item_type_mismatch(cd, {record("wikipedia", 80, musician), record("ebay", 90, musician)});
  ASSERT_TRUE(two);
  EXPECT_EQ(two->label, "ebay label");
  EXPECT_EQ(two->score, 90);
  EXPECT_EQ(two->kind, ItemTypeMismatchKind::identity);
  EXPECT_EQ(two->own_type_text, "compact disc");
  EXPECT_EQ(two->other_type_text, "singer and songwriter");
  // Trusted on both sides: one source suffices.
  EXPECT_TRUE(find_item_type_mismatch(cd, {record("wikidata", 75, musician_trusted)}));
  // Below the strong score the record is ignored; stored sources always count.
  EXPECT_FALSE(find_item_type_mismatch(cd, {record("wikidata", 69, musician_trusted)}));
  // Stored sources carry a score of 1000, far above the strong score, so they pass the same check
  // that rejects 69 just above.
  EXPECT_TRUE(find_item_type_mismatch(cd, {record("wikidata", 1000, musician_trusted)}));

  // Format only when the kinds agree.
  auto lp = build_item_type_profile({{"format", "Vinyl LP"}});
  // A CD and an LP are both physical media, so the identities agree and the formats are compared
  // next. Both sides come from the trusted format field, which is why one record suffices.
  auto format = find_item_type_mismatch(cd, {record("discogs", 98, lp)});
  ASSERT_TRUE(format);
  EXPECT_EQ(format->kind, ItemTypeMismatchKind::format);
  EXPECT_EQ(format->other_type_text, "LP and vinyl");
}

TEST(FieldKeyLabels, WordsCapitalised) {
  // Dots, underscores and hyphens all separate words, and outer blanks are dropped. Letters after
  // the first are lowered, so "UPC" turns into "Upc", while a word that starts with a digit keeps
  // its small letters.
  EXPECT_EQ(field_key_label("item_specifics.model_number"), "Item Specifics Model Number");
  EXPECT_EQ(field_key_label("UPC"), "Upc");
  EXPECT_EQ(field_key_label("  record-label "), "Record Label");
  EXPECT_EQ(field_key_label("3d_model"), "3d Model");
}

}  // namespace
}  // namespace kerbonix::resolution::scoring
