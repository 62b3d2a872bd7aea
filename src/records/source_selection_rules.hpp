#pragma once
// The rules over stored source selections that both the schema pass (which
// works on the stored JSON documents) and the source-result store (which works
// on their records) apply: the match key of a candidate id, who made a
// selection, and which evidence entries back the selected candidates.

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.hpp"

namespace kerbonix::records {

// The key by which a selection's candidate id meets an evidence entry's result
// id: white space trimmed, ASCII letters lower-cased; none when blank.
std::optional<std::string> source_selection_match_key(std::string_view id);
std::optional<std::string> source_selection_match_key(const std::optional<std::string>& id);

// Whether `metadata` is an object whose string member `key`, trimmed and fully
// lower-cased, equals `expected` (given in lower case).
bool selection_metadata_text_equals(const std::optional<Json>& metadata, std::string_view key,
                                    std::string_view expected);

// False, the user's, when the metadata says "use_origin" manual, "reason"
// user_selected or "match_type" manual, or when the match type (a query
// source), trimmed and fully lower-cased, is "manual" or ends in "_manual";
// true otherwise. The rule that fills in a missing use origin.
bool is_automatic_source_selection(const std::optional<std::string>& match_type,
                                   const std::optional<Json>& metadata);

// The evidence entries whose result id has a match key among `selected`, in
// their order, an entry equal in every field to one already taken not taken
// again. `result_id_of(entry)` gives the optional id; `same(a, b)` compares.
template <class Entry, class ResultIdOf, class Same>
std::vector<Entry> select_evidence_of_candidates(const std::vector<Entry>& evidence,
                                                 const std::set<std::string>& selected, ResultIdOf&& result_id_of,
                                                 Same&& same) {
  std::vector<Entry> taken;
  if (selected.empty()) return taken;
  for (const Entry& entry : evidence) {
    const std::optional<std::string> key = source_selection_match_key(result_id_of(entry));
    if (!key || !selected.contains(*key)) continue;
    bool seen = false;
    for (const Entry& kept : taken) {
      if (same(kept, entry)) {
        seen = true;
        break;
      }
    }
    if (!seen) taken.push_back(entry);
  }
  return taken;
}

}  // namespace kerbonix::records
