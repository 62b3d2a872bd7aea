/*
 * Pins the two keys that identify a KerboAI request: one made from the listing id and images, the
 * other also covering a name and a JSON payload. Fixed vectors catch a change in the hashed bytes,
 * and the comparisons show which differences in the input must change the key and which must not.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "kerboai/request_keys.hpp"

namespace kerbonix::kerboai {
namespace {

const std::vector<PreparedAnalysisImage> kTwoImages{{"/tmp/a.jpg", "prepared:v1:aa"}, {"/tmp/b.jpg", "photo:v1:bb"}};

// Expected texts were computed outside the program from the documented byte
// sequences, so a change of separator, order or cut length shows here.
TEST(IdempotencyKey, MatchesKnownVectors) {
  EXPECT_EQ(compute_kerboai_idempotency_key("L1", {}), "kerboai:L1:dffe8596427fc50e8f64654a");
  EXPECT_EQ(compute_kerboai_idempotency_key("L1", kTwoImages), "kerboai:L1:ce4be64ef26fdc8ca62ab995");
}

TEST(IdempotencyKey, DependsOnImageContentKeysAndOrderNotPaths) {
  auto renamed = kTwoImages;
  renamed[0].path = "/elsewhere/renamed.jpg";
  EXPECT_EQ(compute_kerboai_idempotency_key("L1", renamed), compute_kerboai_idempotency_key("L1", kTwoImages));
  std::vector<PreparedAnalysisImage> swapped{kTwoImages[1], kTwoImages[0]};
  EXPECT_NE(compute_kerboai_idempotency_key("L1", swapped), compute_kerboai_idempotency_key("L1", kTwoImages));
  // The listing id is hashed and shown as given, spaces included.
  EXPECT_EQ(compute_kerboai_idempotency_key(" L1 ", {}).substr(0, 12), "kerboai: L1 ");
  // The visible part is "kerboai:L1:", 11 characters, or 13 with the two spaces. Cutting it off
  // leaves the hashes, which shows that the spaces are hashed too.
  EXPECT_NE(compute_kerboai_idempotency_key(" L1 ", {}).substr(13),
            compute_kerboai_idempotency_key("L1", {}).substr(11));
}

TEST(RequestDigest, MatchesKnownVectors) {
  // Unsorted members, a nested object, a null and an array, so the vector depends on how each of
  // them is written out.
  const Json payload = Json::parse(R"({"b":{"d":null,"c":true},"a":[2,1]})");
  EXPECT_EQ(compute_kerboai_request_digest("primary", ListingId::trusted("L1"), kTwoImages, payload),
            "kerboai:primary:L1:2a589750a4489690e294f75b");
  EXPECT_EQ(compute_kerboai_request_digest("primary", ListingId::trusted("L1"), {}, Json::object()),
            "kerboai:primary:L1:833cf2276b55931c110450c6");
}

TEST(RequestDigest, CanonicalPayloadTrimmedNamesAndSeparators) {
  // The same members in another order must give the same digest, while array order carries meaning
  // and must change it.
  const Json a = Json::parse(R"({"x":1,"y":{"p":1,"q":2}})");
  const Json b = Json::parse(R"({"y":{"q":2,"p":1},"x":1})");
  EXPECT_EQ(compute_kerboai_request_digest("primary", ListingId::trusted("L1"), {}, a),
            compute_kerboai_request_digest("primary", ListingId::trusted("L1"), {}, b));
  EXPECT_NE(compute_kerboai_request_digest("primary", ListingId::trusted("L1"), {}, Json::parse("[1,2]")),
            compute_kerboai_request_digest("primary", ListingId::trusted("L1"), {}, Json::parse("[2,1]")));
  // Unlike the idempotency key, the digest does not change with spaces around the name or around
  // an id taken through read.
  EXPECT_EQ(compute_kerboai_request_digest(" primary ", ListingId::read(" L1 ").value(), {}, a),
            compute_kerboai_request_digest("primary", ListingId::trusted("L1"), {}, a));
  // Zero bytes fence the parts: "a"+"bc" is not "ab"+"c".
  EXPECT_NE(compute_kerboai_request_digest("a", ListingId::trusted("bc"), {}, a).substr(13),
            compute_kerboai_request_digest("ab", ListingId::trusted("c"), {}, a).substr(13));
}

}  // namespace
}  // namespace kerbonix::kerboai
