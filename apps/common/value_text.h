// Values as a person writes them: 7, int:-1, bool:true, text:abc, time:2026-01-31T08:00:00.
#pragma once

#include "platform/kq/property_bag.h"
#include "platform/os/key_tree.h"

namespace zv::apps {

// Throws UsageError for anything else. time:now is the present moment in UTC.
Value ParseValue(TextView text);

// The stored form: every number is a DWORD, and a time is its sixteen bytes.
os::KeyValue ToKeyValue(const Value& value);
Value FromKeyValue(const os::KeyValue& value);

}  // namespace zv::apps
