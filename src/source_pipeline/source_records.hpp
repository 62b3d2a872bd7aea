#pragma once
// Values of the source results stored per listing and source.

#include <cstdint>

#include "records/fields.hpp"

namespace kerbonix::source_pipeline {

// The outcome of one source lookup; the order is the value's ordinal.
enum class SourceStatus : std::uint8_t { idle, running, success, empty, no_match, failed, unavailable };

// Who chose a source selection: the user (`manual`) or the automation (`observed`).
enum class SourceSelectionUseOrigin : std::uint8_t { manual, observed };

}  // namespace kerbonix::source_pipeline

template <>
inline constexpr auto kerbonix::records::kEnumTexts<kerbonix::source_pipeline::SourceStatus> =
    records::enum_texts<source_pipeline::SourceStatus>("idle", "running", "success", "empty", "no_match", "failed",
                                                       "unavailable");

template <>
inline constexpr auto kerbonix::records::kEnumTexts<kerbonix::source_pipeline::SourceSelectionUseOrigin> =
    records::enum_texts<source_pipeline::SourceSelectionUseOrigin>("manual", "observed");
