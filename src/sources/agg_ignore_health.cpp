#include "src/sources/agg_ignore_health.h"

#include "platform/os/text.h"
#include "src/sources/agg_settings_value.h"

namespace zv {
namespace {

constexpr TextView kSettingsKey = u"Dynamic\\Zovalis\\Settings\\Health\\IgnoreHealth";
constexpr DWORD kSubItems[] = {sub_item::User, sub_item::GamerMode};

}  // namespace

Ref<AggIgnoreHealth> AggIgnoreHealth::Create(ElementProvider& provider, DWORD owner_id) {
  return MakeRef<AggIgnoreHealth>(ElementDescriptor{
      .provider = &provider, .id = owner_id, .name = MakeIgnoreHealthName(owner_id)});
}

void AggIgnoreHealth::Start() {
  ignored_ = Produce(descriptor().name);
  for (const DWORD index : kSubItems) AddSubItem(index);
  // Only now, since a change may come at once and walks the sub-items.
  for (const auto& [index, item] : sub_items_) Subscribe(item.value);
  Combine(/*fire=*/false);
  Source::Start();
}

void AggIgnoreHealth::AddSubItem(DWORD index) {
  const Text name = MakeIgnoreHealthName(id(), index);
  const auto stored =
      MakeRef<AggSettingsValue>(ElementDescriptor{.provider = &provider(),
                                                  .name = name,
                                                  .settings_key = Text(kSettingsKey),
                                                  .value_name = Concat(id(), u"_", index)});
  if (!AddChild(stored)) return;
  if (const auto value = provider().FindDataEvent(name)) sub_items_[index] = {stored, value};
}

void AggIgnoreHealth::OnDataChanged(DataEvent& /*event*/) { Combine(/*fire=*/true); }

void AggIgnoreHealth::Combine(bool fire) {
  Update(fire, [&](Changes& changes) {
    const auto is_ignored = [](const auto& entry) { return entry.second.value->GetDword() == 1; };
    changes.SetDword(ignored_, std::ranges::any_of(sub_items_, is_ignored));
  });
}

HRESULT AggIgnoreHealth::ApplyRequest(PropertyBag& bag) {
  const Request request{bag};
  const auto item = sub_items_.find(bag.GetDword(key::SubItem).value_or(sub_item::User));
  if (request.operation != op::IgnoreHealth || !request.value || item == sub_items_.end()) {
    return E_FAIL;
  }
  PropertyBag write = bag;
  write.SetDword(key::Operation, request.value == 1u ? op::Set : op::Delete);
  return item->second.stored->ApplyRequest(write);
}

}  // namespace zv
