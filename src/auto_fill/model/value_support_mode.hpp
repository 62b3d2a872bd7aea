#pragma once
// The Auto Fill value support mode and the setting words that the settings
// commands share with Auto Fill.

#include <string_view>

#include "common/setting_words.hpp"

namespace kerbonix::auto_fill::model {

// The readers live in common/ so that the start-up upgrades read the same words.
using common::AutoFillValueSupportMode;
using common::auto_fill_value_support_mode_text;
using common::parse_auto_fill_value_support_mode;
using common::parse_bool_setting;

// The seven resolver settings whose global rows change only through the policy
// preview and apply flow; compared byte for byte (no trimming, case counts).
bool is_resolver_policy_setting_key(std::string_view key);

}  // namespace kerbonix::auto_fill::model
