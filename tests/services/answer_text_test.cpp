// The text of command answers: byte for byte what the JSON library's compact
// dump writes (with ill-formed UTF-8 replaced), which is how the faces have
// always written answers.

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "services/command_answer.hpp"

namespace kerbonix::services {
namespace {

// Compares answer_text with the JSON library's own compact dump, used here as the reference, on
// chosen edge cases and then on thousands of generated values. The replace handler matters: with
// the library's default one, dump throws on ill-formed UTF-8, and the reference would have no text
// for such strings.
std::string library_text(const Json& value) { return value.dump(-1, ' ', false, Json::error_handler_t::replace); }

TEST(AnswerText, WritesWhatTheLibraryWrites) {
  const std::vector<Json> values{
      Json(nullptr), Json(true), Json(false), Json(0), Json(-7), Json(std::numeric_limits<std::int64_t>::min()),
      Json(std::numeric_limits<std::uint64_t>::max()),
      // Floats where the library's layout differs from the stored-text writer's.
      Json(1e15), Json(1e16), Json(0.1), Json(1e-5), Json(5e-5), Json(1.5e-7), Json(100.0), Json(-0.0),
      Json(5e-324), Json(1.7976931348623157e308), Json(0.1 + 0.2), Json(std::nan("")), Json(-INFINITY),
      Json("plain"), Json("q\" b\\ \b\f\n\r\t \x01\x1f \x7f / é 🎸 \u2028"),
      Json("ill-formed: \xff \xc3 x \xe2\x82 \xed\xa0\x80 \xf4\x90\x80\x80 \xc0\xaf \xf0\x9f\x8e"),
      Json::object(), Json::array(),
      Json{{"b", 1}, {"a", {1, 2.5, "x"}}, {"k\"e\xffy", {{"nested", nullptr}}}, {"", Json::array()}},
  };
  for (const Json& value : values) EXPECT_EQ(answer_text(value), library_text(value)) << library_text(value);
}

// Random values from random bytes: every kind, texts mixing plain, escaped,
// multi-byte and ill-formed bytes, floats from random bit patterns.
class RandomJson {
 public:
  explicit RandomJson(std::uint32_t seed) : rng_(seed) {}

  // Kinds 7 and 8, the containers, can be drawn only while depth is above 0. Each level passes on
  // depth - 1, so the nesting ends.
  Json value(int depth) {
    switch (pick(depth > 0 ? 9 : 7)) {
      case 0: return nullptr;
      case 1: return pick(2) == 1;
      case 2: return static_cast<std::int64_t>(rng_());
      case 3: return static_cast<std::uint64_t>(rng_()) << 32 | rng_();
      case 4: {
        const std::uint64_t bits = static_cast<std::uint64_t>(rng_()) << 32 | rng_();
        double d;
        // Copies the bits unchanged, so NaN, infinities and subnormal numbers turn up as well.
        std::memcpy(&d, &bits, sizeof d);
        return d;
      }
      // Short decimals, which random bit patterns hardly ever give: a whole number from -1000 to
      // 999 divided by 10^0 up to 10^11.
      case 5: return static_cast<double>(static_cast<int>(rng_() % 2000) - 1000) / std::pow(10.0, pick(12));
      case 6: return text();
      case 7: {
        Json out = Json::array();
        for (int i = pick(5); i > 0; --i) out.push_back(value(depth - 1));
        return out;
      }
      default: {
        Json out = Json::object();
        // A key drawn twice overwrites its earlier value, so the object may end up with fewer than
        // i members.
        for (int i = pick(5); i > 0; --i) out[text()] = value(depth - 1);
        return out;
      }
    }
  }

 private:
  int pick(int n) { return static_cast<int>(rng_() % static_cast<std::uint32_t>(n)); }

  std::string text() {
    static const std::vector<std::string> kPieces{"a", "Z", " ", "\"", "\\", "\n", "\t", "\x01", "\x7f", "é",
                                                  "€", "🎸", "\u2028", "\xc3", "\xe2\x82", "\xf0\x9f", "\xed\xa0",
                                                  "\xc0", "\xf8", "\x80", "\xbf"};
    std::string out;
    for (int i = pick(12); i > 0; --i) {
      // About one time in four a raw byte goes in. It may break or complete a sequence begun by
      // the truncated pieces above.
      if (pick(4) == 0) {
        out += static_cast<char>(rng_() & 0xFF);
      } else {
        out += kPieces[static_cast<std::size_t>(pick(static_cast<int>(kPieces.size())))];
      }
    }
    return out;
  }

  std::mt19937 rng_;
};

TEST(AnswerText, WritesWhatTheLibraryWritesForRandomValues) {
  // The fixed seed repeats the same values on each run, so the index in a failure message is
  // enough to find the value again.
  RandomJson random(20240611);
  for (int i = 0; i < 3000; ++i) {
    const Json value = random.value(4);
    const std::string expected = library_text(value);
    ASSERT_EQ(answer_text(value), expected) << "value " << i;
  }
}

}  // namespace
}  // namespace kerbonix::services
