/*
 * Turns JSON values into text and builds the JSON values that the encoder templates fill. Two
 * explicit-stack walks do the main work: one writes a value as compact or indented text, the other
 * copies it with object keys sorted. The small functions in the detail namespace each set one
 * slot, or append an empty slot and return a reference to it for the caller to fill. Objects are
 * handled as member lists, so the order in which members are appended is the order in which they
 * are written.
 */
#include "records/encode.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "core/json_text.hpp"
#include "core/result.hpp"
#include "records/json_internal.hpp"

namespace kerbonix::records {

namespace {

void append_scalar(std::string& out, const Json& v) {
  if (!append_json_scalar(out, v)) fatal("records: a JSON value of an unsupported kind was written");
}

void append_indent(std::string& out, int indent, std::size_t depth) {
  out += '\n';
  out.append(static_cast<std::size_t>(indent) * depth, ' ');
}

// Written without recursion, so a deeply nested value can't exhaust the stack.
std::string write(const Json& root, int indent) {
  std::string out;
  // An open container and the index of its next child; the stack holds the path from the root to
  // the current position.
  struct Frame {
    const Json* value;
    std::size_t next;
  };
  std::vector<Frame> stack;
  auto open = [&](const Json& v) {
    if (v.is_object() || v.is_array()) {
      // Empty containers are written whole and get no frame, so the indented form shows {} or []
      // without a line break inside.
      if (v.empty()) {
        out += v.is_object() ? "{}" : "[]";
      } else {
        out += v.is_object() ? '{' : '[';
        stack.push_back(Frame{&v, 0});
      }
    } else {
      append_scalar(out, v);
    }
  };
  open(root);
  while (!stack.empty()) {
    Frame& f = stack.back();
    const Json& container = *f.value;
    // The index is advanced and copied now because open() may push a frame and reallocate the
    // stack, which leaves f dangling.
    const std::size_t i = f.next++;
    if (i == container.size()) {
      // The closing container is still on the stack, hence the minus one. With indent 2, the 1 in
      // {"a":[1]} gets four spaces, its ] two and the final } none.
      if (indent >= 0) append_indent(out, indent, stack.size() - 1);
      out += container.is_object() ? '}' : ']';
      stack.pop_back();
      continue;
    }
    if (i > 0) out += ',';
    if (indent >= 0) append_indent(out, indent, stack.size());
    if (container.is_object()) {
      const auto& member = detail::member_list(container)[i];
      append_json_string(out, member.first);
      out += indent >= 0 ? ": " : ":";
      open(member.second);
    } else {
      open(container.get_ref<const Json::array_t&>()[i]);
    }
  }
  return out;
}

}  // namespace

// A negative indent selects the compact form; 0 would still break lines.
std::string json_text(const Json& value) { return write(value, -1); }
std::string json_text_indented(const Json& value) { return write(value, 2); }

Json normalized_json(const Json& value) {
  // Copied without recursion, like write().
  Json out;
  std::vector<std::pair<const Json*, Json*>> stack{{&value, &out}};
  std::vector<const std::pair<const std::string, Json>*> sorted;
  while (!stack.empty()) {
    auto [src, dst] = stack.back();
    stack.pop_back();
    if (src->is_object()) {
      const auto& members = detail::member_list(*src);
      sorted.clear();
      for (const auto& m : members) sorted.push_back(&m);
      // Stable, so members with equal keys stay in their given order; none is dropped.
      std::stable_sort(sorted.begin(), sorted.end(), [](auto* a, auto* b) { return a->first < b->first; });
      *dst = Json::object();
      auto& out_members = detail::member_list(*dst);
      out_members.reserve(sorted.size());
      // All members are appended before any address is taken, since the stack keeps pointers into
      // this list and growth would invalidate them.
      for (const auto* m : sorted) out_members.emplace_back(m->first, Json());
      for (std::size_t i = 0; i < sorted.size(); ++i) stack.emplace_back(&sorted[i]->second, &out_members[i].second);
    } else if (src->is_array()) {
      const auto& items = src->get_ref<const Json::array_t&>();
      *dst = Json::array();
      auto& out_items = dst->get_ref<Json::array_t&>();
      // Sized once up front for the same reason: the stacked pointers need elements that no longer
      // move.
      out_items.resize(items.size());
      for (std::size_t i = 0; i < items.size(); ++i) stack.emplace_back(&items[i], &out_items[i]);
    } else {
      *dst = *src;
    }
  }
  return out;
}

namespace detail {

void put_null(Json& out) { out = nullptr; }
void put_bool(Json& out, bool value) { out = value; }
void put_signed(Json& out, std::int64_t value) {
  // Non-negative integers are held as unsigned, as the reader holds them.
  if (value >= 0) {
    out = static_cast<std::uint64_t>(value);
  } else {
    out = value;
  }
}
void put_unsigned(Json& out, std::uint64_t value) { out = value; }
void put_float(Json& out, double value) {
  if (std::isfinite(value)) {
    out = value;
  } else {
    out = nullptr;
  }
}
void put_float32(Json& out, float value) {
  if (!std::isfinite(value)) {
    out = nullptr;
    return;
  }
  // Held as the double nearest to the 32-bit value's own shortest digits, so
  // 0.1f is written "0.1" rather than with the widened value's digits.
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, value);
  // The widened value remains if parsing fails, as from_chars then leaves d unchanged.
  double d = value;
  std::from_chars(buf, r.ptr, d);
  out = d;
}
void put_string(Json& out, std::string_view value) { out = std::string(value); }
void put_json(Json& out, const Json& value) { out = normalized_json(value); }
void make_array(Json& out, std::size_t reserve) {
  out = Json::array();
  out.get_ref<Json::array_t&>().reserve(reserve);
}
// The reference lasts only until the array next grows, so fill the element before appending
// another.
Json& append_element(Json& array) { return array.get_ref<Json::array_t&>().emplace_back(); }
void make_object(Json& out, std::size_t reserve) {
  out = Json::object();
  member_list(out).reserve(reserve);
}
Json& append_member(Json& object, std::string_view key) {
  return member_list(object).emplace_back(std::string(key), Json()).second;
}
std::string_view tag_at(std::span<const std::string_view> tags, std::size_t index) {
  // A negative enum value cast to size_t becomes huge, so this check catches it too.
  if (index >= tags.size()) fatal("records: an enum value has no text");
  return tags[index];
}

}  // namespace detail

}  // namespace kerbonix::records
