#include "apps/zvctl/output.h"

#include <fmt/format.h>

#include <nlohmann/json.hpp>

#include "platform/os/text.h"
#include "sdk/zvDataPr/element_names.h"
#include "sdk/zvDataPr/keys.h"

namespace zv::apps {
namespace {

using Json = nlohmann::ordered_json;

constexpr std::pair<DWORD, std::string_view> kKeyNames[] = {
    {key::Id, "id"},
    {key::MaySet, "may set"},
    {key::MayFix, "may fix"},
    {key::MayShowOptions, "may show options"},
    {key::MayLaunch, "may launch"},
    {key::MayIgnoreHealth, "may ignore health"},
    {key::Value, "value"},
    {key::DefaultValue, "default value"},
    {key::Status, "status"},
    {key::IgnoreHealth, "health ignored"},
    {key::SubStatus, "sub-status"},
    {key::ItemGuid, "item GUID"},
    {key::Delegate, "delegate"},
    {key::ChildrenStatus, "children's status"},
    {key::UiKind, "UI kind"},
    {key::Action, "action"},
    {key::ProgramArguments, "program arguments"},
    {key::Link, "link"},
    {key::LinkWithLanguage, "link with language"},
    {key::LinkWithParameters, "link with parameters"},
    {key::FixAction, "fix action"},
    {key::RawState, "raw state"},
    {key::SourceError, "source error"},
};

std::string_view KeyName(DWORD key) {
  const auto* found = std::ranges::find(kKeyNames, key, &std::pair<DWORD, std::string_view>::first);
  return found == std::end(kKeyNames) ? "extra" : found->second;
}

std::string_view NameOf(DWORD id) {
  const auto* found = std::ranges::find(kShownElements, id, &ElementName::id);
  return found == std::end(kShownElements) ? "-" : found->name;
}

Json ToJson(const Value& value) {
  return std::visit(
      [&]<class T>(const T& held) -> Json {
        if constexpr (std::is_arithmetic_v<T> || std::is_same_v<T, Bytes>) {
          return held;
        } else if constexpr (std::is_same_v<T, PropertyBag>) {
          Json object = Json::object();
          for (const auto& entry : held.entries()) {
            object[std::to_string(entry.key)] = ToJson(entry.value);
          }
          return object;
        } else if constexpr (std::is_same_v<T, ObjectList>) {
          Json array = Json::array();
          for (const Value& item : held) array.push_back(ToJson(item));
          return array;
        } else {
          return ToUtf8(*value.TextForm());
        }
      },
      value.variant());
}

// Texts are quoted and escaped, so that none can pass for a number or steer the terminal.
std::string ToText(const Value& value) {
  if (value.As<DWORD>() && *value.As<DWORD>() == kNone) return "-1";
  if (value.As<SystemTime>() || value.As<Guid>()) return ToUtf8(*value.TextForm());
  return ToJson(value).dump();
}

std::string ValueText(const ShownElement& element) {
  if (!element.data) return "(not served)";
  const Value* value = element.data->Find(key::Value);
  return value ? ToText(*value) : "-";
}

std::string StatusText(const ShownElement& element) {
  const auto status = element.data ? element.data->GetDword(key::Status) : std::nullopt;
  if (!status) return "-";
  const char* meaning = status == status::Good      ? " good"
                        : status == status::Warning ? " warning"
                        : status == status::AtRisk  ? " at risk"
                                                    : "";
  return fmt::format("{}{}", *status, meaning);
}

void Print(const std::string& lines) {
  fmt::print("{}\n", lines);
  std::fflush(stdout);
}

void PrintJsonLine(const ShownElement& element) {
  Print(Json{{"id", element.id}, {"data", element.data ? ToJson(*element.data) : Json()}}.dump());
}

void PrintTree(const Value& value, const std::string& label, int indent) {
  const auto* bag = value.As<PropertyBag>();
  const auto* list = value.As<ObjectList>();
  const bool nested =
      (bag && !bag->empty()) || (list && !list->empty() && list->front().As<PropertyBag>());
  Print(fmt::format("{:{}}{}{}", "", indent, label, nested ? "" : " " + ToText(value)));
  if (!nested) return;
  if (list) {
    for (const Value& item : *list) PrintTree(item, "-", indent + 2);
  } else {
    for (const auto& [key, item] : bag->entries()) {
      PrintTree(item, fmt::format("{}:", key), indent + 2);
    }
  }
}

}  // namespace

void PrintTable(Format format, std::span<const ShownElement> elements) {
  if (format == Format::kJson) {
    for (const ShownElement& element : elements) PrintJsonLine(element);
    return;
  }
  std::size_t name_width = 0;
  std::size_t value_width = 0;
  for (const ShownElement& element : elements) {
    name_width = std::max(name_width, NameOf(element.id).size());
    value_width = std::max(value_width, ValueText(element).size());
  }
  const auto row = [&](auto id, std::string_view name, std::string_view value,
                       std::string_view status) {
    Print(fmt::format("{:>5}  {:{}}  {:{}}  {}", id, name, name_width, value, value_width, status));
  };
  row("ID", "NAME", "VALUE", "STATUS");
  for (const ShownElement& element : elements) {
    row(element.id, NameOf(element.id), ValueText(element), StatusText(element));
  }
}

void PrintElement(Format format, const ShownElement& element) {
  if (format == Format::kJson || !element.data) return PrintElementLine(format, element);
  Print(fmt::format("{} {}", element.id, NameOf(element.id)));
  for (const auto& [key, value] : element.data->entries()) {
    if (key != key::Id) PrintTree(value, fmt::format("{:>4} {:<20}", key, KeyName(key)), 2);
  }
}

void PrintElementLine(Format format, const ShownElement& element) {
  if (format == Format::kJson) return PrintJsonLine(element);
  std::string line = fmt::format("{} {}: {}", element.id, NameOf(element.id), ValueText(element));
  if (const std::string status = StatusText(element); status != "-") line += ", status " + status;
  if (element.data && element.data->GetDword(key::IgnoreHealth) == 1u) line += ", ignored";
  Print(line);
}

void PrintValue(Format format, const Value& value) {
  Print(format == Format::kJson ? ToJson(value).dump() : ToText(value));
}

void PrintBag(Format format, const OptionalBag& bag) {
  if (format == Format::kJson) return Print(bag ? ToJson(*bag).dump() : "null");
  if (!bag) return;
  for (const auto& [key, value] : bag->entries()) PrintTree(value, fmt::format("{}:", key), 0);
}

}  // namespace zv::apps
