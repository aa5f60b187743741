#include "apps/common/value_text.h"

#include <cstdio>

#include "apps/common/failure.h"
#include "platform/os/clock.h"
#include "platform/os/text.h"

namespace zv::apps {
namespace {

std::optional<Value> ParseTime(TextView text) {
  if (text == u"now") return os::UtcNow();
  const std::string narrow = ToUtf8(text);
  SystemTime time;
  std::sscanf(narrow.c_str(), "%4hu-%2hu-%2huT%2hu:%2hu:%2hu.%3hu", &time.year, &time.month,
              &time.day, &time.hour, &time.minute, &time.second, &time.milliseconds);
  const std::string written = FormatTime(time);
  if (narrow != written && narrow != written + ".000") return std::nullopt;
  if (time == SystemTime{}) return time;  // It stands for "never".
  const auto valid = ToTimePoint(time);
  if (!valid) return std::nullopt;
  return ToSystemTime(*valid);
}

std::optional<Value> TryParseValue(TextView text) {
  const std::size_t colon = text.find(u':');
  if (colon == TextView::npos) {
    return text.starts_with(u"0x") ? ParseNumber<DWORD>(text.substr(2), 16)
                                   : ParseNumber<DWORD>(text);
  }
  const TextView type = text.substr(0, colon);
  const TextView rest = text.substr(colon + 1);
  if (type == u"text") return rest;
  if (type == u"int") return ParseNumber<std::int32_t>(rest);
  if (type == u"time") return ParseTime(rest);
  if (type == u"bool" && (rest == u"true" || rest == u"false")) return rest == u"true";
  return std::nullopt;
}

}  // namespace

Value ParseValue(TextView text) {
  if (auto value = TryParseValue(text)) return std::move(*value);
  throw UsageError(
      "'" + ToUtf8(text) +
      "' is not a value like 7, int:-1, bool:true, text:abc or time:2026-01-31T08:00:00");
}

os::KeyValue ToKeyValue(const Value& value) {
  if (const auto number = value.Get<DWORD>()) return *number;
  if (const auto* time = value.As<SystemTime>()) return TimeToBytes(*time);
  return value.TextForm().value_or(u"");
}

Value FromKeyValue(const os::KeyValue& value) {
  if (const auto* bytes = std::get_if<Bytes>(&value)) {
    if (const auto time = TimeFromBytes(*bytes)) return *time;
  }
  return std::visit([](const auto& held) { return Value(held); }, value);
}

}  // namespace zv::apps
