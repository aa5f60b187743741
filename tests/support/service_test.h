// Fixtures that run the suite inside the test's own process, on a new root with the defaults.
#pragma once

#include <list>

#include "apps/zvhost/host.h"
#include "platform/kq/module.h"
#include "sdk/suite/settings.h"
#include "sdk/zvDataPr/data_provider.h"
#include "sdk/zvDataPr/element_ids.h"
#include "src/engine/server_comm.h"
#include "tests/support/basics.h"

namespace zv::test {

inline SystemTime Ago(Duration age) { return ToSystemTime(os::Now() - age); }

// Where the job manager keeps a job.
inline Text JobKey(const Guid& job) { return u"Suite\\Jobs\\" + GuidToString(job); }

// The suite's services without the element service. At its end no object of the module may be left.
class SuiteTest : public testing::Test {
 protected:
  SuiteTest();
  ~SuiteTest() override;

  // The settings store, as the outside world uses it.
  ISettingsNotifier& store() { return *store_; }
  void Store(TextView key, TextView name, const os::KeyValue& value);
  void Unstore(TextView key, TextView name);
  std::optional<os::KeyValue> Stored(TextView key, TextView name);
  std::optional<DWORD> StoredDword(TextView key, TextView name);

  // Until the test ends, this makes one class's objects.
  void Substitute(TextView module, const Guid& clsid, ObjectCreator creator);

  // The same with a failure in place of every object, as when the module is missing.
  void Withhold(TextView module, const Guid& clsid, Result failure = rc::kPathNotFound);

  // Until the test ends, this program offers that component, as a user interface does.
  void Offer(const Guid& component, ObjectCreator creator);

  // A client like any user interface: zvDataPr.dll, over the channel.
  IDataProvider& provider();
  void DropClient() { provider_ = nullptr; }
  Ref<IElementData> Element(DWORD id);
  PropertyBag Data(DWORD id);  // Empty when it is not served.
  std::optional<DWORD> DwordAt(DWORD id, DWORD key = key::Value);
  HRESULT Act(DWORD id, DWORD type, PropertyBag arguments = {}, OptionalBag* out = nullptr);
  HRESULT Set(DWORD id, Value value) { return Act(id, op::Set, {{key::Value, std::move(value)}}); }

  // Waits until the client's data has that value under that key.
  testing::AssertionResult Shows(DWORD id, DWORD key, const Value& value);
  testing::AssertionResult Shows(DWORD id, const Value& value) {
    return Shows(id, key::Value, value);
  }

  TempRoot root_;
  apps::Host host_;

 private:
  virtual void BeforeFirstRead() {}

  Ref<ISettingsNotifier> store_;
  Ref<IDataProvider> provider_;
  std::list<ClassSubstitute> substitutes_;
  std::vector<Guid> offered_;
};

// With the element service. That starts on its first use, so a test can prepare the store, the
// registry and its substitutes beforehand.
class ServiceTest : public SuiteTest {
 protected:
  ~ServiceTest() override { StopService(); }

  ServerComm& service();

  // The next use starts a new service, and a new client of it.
  void StopService();

  // Replaces the catalogue, for a test with elements of its own.
  ServerComm::Catalogue catalogue_;

  // A source's data event, after starting the source; and a request straight to any element.
  Ref<DataEvent> Item(DWORD source_id, TextView name);
  testing::AssertionResult Produces(DWORD source_id, TextView name, DWORD value);
  HRESULT Apply(DWORD id, PropertyBag request);

  // The data as a user of that class would get it.
  PropertyBag Snapshot(DWORD id, DWORD user_class);

 private:
  void BeforeFirstRead() override { service(); }

  Ref<ServerComm> service_;
};

}  // namespace zv::test
