#pragma once
// The Discogs answers the seller-choice tests script their fake with, shared by
// the in-process tests and those that run the built program.

#include <nlohmann/json.hpp>

#include "core/json.hpp"

namespace kerbonix::testing {

// Release 79 as the Discogs database answers it.
inline Json discogs_release_79() {
  return Json::parse(R"({"id": 79, "title": "City Of Islands", "year": 1999,
      "artists": [{"name": "Persuader, The"}], "labels": [{"name": "Svek", "catno": "SK 032"}],
      "formats": [{"name": "Vinyl", "descriptions": ["12\""]}], "genres": ["Electronic"], "styles": ["Techno"]})");
}

// A recorded live search answer in the older form: `label` and `format` as one
// text, the year as a number.
inline Json discogs_older_form_search() {
  return Json::parse(R"({"pagination":{"page":1,"pages":1,"per_page":50,"items":1},
      "results":[{"id":1234,"type":"release","title":"Nullsleep - Electric Dreams","year":2004,
                  "label":"8bitpeoples","format":"File","catno":"8BP050","country":"US"}]})");
}

}  // namespace kerbonix::testing
