#include "tests/support/service_test.h"

#include "apps/common/modules.h"
#include "src/module/element_factory.h"

namespace zv::test {

SuiteTest::SuiteTest() {
  host_.StartSuite();
  store_ = apps::CreateObject<ISettingsNotifier>(kSettingsModule, kSettingsManagerClass);
}

SuiteTest::~SuiteTest() {
  DropClient();
  host_.Stop();
  substitutes_.clear();
  for (const Guid& component : offered_) GetComponentRegistry().Unregister(component);
  EXPECT_EQ(apps::CountModuleObjects(), 0) << "objects of zvDataPr.dll are left";
}

void SuiteTest::Store(TextView key, TextView name, const os::KeyValue& value) {
  Ref<ISettingsKey> opened;
  ASSERT_EQ(store_->CreateKey(key, opened), rc::kOk);
  SetSettingsValue(*opened, name, value);
  ASSERT_EQ(store_->Commit(*opened), rc::kOk);
}

void SuiteTest::Unstore(TextView key, TextView name) {
  Ref<ISettingsKey> opened;
  if (store_->OpenKey(key, opened) == rc::kNotFound) return;
  opened->DeleteValue(name);
  ASSERT_EQ(store_->Commit(*opened), rc::kOk);
}

std::optional<os::KeyValue> SuiteTest::Stored(TextView key, TextView name) {
  Ref<ISettingsKey> opened;
  os::KeyContents contents;
  if (Succeeded(store_->OpenKey(key, opened))) opened->GetContents(contents);
  const os::KeyValue* value = contents.Find(name);
  return value ? std::optional(*value) : std::nullopt;
}

std::optional<DWORD> SuiteTest::StoredDword(TextView key, TextView name) {
  const auto value = Stored(key, name);
  if (!value || !std::holds_alternative<DWORD>(*value)) return std::nullopt;
  return std::get<DWORD>(*value);
}

void SuiteTest::Substitute(TextView module, const Guid& clsid, ObjectCreator creator) {
  substitutes_.emplace_back(module, clsid, std::move(creator));
}

void SuiteTest::Withhold(TextView module, const Guid& clsid, Result failure) {
  Substitute(module, clsid, [failure](const Guid&, void**) { return failure; });
}

void SuiteTest::Offer(const Guid& component, ObjectCreator creator) {
  GetComponentRegistry().Register(component, std::move(creator));
  offered_.push_back(component);
}

IDataProvider& SuiteTest::provider() {
  if (!provider_) {
    BeforeFirstRead();
    provider_ = apps::CreateObject<IDataProvider>(kDataProviderModule, kDataProviderClass);
  }
  return *provider_;
}

Ref<IElementData> SuiteTest::Element(DWORD id) {
  Ref<IElementData> element;
  EXPECT_EQ(provider().GetElements(&id, 1, &element), S_OK) << "element " << id;
  return element;
}

PropertyBag SuiteTest::Data(DWORD id) {
  PropertyBag data;
  if (const auto element = Element(id)) element->GetData(data);
  return data;
}

std::optional<DWORD> SuiteTest::DwordAt(DWORD id, DWORD key) { return Data(id).GetDword(key); }

HRESULT SuiteTest::Act(DWORD id, DWORD type, PropertyBag arguments, OptionalBag* out) {
  const auto element = Element(id);
  return element ? element->ExecuteAction(type, &arguments, out) : E_NOT_FOUND;
}

testing::AssertionResult SuiteTest::Shows(DWORD id, DWORD key, const Value& value) {
  const auto shown = [&] {
    const PropertyBag data = Data(id);
    return data.Contains(key) && *data.Find(key) == value;
  };
  if (Eventually(shown)) return testing::AssertionSuccess();
  return testing::AssertionFailure()
         << "element " << id << " is " << testing::PrintToString(Data(id));
}

ServerComm& ServiceTest::service() {
  if (!service_) {
    service_ = MakeRef<ServerComm>(catalogue_ ? catalogue_ : CreateElements);
    EXPECT_EQ(service_->Initialize(), rc::kOk);
    EXPECT_EQ(service_->Connect(), S_OK);
  }
  return *service_;
}

void ServiceTest::StopService() {
  DropClient();
  if (!service_) return;
  service_->Shutdown();
  // Every element holds the provider, so any that is left shows here.
  EXPECT_EQ(service_.Detach()->Release(), 0u) << "an element has outlived the service";
}

Ref<DataEvent> ServiceTest::Item(DWORD source_id, TextView name) {
  Ref<DataEvent> item = service().BindDataEvent(source_id, name);
  if (!item) throw std::runtime_error("there is no data event " + ToUtf8(name));
  return item;
}

testing::AssertionResult ServiceTest::Produces(DWORD source_id, TextView name, DWORD value) {
  const auto item = Item(source_id, name);
  return Becomes([&] { return item->GetDword(); }, value) << " in " << ToUtf8(name);
}

HRESULT ServiceTest::Apply(DWORD id, PropertyBag request) {
  const auto element = service().GetElement(id);
  return element ? element->ApplyRequest(request) : E_NOT_FOUND;
}

PropertyBag ServiceTest::Snapshot(DWORD id, DWORD user_class) {
  PropertyBag data;
  if (const auto element = service().GetElement(id)) element->GetData(data, user_class);
  return data;
}

}  // namespace zv::test
