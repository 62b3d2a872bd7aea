#include "common/canonical_json.hpp"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <bit>
#include <charconv>

#include "core/json_text.hpp"

namespace kerbonix::common {
namespace {

// std::string's operator< compares through char_traits<char>, which orders as
// unsigned char: plain byte order of the UTF-8 names, independent of locale.
bool name_less(const std::string& a, const std::string& b) { return a < b; }

// ---- SipHash-1-3 -----------------------------------------------------------

// Streaming form, so a fingerprint never has to build the joined message.
class SipHasher13 {
 public:
  SipHasher13(std::uint64_t k0, std::uint64_t k1)
      : v0_(k0 ^ 0x736f6d6570736575ULL),
        v1_(k1 ^ 0x646f72616e646f6dULL),
        v2_(k0 ^ 0x6c7967656e657261ULL),
        v3_(k1 ^ 0x7465646279746573ULL) {}

  void write(std::string_view bytes) {
    for (char c : bytes) write_byte(static_cast<std::uint8_t>(c));
  }

  void write_byte(std::uint8_t b) {
    tail_ |= static_cast<std::uint64_t>(b) << (8 * tail_len_);
    ++tail_len_;
    ++length_;
    if (tail_len_ == 8) {
      compress(tail_);
      tail_ = 0;
      tail_len_ = 0;
    }
  }

  void write_u64_le(std::uint64_t value) {
    for (int i = 0; i < 8; ++i) write_byte(static_cast<std::uint8_t>(value >> (8 * i)));
  }

  std::uint64_t finish() {
    // Last word: the remaining bytes, with the message length (mod 256) in the top byte.
    const std::uint64_t last = tail_ | (static_cast<std::uint64_t>(length_ & 0xff) << 56);
    compress(last);
    v2_ ^= 0xff;
    for (int i = 0; i < 3; ++i) round();
    return v0_ ^ v1_ ^ v2_ ^ v3_;
  }

 private:
  void compress(std::uint64_t m) {
    v3_ ^= m;
    round();  // one compression round per word
    v0_ ^= m;
  }

  void round() {
    v0_ += v1_;
    v1_ = std::rotl(v1_, 13);
    v1_ ^= v0_;
    v0_ = std::rotl(v0_, 32);
    v2_ += v3_;
    v3_ = std::rotl(v3_, 16);
    v3_ ^= v2_;
    v0_ += v3_;
    v3_ = std::rotl(v3_, 21);
    v3_ ^= v0_;
    v2_ += v1_;
    v1_ = std::rotl(v1_, 17);
    v1_ ^= v2_;
    v2_ = std::rotl(v2_, 32);
  }

