#pragma once
// The listing editor's save form built from a stored listing: every key of
// `save_listing` filled from the column of the same name, so that saving it
// unchanged changes nothing.

#include <cctype>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "core/json.hpp"
#include "listings/listing.hpp"
#include "listings/listing_edit.hpp"

namespace kerbonix::listings::testing {

inline std::string snake_case(std::string_view camel) {
  std::string out;
  for (char c : camel) {
    if (std::isupper(static_cast<unsigned char>(c))) {
      out += '_';
      out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    } else {
      out += c;
    }
  }
  return out;
}

inline Json save_form_of(const Listing& listing) {
  const Json row = listing_to_json_value(listing);
  Json form = Json::object();
  auto put = [&](const auto& f) {
    using Member = typename std::remove_cvref_t<decltype(f)>::Member;
    const std::string key(f.key);
    if (key == "emitChanges" || key == "ifUpdatedAt" || key == "skipValueFields") return;
    const Json& value = row.at(snake_case(key));
    if constexpr (std::is_same_v<Member, bool>) {
      form[key] = value.get<std::int64_t>() != 0;
    } else if constexpr (std::is_same_v<Member, std::string>) {
      form[key] = value.is_null() ? Json("") : value;
    } else if constexpr (std::is_same_v<Member, double>) {
      form[key] = value.is_null() ? Json(0.0) : value;
    } else {
      form[key] = value;
    }
  };
  records::apply_fields([&](const auto&... field) { (put(field), ...); }, records::kFields<SaveListingRequest>.list);
  return form;
}

}  // namespace kerbonix::listings::testing
