#include "src/widgets/ti_xml_helper.h"

#include <tinyxml.h>

#include "platform/os/text.h"
#include "platform/os/trace.h"
#include "sdk/zvDataPr/widgets.h"
#include "src/common/bag_text.h"
#include "src/widgets/xml_guard.h"

namespace zv::TiXMLHelper {
namespace {

using enum ValueType;

struct Field {
  const char* name;
  DWORD key;
  ValueType type;
};

constexpr Field kActivityFields[] = {{"timestamp", feed_key::Timestamp, kTime},
                                     {"time-to-live", feed_key::TimeToLive, kUint32}};
constexpr Field kActorFields[] = {{"id", actor_key::Id, kUint32},
                                  {"name", actor_key::Name, kStringObject},
                                  {"type", actor_key::Type, kUint8}};
constexpr Field kEventFields[] = {{"timestamp", event_key::Timestamp, kTime},
                                  {"machine-id", event_key::MachineId, kUint32},
                                  {"engine", event_key::Engine, kStringObject},
                                  {"term", event_key::Term, kStringObject},
                                  {"url", event_key::Url, kStringObject},
                                  {"count", event_key::Count, kUint32},
                                  {"type", event_key::Type, kUint32}};

// A text's code is its place in the list, counted from 1.
constexpr TextView kBackupStates[] = {u"complete", u"failed",  u"cancelled",
                                      u"queued",   u"pending", u"processing"};
constexpr TextView kBackupStatuses[] = {u"complete",     u"awaiting_backup", u"connecting",
                                        u"scanning",     u"comparing",       u"collecting",
                                        u"transferring", u"disconnecting",   u"fail_failed"};

DWORD CodeOf(const char* text, std::span<const TextView> known) {
  const Text wide = FromUtf8(text ? text : "");
  for (std::size_t i = 0; i < known.size(); ++i) {
    if (EqualsIgnoreCase(wide, known[i])) return i + 1;
  }
  trace::Warning("the reply names an unknown backup state or status");
  return 0;
}

template <class Number>
bool BeginsWith(std::string_view text) {
  text.remove_prefix(std::min(text.find_first_not_of(" \t\r\n+"), text.size()));
  Number number{};
  return std::from_chars(text.data(), text.data() + text.size(), number).ec == std::errc();
}

// The shared conversion would store 0 for what is no number, and wrap one that is too large.
bool Converts(std::string_view text, ValueType type) {
  switch (type) {
    case kUint8: return BeginsWith<std::uint8_t>(text);
    case kInt32: return BeginsWith<std::int32_t>(text);
    case kUint32: return BeginsWith<std::uint32_t>(text);
    case kUint64: return BeginsWith<std::uint64_t>(text);
    default: return true;
  }
}

// S_FALSE when there is nothing to store.
HRESULT SetFromText(const char* text, const Field& field, PropertyBag& bag) {
  if (!text || !Converts(text, field.type)) return S_FALSE;
  return SetBagValueFromNarrowText(text, bag, field.key, field.type);
}

HRESULT SetFromAttribute(const TiXmlElement& element, const Field& field, PropertyBag& bag) {
  return SetFromText(element.Attribute(field.name), field, bag);
}

HRESULT SetFromChildText(const TiXmlElement& element, const Field& field, PropertyBag& bag) {
  const TiXmlElement* child = element.FirstChildElement(field.name);
  return child ? SetFromText(child->GetText(), field, bag) : E_FAIL;
}

PropertyBag ReadAttributes(const TiXmlElement& element, std::span<const Field> fields) {
  PropertyBag bag;
  for (const Field& field : fields) SetFromAttribute(element, field, bag);
  return bag;
}

// What `read` makes of the children of that name, under the keys 0, 1, 2...
PropertyBag ReadChildren(const TiXmlElement& parent, const char* name,
                         OptionalBag (*read)(const TiXmlElement&)) {
  PropertyBag list;
  for (auto* child = parent.FirstChildElement(name); child;
       child = child->NextSiblingElement(name)) {
    if (OptionalBag item = read(*child)) list.Set(list.size(), std::move(*item));
  }
  return list;
}

OptionalBag ParseAlertOrSearch(const TiXmlElement& element) {
  PropertyBag event;
  for (const Field& field : kEventFields) {
    if (Failed(SetFromAttribute(element, field, event))) {
      trace::Warning("an event's {} cannot be read", field.name);
      break;
    }
  }
  return event;
}

OptionalBag ParseActor(const TiXmlElement& element) {
  PropertyBag actor = ReadAttributes(element, kActorFields);
  for (const auto& [name, key] :
       {std::pair{"alert", actor_key::Alerts}, std::pair{"search", actor_key::Searches}}) {
    PropertyBag events = ReadChildren(element, name, ParseAlertOrSearch);
    if (!events.empty()) actor.Set(key, std::move(events));
  }
  return actor;
}

OptionalBag ParseBackupAgent(const TiXmlElement& element) {
  PropertyBag agent;
  if (SetFromChildText(element, {"display-name", agent_key::Name, kStringObject}, agent) != S_OK) {
    return std::nullopt;
  }
  const TiXmlElement* latest = element.FirstChildElement("latest-complete-backup");
  if (!latest) return agent;

  PropertyBag backup;
  if (const TiXmlElement* state = latest->FirstChildElement("state")) {
    if (!state->GetText()) return std::nullopt;
    backup.SetDword(backup_key::State, CodeOf(state->GetText(), kBackupStates));
  }
  if (const TiXmlElement* status = latest->FirstChildElement("status-type")) {
    backup.SetDword(backup_key::Status, CodeOf(status->GetText(), kBackupStatuses));
  }
  SetFromChildText(*latest, {"updated-at", backup_key::UpdatedAt, kTime}, backup);
  agent.Set(agent_key::LatestBackup, std::move(backup));
  return agent;
}

OptionalBag ReadActivity(const TiXmlElement& root) {
  PropertyBag feed = ReadAttributes(root, kActivityFields);
  feed.Set(feed_key::Actors, ReadChildren(root, "actor", ParseActor));
  return feed;
}

OptionalBag ReadSummary(const TiXmlElement& root) {
  const TiXmlElement* account = root.FirstChildElement("account");
  if (!account) return std::nullopt;
  PropertyBag quota;
  SetFromChildText(*account, {"quota-used", quota_key::Used, kUint64}, quota);
  SetFromChildText(*account, {"quota-max", quota_key::Max, kUint64}, quota);
  return PropertyBag{{feed_key::Quota, quota},
                     {feed_key::Agents, ReadChildren(root, "backup-agent", ParseBackupAgent)}};
}

struct Format {
  const char* root;
  OptionalBag (*read)(const TiXmlElement& root);
  const char* error_code;
  HRESULT (*set_error_code)(const TiXmlElement& error, const Field& field, PropertyBag& bag);
};

OptionalBag Parse(std::string_view reply, const Format& format) {
  const auto xml = MakeSafeXml(reply);
  if (!xml) {
    trace::Warning("the reply is not XML, or is nested too deeply");
    return std::nullopt;
  }
  TiXmlDocument document;
  document.Parse(xml->c_str(), nullptr, TIXML_ENCODING_UTF8);
  if (document.Error()) {
    trace::Warning("the reply does not parse at {}:{}: {}", document.ErrorRow(),
                   document.ErrorCol(), document.ErrorDesc());
    return std::nullopt;
  }
  if (const TiXmlElement* refusal = document.FirstChildElement("authentication-response")) {
    PropertyBag bag;
    if (const TiXmlElement* error = refusal->FirstChildElement("error")) {
      format.set_error_code(*error, {format.error_code, feed_key::ErrorCode, kInt32}, bag);
    }
    return bag;
  }
  const TiXmlElement* root = document.FirstChildElement(format.root);
  OptionalBag feed = root ? format.read(*root) : std::nullopt;
  if (!feed) trace::Warning("the reply is no {}", format.root);
  return feed;
}

}  // namespace

OptionalBag ParseActivityResponse(std::string_view reply) {
  return Parse(reply, {"activity-response", ReadActivity, "code", SetFromAttribute});
}

OptionalBag ParseAccountSummary(std::string_view reply) {
  return Parse(reply, {"account-summary", ReadSummary, "error-code", SetFromChildText});
}

}  // namespace zv::TiXMLHelper
