/*
 * Turns JSON into typed records and words the messages for input it refuses. A Node is a view over
 * either a built Json value or a value of a parsed text tree, so the same decoders serve both; it
 * holds bare pointers, and the tree must outlive it. Scalar readers check kind and range,
 * decode_record fills an object behind an untyped pointer from a table of fields, and the tag
 * readers pick an enum variant before its content is decoded. Members are decoded as they are met,
 * so a failure can leave the output partly written.
 */
#include "records/decode.hpp"

#include <algorithm>
#include <memory>

#include "records/encode.hpp"
#include "records/json_internal.hpp"
#include "records/json_reader.hpp"

namespace kerbonix::records {

using Kind = Node::Kind;

// ---- Node ----

Node::Node(const Json& value) : json_(&value) {
  switch (value.type()) {
    case Json::value_t::null: kind_ = Kind::null; break;
    case Json::value_t::boolean: kind_ = Kind::boolean; break;
    case Json::value_t::number_integer:
      // Values built in code may hold a non-negative integer as signed; the
      // reader would have held it as unsigned, and so do the decoders.
      kind_ = value.get_ref<const Json::number_integer_t&>() >= 0 ? Kind::unsigned_integer
                                                                   : Kind::negative_integer;
      break;
    case Json::value_t::number_unsigned: kind_ = Kind::unsigned_integer; break;
    case Json::value_t::number_float: kind_ = Kind::floating; break;
    case Json::value_t::string: kind_ = Kind::string; break;
    case Json::value_t::array: kind_ = Kind::array; break;
    case Json::value_t::object: kind_ = Kind::object; break;
    // Binary and discarded Json values end up here, as Node has no kind for them.
    default: fatal("records: a JSON value of an unsupported kind was decoded");
  }
}

// Both pointers are borrowed and must stay valid for this Node and the ones made from it. The
// accessors tell the two sources apart by whether json_ is null.
Node::Node(const detail::TextDoc* doc, const detail::TextValue* value)
    : doc_(doc), text_(value), kind_(value->kind) {}

// Meant for a node whose kind is boolean; callers test that first, as read_bool does. The integer
// and string accessors expect the same.
bool Node::boolean() const { return json_ ? json_->get_ref<const Json::boolean_t&>() : text_->boolean; }

std::uint64_t Node::unsigned_integer() const {
  if (!json_) return text_->unsigned_integer;
  if (json_->is_number_unsigned()) return json_->get_ref<const Json::number_unsigned_t&>();
  // A signed Json integer is given Kind::unsigned_integer only when it is zero or more, so this
  // cast keeps its value.
  return static_cast<std::uint64_t>(json_->get_ref<const Json::number_integer_t&>());
}

std::int64_t Node::negative_integer() const {
  return json_ ? json_->get_ref<const Json::number_integer_t&>() : text_->negative_integer;
}

// Integers are converted to double, so past 2^53 the result may be rounded: 9007199254740993
// becomes 9007199254740992. A kind that is not a number gives 0 instead of an error, so callers
// must check the kind.
double Node::number() const {
  switch (kind_) {
    case Kind::unsigned_integer: return static_cast<double>(unsigned_integer());
    case Kind::negative_integer: return static_cast<double>(negative_integer());
    case Kind::floating: return json_ ? json_->get_ref<const Json::number_float_t&>() : text_->floating;
    default: return 0;
  }
}

// The view borrows from the tree; copy it, as read_string does, if it has to last longer.
std::string_view Node::string() const {
  return json_ ? std::string_view(json_->get_ref<const Json::string_t&>()) : std::string_view(text_->string);
}

std::size_t Node::size() const {
  if (kind_ != Kind::array && kind_ != Kind::object) return 0;
  return json_ ? json_->size() : text_->items.size();
}

// The index is not checked here. Callers compare it with size() first.
Node Node::element(std::size_t index) const {
  if (json_) return Node(json_->get_ref<const Json::array_t&>()[index]);
  return Node(doc_, &text_->items[index]);
}

std::vector<Node::Member> Node::members() const {
  std::vector<Member> out;
  if (kind_ != Kind::object) return out;
  if (json_) {
    const auto& list = detail::member_list(*json_);
    out.reserve(list.size());
    for (const auto& [key, value] : list) out.push_back(Member{key, Node(value), 0});
    // Decoders meet a JSON value's members by ascending key, whatever order the
    // value was built in.
    if (!std::is_sorted(out.begin(), out.end(), [](const Member& a, const Member& b) { return a.key < b.key; })) {
      std::sort(out.begin(), out.end(), [](const Member& a, const Member& b) { return a.key < b.key; });
    }
    return out;
  }
  out.reserve(text_->keys.size());
  // keys, items and key_ends run in parallel. Nothing is merged, so a key listed twice yields two
  // members and the decoders can report the second at its own position.
  for (std::size_t i = 0; i < text_->keys.size(); ++i) {
    out.push_back(Member{text_->keys[i], Node(doc_, &text_->items[i]), text_->key_ends[i]});
  }
  // A document marked as_value has to behave like a Json value, so its members take the same
  // ascending order. The sort is stable, which keeps equal keys in the order they were read.
  if (doc_->as_value) {
    std::stable_sort(out.begin(), out.end(), [](const Member& a, const Member& b) { return a.key < b.key; });
  }
  return out;
}

// Tells whether messages should carry a position. When it is false the at_ helpers return the
// message unchanged, and decode_elements words a surplus element differently.
bool Node::from_text() const { return doc_ != nullptr && !doc_->as_value; }

Json Node::to_json() const { return json_ ? normalized_json(*json_) : detail::text_value_to_json(*text_); }

std::string Node::at_offset(std::string message, std::size_t consumed) const {
  if (!from_text()) return message;
  return message + detail::position_suffix(doc_->text, consumed);
}

// In `{"a": [1]}` a refused array is placed at 6, the bytes before its bracket; in `{"a": 17}` a
// refused 17 is placed at 8, the bytes up to its end.
std::string Node::at_value(std::string message) const {
  if (!from_text()) return message;
  // A scalar is read whole before it is refused; an array or object is refused
  // on sight of its bracket, which is not read.
  const bool container = kind_ == Kind::array || kind_ == Kind::object;
  return at_offset(std::move(message), container ? text_->begin : text_->end);
}

// Uses the end whatever the kind, unlike at_value: for faults that show only once the whole value
// has been read, such as a missing field.
std::string Node::at_end(std::string message) const {
  if (!from_text()) return message;
  return at_offset(std::move(message), text_->end);
}

// Counts the value's first byte as read, hence the + 1.
std::string Node::at_start(std::string message) const {
  if (!from_text()) return message;
  return at_offset(std::move(message), text_->begin + 1);
}

// ---- messages ----

std::string quoted_for_message(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out = "\"";
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    // Works on single bytes. Control characters become escapes, so a quoted string cannot break a
    // message across lines, while the bytes of other UTF-8 characters pass through unchanged.
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += "\\u{";
          if (c >= 0x10) out += kHex[c >> 4];
          out += kHex[c & 0xF];
          out += '}';
        } else if (c == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
          // C1 control characters (U+0080 to U+009F).
          const auto c1 = static_cast<unsigned char>(text[++i]);
          out += "\\u{";
          out += kHex[c1 >> 4];
          out += kHex[c1 & 0xF];
          out += '}';
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  out += '"';
  return out;
}

namespace {

// Expects at least one tag; unknown_variant deals with an empty list before calling. Three tags
// read as "one of `a`, `b`, `c`".
std::string variant_list(std::span<const std::string_view> tags) {
  auto tick = [](std::string_view t) { return "`" + std::string(t) + "`"; };
  if (tags.size() == 1) return tick(tags[0]);
  if (tags.size() == 2) return tick(tags[0]) + " or " + tick(tags[1]);
  std::string out = "one of ";
  for (std::size_t i = 0; i < tags.size(); ++i) {
    if (i) out += ", ";
    out += tick(tags[i]);
  }
  return out;
}

std::string unknown_variant(std::string_view text, std::span<const std::string_view> tags) {
  if (tags.empty()) return "unknown variant `" + std::string(text) + "`, there are no variants";
  return "unknown variant `" + std::string(text) + "`, expected " + variant_list(tags);
}

// Compares exactly, case included, and the first match wins. Callers pick the variant by this
// index, so the order of the tags must agree with theirs.
std::optional<std::size_t> tag_index(std::string_view text, std::span<const std::string_view> tags) {
  for (std::size_t i = 0; i < tags.size(); ++i) {
    if (tags[i] == text) return i;
  }
  return std::nullopt;
}

}  // namespace

// Arrays and maps are named by kind alone, which keeps the message short however large they are; a
// string is quoted in full.
std::string describe(const Node& value) {
  switch (value.kind()) {
    case Kind::null: return "null";
    case Kind::boolean: return value.boolean() ? "boolean `true`" : "boolean `false`";
    case Kind::unsigned_integer: return "integer `" + std::to_string(value.unsigned_integer()) + "`";
    case Kind::negative_integer: return "integer `" + std::to_string(value.negative_integer()) + "`";
    case Kind::floating: return "floating point `" + float_text(value.number()) + "`";
    case Kind::string: return "string " + quoted_for_message(value.string());
    case Kind::array: return "sequence";
    case Kind::object: return "map";
  }
  return "null";
}

std::string invalid_type(const Node& value, std::string_view expected) {
  return value.at_value("invalid type: " + describe(value) + ", expected " + std::string(expected));
}

// For a value of an acceptable type whose content is refused, such as 300 where the largest
// allowed is 255. A wrong type goes through invalid_type.
std::string invalid_value(const Node& value, std::string_view expected) {
  return value.at_value("invalid value: " + describe(value) + ", expected " + std::string(expected));
}

// ---- reading JSON text ----

Result<Json> parse_json_text(std::string_view text, int max_nesting) {
  detail::TextDoc doc;
  TRY_VOID(detail::read_json_text(text, doc, max_nesting));
  // The returned Json owns its data, so it may outlast the local tree.
  return detail::text_value_to_json(doc.root);
}

namespace detail {

// The tree lives only for this call, so `decode` must copy what it wants to keep and not hold on
// to the Node. `out` has lost its type on the way, so it must point to the object that `decode`
// expects.
Status decode_text_with(std::string_view text, Status (*decode)(Node, void*), void* out, int max_nesting) {
  TextDoc doc;
  TRY_VOID(read_json_text(text, doc, max_nesting));
  return decode(Node(&doc, &doc.root), out);
}

// ---- scalars ----

Status read_bool(const Node& n, bool& out) {
  if (n.kind() == Kind::boolean) {
    out = n.boolean();
    return {};
  }
  return fail(invalid_type(n, "a boolean"));
}

Status read_string(const Node& n, std::string& out) {
  if (n.kind() != Kind::string) return fail(invalid_type(n, "a string"));
  out.assign(n.string());
  return {};
}

// Expects min <= 0 <= max: `max` is cast to unsigned, and `min` is compared with negative integers
// only. With -128 and 127, the input 200 fails the first check, -129 fails the second, and -128
// passes.
Status read_signed(const Node& n, std::int64_t min, std::int64_t max, std::string_view expected,
                   std::int64_t& out) {
  if (n.kind() == Kind::unsigned_integer) {
    if (n.unsigned_integer() > static_cast<std::uint64_t>(max)) return fail(invalid_value(n, expected));
    out = static_cast<std::int64_t>(n.unsigned_integer());
    return {};
  }
  if (n.kind() == Kind::negative_integer) {
    if (n.negative_integer() < min) return fail(invalid_value(n, expected));
    out = n.negative_integer();
    return {};
  }
  return fail(invalid_type(n, expected));
}

Status read_unsigned(const Node& n, std::uint64_t max, std::string_view expected, std::uint64_t& out) {
  if (n.kind() == Kind::unsigned_integer) {
    if (n.unsigned_integer() > max) return fail(invalid_value(n, expected));
    out = n.unsigned_integer();
    return {};
  }
  // A negative number is still an integer, so it is reported as a bad value and not as a bad type.
  if (n.kind() == Kind::negative_integer) return fail(invalid_value(n, expected));
  return fail(invalid_type(n, expected));
}

// Integers are accepted as well, so a field holding 2.5 may also be written as 2.
Status read_float(const Node& n, std::string_view expected, double& out) {
  switch (n.kind()) {
    case Kind::unsigned_integer:
    case Kind::negative_integer:
    case Kind::floating: out = n.number(); return {};
    default: return fail(invalid_type(n, expected));
  }
}

Status read_json(const Node& n, Json& out) {
  out = n.to_json();
  return {};
}

Status expect_sequence(const Node& n) {
  if (n.kind() != Kind::array) return fail(invalid_type(n, "a sequence"));
  return {};
}

Status expect_map(const Node& n) {
  if (n.kind() != Kind::object) return fail(invalid_type(n, "a map"));
  return {};
}

std::size_t reserve_hint(std::size_t count, std::size_t element_size) {
  // Room for the announced elements, but never more than 1 MiB ahead of them.
  constexpr std::size_t kMaxBytes = std::size_t{1} << 20;
  // For 64-byte elements the cap is 1048576 / 64 = 16384: a count of 1000 is returned as it is,
  // and 1000000 gives 16384. The inner max avoids a division by zero, and the outer one still
  // allows one element larger than 1 MiB.
  return std::min(count, std::max<std::size_t>(1, kMaxBytes / std::max<std::size_t>(1, element_size)));
}

// ---- records ----

namespace {

std::string struct_with_elements(std::string_view name, std::size_t count) {
  return "struct " + std::string(name) + " with " + std::to_string(count) +
         (count == 1 ? " element" : " elements");
}

// Looks up each member's field by key or alias and decodes it, then handles the fields that did
// not occur. Members may therefore come in any order.
Status decode_object_form(const RecordOps& record, void* out, const Node& n, const std::string_view* skip_key) {
  const std::size_t count = record.fields.size();
  // One flag per field, on the stack for up to 64 fields. Both this array and the heap block start
  // zeroed, which the duplicate check relies on.
  unsigned char small[64] = {};
  std::unique_ptr<unsigned char[]> large;
  unsigned char* seen = small;
  if (count > sizeof small) {
    large = std::make_unique<unsigned char[]>(count);
    seen = large.get();
  }
  for (const auto& m : n.members()) {
    // Passed over before the lookup, so the tag of an enum can neither fill a field of the same
    // name nor count as its duplicate.
    if (skip_key && m.key == *skip_key) continue;
    std::size_t index = count;
    for (std::size_t i = 0; i < count; ++i) {
      const FieldOps& f = record.fields[i];
      if (f.key == m.key || (!f.alias.empty() && f.alias == m.key)) {
        index = i;
        break;
      }
    }
    if (index == count) continue;  // not ours: skipped with its value
    const FieldOps& f = record.fields[index];
    // A field and its alias share one index, so giving both is a duplicate too, reported under the
    // main key. Checking before decoding keeps the second value from overwriting the first.
    if (seen[index]) return fail(n.at_offset("duplicate field `" + std::string(f.key) + "`", m.key_end));
    seen[index] = 1;
    TRY_VOID(f.decode(out, m.value));
  }
  for (std::size_t i = 0; i < count; ++i) {
    if (seen[i]) continue;
    const FieldOps& f = record.fields[i];
    // A field without a settle function is required. Of several missing ones, the first in table
    // order is reported.
    if (!f.settle) return fail(n.at_end("missing field `" + std::string(f.key) + "`"));
    f.settle(out);
  }
  return {};
}

// The fields from the elements at `first` onwards; lengths and positions in
// the messages count from there.
Status decode_elements(const RecordOps& record, void* out, const Node& n, std::size_t first,
                       std::string_view array_text) {
  const std::size_t count = record.fields.size();
  // `first` must not exceed n.size(), or this unsigned subtraction wraps round.
  // decode_variant_elements passes 1, so its caller must already have found a tag in element 0, as
  // read_array_tag does.
  const std::size_t length = n.size() - first;
  // Elements are matched to fields by position alone, so reordering record.fields changes which
  // arrays decode correctly.
  for (std::size_t i = 0; i < count; ++i) {
    const FieldOps& f = record.fields[i];
    if (i < length) {
      TRY_VOID(f.decode(out, n.element(first + i)));
    } else if (f.settles_in_array) {
      // Kept apart from the object form's test of settle: a field may be optional by key yet
      // required by position. Where settles_in_array is set, settle must be too, as it is called
      // unchecked.
      f.settle(out);
    } else {
      // Two elements for a record of three required fields stop at i = 2 with "invalid length 2".
      return fail(n.at_end("invalid length " + std::to_string(i) + ", expected " + std::string(array_text)));
    }
  }
  if (length > count) {
    // Read from text, the surplus is met where the array should have closed.
    if (n.from_text()) return fail(n.element(first + count).at_start("trailing characters"));
    return fail("invalid length " + std::to_string(length) + ", expected fewer elements in array");
  }
  return {};
}

Status decode_array_form(const RecordOps& record, void* out, const Node& n) {
  return decode_elements(record, out, n, 0, struct_with_elements(record.name, record.fields.size()));
}

}  // namespace

// Objects are matched by key and arrays by position. With a skip_key only an object will do; a
// variant written as an array goes through decode_variant_elements.
Status decode_record(const RecordOps& record, void* out, const Node& n, const std::string_view* skip_key) {
  if (n.kind() == Kind::object) return decode_object_form(record, out, n, skip_key);
  if (n.kind() == Kind::array && !skip_key) return decode_array_form(record, out, n);
  return fail(invalid_type(n, "struct " + std::string(record.name)));
}

// ---- enums and variants ----

Result<std::size_t> find_tag(std::string_view text, std::span<const std::string_view> tags) {
  // Only the text is known here, so the message has no position, unlike those of read_tag.
  if (auto i = tag_index(text, tags)) return *i;
  return fail(unknown_variant(text, tags));
}

Status read_tag(const Node& n, std::span<const std::string_view> tags, std::size_t& index,
                std::optional<Node>& payload) {
  // Cleared first, so that a payload left from an earlier call is not taken for this one's. `"a"`
  // yields no payload, while `{"a": 5}` yields 5; whether the variant needs one is for the caller
  // to check.
  payload.reset();
  if (n.kind() == Kind::string) {
    auto i = tag_index(n.string(), tags);
    if (!i) return fail(n.at_value(unknown_variant(n.string(), tags)));
    index = *i;
    return {};
  }
  if (n.kind() == Kind::object) {
    auto members = n.members();
    if (members.size() != 1) return fail(n.at_end("invalid value: map, expected map with a single key"));
    auto i = tag_index(members[0].key, tags);
    if (!i) return fail(n.at_offset(unknown_variant(members[0].key, tags), members[0].key_end));
    index = *i;
    // The Node outlives the local `members`, since it points into the tree and not into that
    // vector.
    payload = members[0].value;
    return {};
  }
  return fail(invalid_type(n, "string or map"));
}

// Lets a variant without content be written as an object too, provided its value is null: `{"a":
// null}`.
Status expect_unit(const Node& payload) {
  if (!payload.is_null()) return fail(invalid_type(payload, "unit"));
  return {};
}

// The tag may stand anywhere in the object, so all members are scanned. A duplicate tag is thus
// reported before a wrong type or an unknown variant. Only the index is returned; the fields still
// have to be decoded from the same node.
Result<std::size_t> read_internal_tag(const Node& n, std::string_view name, std::string_view tag_key,
                                      std::span<const std::string_view> tags) {
  if (n.kind() != Kind::object) return fail(invalid_type(n, "internally tagged enum " + std::string(name)));
  std::optional<Node::Member> tag;
  for (const auto& m : n.members()) {
    if (m.key != tag_key) continue;
    if (tag) return fail(n.at_offset("duplicate field `" + std::string(tag_key) + "`", m.key_end));
    tag = m;
  }
  if (!tag) return fail(n.at_end("missing field `" + std::string(tag_key) + "`"));
  if (tag->value.kind() != Kind::string) return fail(invalid_type(tag->value, "variant identifier"));
  auto i = tag_index(tag->value.string(), tags);
  if (!i) return fail(tag->value.at_value(unknown_variant(tag->value.string(), tags)));
  return *i;
}

// The caller must have checked that `n` is an array. The tag is element 0, and the variant's
// fields follow from element 1.
Result<std::size_t> read_array_tag(const Node& n, std::string_view tag_key, std::span<const std::string_view> tags) {
  if (n.size() == 0) return fail(n.at_end("missing field `" + std::string(tag_key) + "`"));
  const Node tag = n.element(0);
  if (tag.kind() != Kind::string) return fail(invalid_type(tag, "variant identifier"));
  auto i = tag_index(tag.string(), tags);
  if (!i) return fail(tag.at_value(unknown_variant(tag.string(), tags)));
  return *i;
}

// Lengths in messages leave out the tag: `["a", 1]` for a variant with two required fields gives
// "invalid length 1".
Status decode_variant_elements(const RecordOps& record, void* out, const Node& n, std::string_view enum_name) {
  const std::string array_text =
      struct_with_elements("variant " + std::string(enum_name) + "::" + std::string(record.name), record.fields.size());
  return decode_elements(record, out, n, 1, array_text);
}

// For a variant given by its bare name where content was expected, the reverse of what expect_unit
// refuses.
std::string unit_variant_given(const Node& n) {
  return n.at_value("invalid type: unit variant, expected newtype variant");
}

// For use after the caller has tried the variants in turn; the message names the enum but not why
// they failed.
std::string no_untagged_match(const Node& n, std::string_view name) {
  return n.at_end("data did not match any variant of untagged enum " + std::string(name));
}

}  // namespace detail

}  // namespace kerbonix::records