  std::uint64_t v0_, v1_, v2_, v3_;
  std::uint64_t tail_ = 0;
  unsigned tail_len_ = 0;
  std::uint64_t length_ = 0;
};

// ---- compact writer ----------------------------------------------------------

// Scalars through the program's one scalar writer, so that canonical text and
// the records encoder's text of a value are the same bytes.
void write_value(std::string& out, const Json& value) {
  if (append_json_scalar(out, value)) return;
  switch (value.type()) {
    case Json::value_t::discarded:
      out += "null";
      break;
    case Json::value_t::binary:
      // Not produced by any reader of ours; written as the JSON writer would.
      out += value.dump();
      break;
    case Json::value_t::array: {
      out.push_back('[');
      bool first = true;
      for (const Json& item : value) {
        if (!first) out.push_back(',');
        first = false;
        write_value(out, item);
      }
      out.push_back(']');
      break;
    }
    case Json::value_t::object: {
      // Written in sorted order straight from the source; same text as
      // canonicalizing first, without copying the tree.
      const auto& members = value.get_ref<const Json::object_t&>();
      std::vector<const Json::object_t::value_type*> sorted;
      sorted.reserve(members.size());
      for (const auto& member : members) sorted.push_back(&member);
      std::sort(sorted.begin(), sorted.end(),
                [](const auto* a, const auto* b) { return name_less(a->first, b->first); });
      out.push_back('{');
      bool first = true;
      for (const auto* member : sorted) {
        if (!first) out.push_back(',');
        first = false;
        append_json_string(out, member->first);
        out.push_back(':');
        write_value(out, member->second);
      }
      out.push_back('}');
      break;
    }
    default:
      break;  // scalars, written above
  }
}

}  // namespace

std::vector<Json> canonicalize_json_array_items(std::vector<Json> items) {
  for (Json& item : items) item = canonicalize_json_value(std::move(item));
  return items;
}

Json canonicalize_json_value(Json value) {
  if (value.is_array()) {
    auto& items = value.get_ref<Json::array_t&>();
    items = canonicalize_json_array_items(std::move(items));
    return value;
  }
  if (!value.is_object()) return value;

  auto& members = value.get_ref<Json::object_t&>();
  std::vector<std::pair<std::string, Json>> taken;
  taken.reserve(members.size());
  for (auto& [name, member] : members) taken.emplace_back(name, std::move(member));
  std::sort(taken.begin(), taken.end(), [](const auto& a, const auto& b) { return name_less(a.first, b.first); });

  Json out = Json::object();
  // Names are unique already, so append without the per-insert lookup of the map.
  auto& rows = static_cast<std::vector<Json::object_t::value_type>&>(out.get_ref<Json::object_t&>());
  rows.reserve(taken.size());
  for (auto& [name, member] : taken) rows.emplace_back(std::move(name), canonicalize_json_value(std::move(member)));
  return out;
}

std::string canonical_json_string(const Json& value) {
  std::string out;
  write_value(out, value);
  return out;
}

std::uint64_t siphash_1_3(std::uint64_t k0, std::uint64_t k1, std::string_view bytes) {
  SipHasher13 hasher(k0, k1);
  hasher.write(bytes);
  return hasher.finish();
}

std::string fingerprint_sorted_values(std::string_view prefix, std::vector<std::string> texts) {
  std::sort(texts.begin(), texts.end(), name_less);
  SipHasher13 hasher(0, 0);
  hasher.write_u64_le(texts.size());
  for (const std::string& text : texts) {
    hasher.write(text);
    hasher.write_byte(0xff);  // terminator: keeps ("ab","c") apart from ("a","bc")
  }
  char hex[17];
  const auto res = std::to_chars(hex, hex + sizeof hex, hasher.finish(), 16);
  std::string out(prefix);
  out.push_back(':');
  out += std::to_string(texts.size());
  out.push_back(':');
  out.append(hex, res.ptr);
  return out;
}

std::string fingerprint_settings(std::span<const std::pair<std::string, std::string>> entries) {
  std::vector<std::string> texts;
  texts.reserve(entries.size());
  for (const auto& [key, value] : entries) {
    std::string text = key;
    text.push_back('\x01');
    text += value;
    texts.push_back(std::move(text));
  }
  return fingerprint_sorted_values("settings", std::move(texts));
}

std::string format_display_value(std::string_view first, std::string_view second) {
  std::string out(first);
  out.push_back('#');
  out += second;
  return out;
}

namespace {

// Equality of parsed JSON values where 1, -1 and 1.0 are three different kinds
// of number (the library's own comparison would call 1 and 1.0 equal).
bool same_json(const nlohmann::json& a, const nlohmann::json& b) {
  if (a.type() != b.type()) return false;
  switch (a.type()) {
    case nlohmann::json::value_t::array: {
      if (a.size() != b.size()) return false;
      for (std::size_t i = 0; i < a.size(); ++i) {
        if (!same_json(a[i], b[i])) return false;
      }
      return true;
    }
    case nlohmann::json::value_t::object: {
      if (a.size() != b.size()) return false;
      for (auto it = a.begin(); it != a.end(); ++it) {
        const auto other = b.find(it.key());
        if (other == b.end() || !same_json(it.value(), *other)) return false;
      }
      return true;
    }
    default:
      return a == b;
  }
}

}  // namespace

bool json_text_equals(std::string_view stored, std::string_view expected_json) {
  const nlohmann::json parsed = nlohmann::json::parse(stored, nullptr, /*allow_exceptions=*/false);
  if (parsed.is_discarded()) return false;
  return same_json(parsed, nlohmann::json::parse(expected_json));
}

}  // namespace kerbonix::common
