#include <fmt/core.h>

#include <algorithm>
#include <cstdio>
#include <functional>

#include "apps/common/host_lock.h"
#include "apps/common/modules.h"
#include "apps/zvctl/arguments.h"
#include "apps/zvctl/commands.h"
#include "apps/zvctl/service_watch.h"
#include "apps/zvctl/session.h"
#include "apps/zvctl/terminal_dialog.h"
#include "platform/os/console.h"
#include "platform/os/installation.h"
#include "sdk/zvDataPr/element_names.h"
#include "sdk/zvDataPr/keys.h"
#include "sdk/zvDataPr/snooze.h"

namespace zv::apps {
namespace {

constexpr Duration kChangeWait = 10s;

// "9,999"
std::string WithThousands(std::size_t number) {
  std::string text = std::to_string(number);
  constexpr std::size_t kGroup = 3;
  for (std::size_t at = text.size(); at > kGroup; at -= kGroup) text.insert(at - kGroup, ",");
  return text;
}

// As many as one read can take.
std::vector<DWORD> ParseElements(const Words& words) {
  if (words.size() > kMaxElementsPerRead) {
    throw Failure("cannot read the elements",
                  "too many ids (at most " + WithThousands(kMaxElementsPerRead) + ")",
                  E_INVALIDARG);
  }
  std::vector<DWORD> ids;
  std::ranges::transform(words, std::back_inserter(ids), ParseElement);
  return ids;
}

// An element may hand out data although part of it could not be had.
ShownElement Show(DWORD id, const Ref<IElementData>& element) {
  PropertyBag data;
  if (element) element->GetData(data);
  return {id, element ? OptionalBag(data) : std::nullopt};
}

std::vector<ShownElement> ReadAll(std::span<const DWORD> ids) {
  Session session;
  const auto elements = session.Read(ids);
  std::vector<ShownElement> shown;
  std::ranges::transform(ids, elements, std::back_inserter(shown), Show);
  return shown;
}

// What a person calls a value's type.
const char* KindOf(const Value& value) {
  switch (value.type()) {
    case ValueType::kText:
    case ValueType::kNarrowText:
    case ValueType::kStringObject: return "a text";
    case ValueType::kTime: return "a time";
    case ValueType::kDouble:
    case ValueType::kGuid:
    case ValueType::kBytes:
    case ValueType::kObject: return "data";
    default: return "a number";
  }
}

// Why an element did not do what it was asked, where its data tells: the value that it holds is
// of another kind than the one given, or it has no action of that type and hands on none.
std::optional<std::string> WhyNot(IElementData& element, DWORD type, const PropertyBag& arguments,
                                  HRESULT result) {
  PropertyBag data;
  element.GetData(data);
  const Value* held = data.Find(key::Value);
  const Value* given = arguments.Find(key::Value);
  if (result == S_FALSE && type == op::Set && held && given &&
      std::string_view(KindOf(*held)) != KindOf(*given)) {
    return fmt::format("its value is {}, not {}", KindOf(*held), KindOf(*given));
  }
  if (result == E_FAIL && type > op::Delete && data.GetDword(key::Delegate).value_or(0) == 0) {
    return fmt::format("it has no action of type {}", type);
  }
  return std::nullopt;
}

OptionalBag Execute(IElementData& element, DWORD id, DWORD type, PropertyBag arguments) {
  OptionalBag out;
  const PropertyBag given = arguments;
  const HRESULT result = element.ExecuteAction(type, &arguments, &out);
  CheckHostAfter(result);
  if (Failed(result) || result == S_FALSE) {
    const std::string what = type == op::Set ? fmt::format("cannot set element {}", id)
                                             : fmt::format("action {} of element {}", type, id);
    if (const auto why = WhyNot(element, type, given, result)) throw Failure(what, *why, result);
    throw Failure(what, result);
  }
  return out;
}

// As the element's data grants it to this user, or that of the element that carries it out.
bool MaySet(Session& session, const Ref<IElementData>& element) {
  PropertyBag data;
  element->GetData(data);
  if (const DWORD delegate = data.GetDword(key::Delegate).value_or(0); delegate != 0) {
    session.ReadServed(delegate)->GetData(data);
  }
  return data.GetDword(key::MaySet).value_or(0) != 0;
}

}  // namespace

void ListElements(Format format) {
  std::vector<DWORD> ids;
  std::ranges::transform(kShownElements, std::back_inserter(ids), &ElementName::id);
  PrintTable(format, ReadAll(ids));
}

void GetElements(Format format, const Words& elements) {
  const std::vector<ShownElement> shown = ReadAll(ParseElements(elements));
  for (const ShownElement& element : shown) PrintElement(format, element);
  for (const ShownElement& element : shown) {
    if (!element.data) throw NotServed(element.id);
  }
}

void SetElement(const std::string& element, const std::string& value) {
  const DWORD id = ParseElement(element);
  PropertyBag arguments;
  arguments.Set(key::Value, ParseValueArgument(value));
  Session session;
  Execute(*session.ReadServed(id), id, op::Set, std::move(arguments));
}

void ActOnElement(Format format, const std::string& element, DWORD type, const Words& arguments,
                  bool wait) {
  const DWORD id = ParseElement(element);
  PropertyBag bag = ParseArguments(arguments);
  os::Event changed;
  Session session;
  const Ref<IElementData> target = session.ReadServed(id);
  if (wait) session.Follow(target, [&] { changed.Set(); });
  const OptionalBag out = Execute(*target, id, type, std::move(bag));
  if (!wait) return PrintBag(format, out);
  changed.Wait(kChangeWait);
  PrintElement(format, Show(id, target));
}

void SnoozeElement(const std::string& element) {
  const DWORD id = ParseElement(element);
  Session session;
  const Ref<IElementData> target = session.ReadServed(id);
  const std::string what = fmt::format("cannot snooze element {}", id);
  // Refused as the write that would follow it is, and as the arming of its job, which changes the
  // job manager's state, before the dialog asks for a time.
  if (!MaySet(session, target)) throw Failure(what, E_ABORT);
  if (!os::HasFullRights(os::CurrentUser())) {
    throw Failure(what, "only a user with full rights can arm the job that ends it",
                  E_ACCESSDENIED);
  }
  const HRESULT armed = CreateObject<ISnooze>(kDataProviderModule, kSnoozeClass)
                            ->SnoozeFeaturesNoValues(kNoWindow, &id, 1);
  if (armed == S_FALSE) throw Failure(what, "cancelled", armed);
  // For an element that has no job the module shows no dialog, and it would stay off for good.
  if (Succeeded(armed) && !WasDialogShown()) throw Failure(what, "it has no snooze", E_INVALIDARG);
  if (Failed(armed)) throw Failure(what + ": its job could not be armed", armed);
  Execute(*target, id, op::Set, {{key::Value, static_cast<DWORD>(SnoozedValueOf(id))}});
}

// The module's connection never comes back once the service has gone or has let go of it, so each
// time gets a session of its own: its data first, then its changes, until it is lost too. What
// cannot be read then is said once, and read again after a pause, for as long as it takes.
void WatchElements(Format format, const Words& elements) {
  os::DeferStopSignals();
  const std::vector<DWORD> ids = ParseElements(elements);
  ServiceWatch service;
  std::mutex
      printing;  // Covers reading the data too, so that an element's last line is its newest.
  // Under the lock. Data that follows the service no more is not shown, but read afresh.
  const auto show = [format, &service](DWORD id, const Ref<IElementData>& element) {
    PropertyBag data;
    if (element && element->GetData(data) == kServiceUnreachable) return service.LoseTrack();
    PrintElementLine(format, {id, element ? OptionalBag(data) : std::nullopt});
  };
  const auto follow = [&](Session& session, const char* said_first) {
    const auto watched = session.Read(ids);
    const std::lock_guard lock(printing);
    if (said_first) std::fputs(said_first, stderr);
    for (std::size_t i = 0; i < ids.size(); ++i) {
      if (watched[i]) {
        session.Follow(watched[i], [&printing, &show, id = ids[i], element = watched[i]] {
          const std::lock_guard lock(printing);
          show(id, element);
        });
      }
      show(ids[i], watched[i]);
    }
    return std::ranges::any_of(watched, [](const auto& element) { return bool(element); });
  };

  auto session = std::make_unique<Session>();
  if (!follow(*session, nullptr)) throw NotServed(ids.front());
  for (bool unread_said = false; service.AwaitLoss();) {
    bool restarted = false;
    for (session.reset();; session.reset()) {
      const std::optional<bool> returned = service.AwaitReturn();
      if (!returned) return;
      restarted = restarted || *returned;
      try {
        session = std::make_unique<Session>();
        follow(*session, restarted ? "zvctl: the service restarted\n"
                                   : "zvctl: lost track of the changes; reading afresh\n");
        unread_said = false;
        break;
      } catch (const Failure& failure) {
        // A service that has gone again says so itself. One that runs on may refuse this user
        // the connections that the module needs, which the module's result does not tell.
        if (HostIsRunning() && !std::exchange(unread_said, true)) {
          const auto refused = service.WhyRefused();
          const std::string line =
              refused ? "cannot read the elements: " + *refused : std::string(failure.what());
          std::fprintf(stderr, "zvctl: %s; trying again\n", line.c_str());
        }
      }
      if (!service.Pause()) return;
    }
  }
}

}  // namespace zv::apps
