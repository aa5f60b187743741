// The fixed description of one element. Each class reads the fields it needs.
#pragma once

#include "platform/os/guid.h"
#include "sdk/zvDataPr/keys.h"

namespace zv {

class ElementProvider;

enum class CombinationRule { kAnyOf = 0, kAllOf = 1 };

struct ElementDescriptor {
  ElementProvider* provider = nullptr;  // Never null in an element, which holds a reference to it.
  DWORD id = 0;
  Text name;  // Also the name of the data event that it reads or produces.

  // What the user interface is shown.
  DWORD source_id = kNone;
  DWORD default_value = kNone;
  DWORD default_status = status::AtRisk;
  DWORD ignore_permission = kNone;  // The value of key::MayIgnoreHealth.
  DWORD action_id = kNone;
  DWORD second_action_id = kNone;
  DWORD ui_kind = kNone;
  bool standard_user_write = false;  // Even while "AllowNonAdmin" is 0.
  DWORD request_target = kNone;      // Where a setting's requests go, when not to its source.
  CombinationRule combination_rule = CombinationRule::kAllOf;

  // Links; a tune-up task has a second source too.
  DWORD link_ui_kind = 0;
  Text second_source_item;
  DWORD second_source_id = kNone;
  bool standard_user_action = true;

  // Values in memory and in the settings store.
  DWORD initial_value = kNone;
  Text settings_key;
  Text value_name;
  bool write_only = false;  // A secret: it can be written, but always reads as an empty text.

  // A value of another provider module's element.
  DWORD foreign_id = kNone;
  DWORD property_key = 0;
  Text provider_module;

  // A job of the job manager.
  Guid job;
  bool enabled_value_flag = false;
  bool key9_flag = false;
  bool key8_flag = false;
  DWORD bit_mask = 0;
};

}  // namespace zv
