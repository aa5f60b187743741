/*
 * Condenses the other module's bag of backup sets into one status, the latest run, whether any set
 * is stored online, and the moment at which the status will turn. The constructor visits each set
 * once and gets its date from BackupDateOf. Without the list of sets the status stays AtRisk,
 * whereas an empty list gives Good.
 */
#include "src/elements/backup_sets.h"

#include "platform/os/trace.h"
#include "sdk/suite/foreign_elements.h"
#include "src/elements/age.h"

namespace zv {
namespace {

constexpr std::int64_t kOverdueDays = 16;

SystemTime TimeOfSet(const PropertyBag& set) {
  return set.Get<SystemTime>(foreign::kSetTimeKey).value_or(SystemTime{});
}

// A set is as old as its oldest component, and has no date while one of them has none.
SystemTime BackupDateOf(const PropertyBag& set) {
  const auto* components = set.Find<PropertyBag>(foreign::kSetComponentTimesKey);
  if (!components) return {};
  if (components->empty()) return TimeOfSet(set);
  SystemTime oldest;
  for (const auto& [key, value] : components->entries()) {
    const SystemTime time = value.Get<SystemTime>().value_or(SystemTime{});
    if (!ToTimePoint(time)) return {};
    if (!IsDated(oldest) || ToTimePoint(time) < ToTimePoint(oldest)) oldest = time;
  }
  return oldest;
}

}  // namespace

BackupSets::BackupSets(const PropertyBag& data) {
  const auto* sets = data.Find<PropertyBag>(foreign::kSetsKey);
  if (!sets) {
    trace::Warning("the backup sets are not known");
    return;
  }
  status = status::Good;
  for (const auto& [index, value] : sets->entries()) {
    const PropertyBag set = value.Get<PropertyBag>().value_or(PropertyBag());
    const SystemTime date = BackupDateOf(set);
    if (!IsDated(date) || AgeInDays(date) >= kOverdueDays) status = status::AtRisk;
    if (IsDated(date)) turns = Earlier(turns, WhenAgeReaches(date, kOverdueDays));
    // This uses the set's own time, not that of its oldest component. An empty optional orders
    // before any value, so the first valid time replaces the initial one.
    if (ToTimePoint(latest) < ToTimePoint(TimeOfSet(set))) latest = TimeOfSet(set);
    any_online |= set.GetDword(foreign::kSetDestinationKey) == foreign::kOnlineDestination;
  }
  // Time alone cannot make an overdue or undated set recent again, so no moment is left to wait
  // for.
  if (status != status::Good) turns.reset();
}

}  // namespace zv
