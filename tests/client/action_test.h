// A fixture for local actions: elements with any data, and a browser that records its arguments.
#pragma once

#include <filesystem>

#include "platform/os/files.h"
#include "platform/os/registry.h"
#include "platform/os/text.h"
#include "src/client/element_base.h"
#include "tests/support/service_test.h"

namespace zv::test {

class ActionTest : public ServiceTest {
 protected:
  static constexpr DWORD kElement = 37;

  // No test may reach the real desktop's opener.
  ActionTest() { setenv("PATH", os::NativePath(root_.Path(u"bin")).c_str(), 1); }

  // A client element with that data, to which the service has granted everything.
  Ref<ElementBase> MakeElement(PropertyBag data, DWORD id = kElement) {
    service();
    data.SetDword(key::Id, id);
    for (const DWORD may : {key::MayFix, key::MayShowOptions, key::MayLaunch}) {
      data.SetDword(may, 1);
    }
    auto element = MakeRef<ElementBase>(std::move(data));
    element->Initialize();
    return element;
  }

  HRESULT Launch(PropertyBag data, OptionalBag arguments = {}, OptionalBag* out = nullptr) {
    return MakeElement(std::move(data))
        ->ExecuteAction(op::Launch, arguments ? &*arguments : nullptr, out);
  }

  HRESULT Run(DWORD action, OptionalBag arguments = {}, OptionalBag* out = nullptr) {
    return Launch({{key::Action, action}}, std::move(arguments), out);
  }

  // A program that leaves "name[first argument][second]..." for TakeRun, and after that whatever
  // the shell command `more` prints.
  Text MakeProgram(TextView name, const std::string& more = "true") {
    const Text path = AppendPath(root_.Path(u"bin"), name);
    const std::string record = os::NativePath(root_.Path(u"run"));
    os::CreateDirectoryPath(root_.Path(u"bin"), os::Sharing::kReadable);
    os::WriteFile(
        path,
        "#!/bin/sh\nPATH=/usr/bin:/bin\n{ printf %s \"${0##*/}\"; printf '[%s]' \"$@\"; " + more +
            "; } >" + record + ".new && mv " + record + ".new " + record + "\n",
        os::Sharing::kReadable);
    std::filesystem::permissions(os::NativePath(path), std::filesystem::perms{0755});
    return FromUtf8(os::NativePath(path));
  }

  static void RegisterBrowser(TextView type, const Text& command) {
    os::RegKey(os::Hive::kClassesRoot, AppendPath(type, u"shell\\open\\command")).Set({}, command);
  }

  // Empty while no program has run.
  std::string TakeRun() {
    std::string run;
    if (Succeeded(os::ReadFile(root_.Path(u"run"), run))) os::RemoveFile(root_.Path(u"run"));
    return run;
  }

  std::string AwaitRun() {
    std::string run;
    EXPECT_TRUE(Eventually([&] { return !(run = TakeRun()).empty(); }));
    return run;
  }
};

}  // namespace zv::test
