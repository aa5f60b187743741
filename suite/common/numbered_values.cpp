/*
 * Converts between a bag of DWORDs and a State's values, writing each key as a decimal name, so
 * key 7 is stored as "7".
 */
#include "suite/common/numbered_values.h"

#include "platform/kq/error_report.h"
#include "platform/os/text.h"

namespace zv::suite {

HRESULT ReadNumbered(const State& state, PropertyBag& out) {
  PropertyBag numbered;
  const HRESULT read = state.ForEachDword([&](TextView name, DWORD value) {
    if (const auto key = ParseNumber<DWORD>(name)) numbered.SetDword(*key, value);
  });
  if (Succeeded(read)) out = numbered;
  return read;
}

HRESULT WriteNumbered(const State& state, const PropertyBag& values) {
  return Guarded(E_OUTOFMEMORY, [&] {
    State::Values named;
    for (const auto& [key, value] : values.entries()) {
      const auto number = value.Get<DWORD>();
      if (!number) return E_INVALIDARG;
      named.emplace_back(Concat(key), *number);
    }
    // An empty bag returns S_OK without a commit, so it does not create the key either.
    return named.empty() ? S_OK : state.SetAll(named);
  });
}

}  // namespace zv::suite
