// A fixture with the service, and a user interface that offers the widgets its components.
#pragma once

#include "apps/common/modules.h"
#include "apps/common/widget_settings.h"
#include "platform/os/registry.h"
#include "platform/os/user.h"
#include "sdk/zvDataPr/widgets.h"
#include "tests/support/service_test.h"

namespace zv::test {

class WidgetTest : public ServiceTest {
 protected:
  void SetUp() override {
    apps::RegisterWidgetSettings();
    GetComponentRegistry().Register(kDataProviderClass, HandOut(Ref(&provider())));
  }
  ~WidgetTest() override { EndClient(); }

  void EndClient() {
    apps::CreateObject<IClientElementCache>(kDataProviderModule, kClientElementCacheClass)
        ->Shutdown();
    GetComponentRegistry().Unregister(kDataProviderClass);
    DropClient();
  }

  // With new elements, which know only what is stored.
  void RestartClient() {
    EndClient();
    SetUp();
  }

  static Text RecordKey(DWORD widget_id) {
    return Concat(kAccountRecordsKey, u"\\", os::SidText(os::CurrentUser()), u"\\", widget_id);
  }
  static Text WidgetFile(TextView path) {
    return Concat(os::UserDataFolder(), u"\\QorWidgets\\", path);
  }

  // A widget's record in its full form.
  PropertyBag Record(DWORD widget_id) {
    OptionalBag out;
    EXPECT_EQ(Act(id::OnlineAccount, widget_op::GetFullRecords, {}, &out), S_OK);
    return out.value().Get<PropertyBag>(key::Value).value().Get<PropertyBag>(widget_id).value();
  }

  // The address that the action hands to the browser, which is a script.
  std::string PageOpenedBy(DWORD id, DWORD type, PropertyBag arguments = {}) {
    const Text script = root_.Path(u"browser");
    const Text opened = root_.Path(u"browser.opened");
    os::WriteFile(script, R"(printf %s "$1" > "$0.new" && mv "$0.new" "$0.opened")",
                  os::Sharing::kPrivate);
    os::RegKey(os::Hive::kClassesRoot, u"http\\shell\\open\\command").Set({}, u"/bin/sh " + script);
    std::string address;
    EXPECT_EQ(Act(id, type, std::move(arguments)), S_OK);
    EXPECT_TRUE(Eventually([&] { return Succeeded(os::ReadFile(opened, address)); }));
    os::RemoveFile(opened);
    return address;
  }
};

}  // namespace zv::test
