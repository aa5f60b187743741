// A fixture for the real programs, in processes of their own, on a new root.
#pragma once

#include <memory>

#include "tests/support/basics.h"
#include "tests/support/process.h"

namespace zv::test {

class SystemTest : public testing::Test {
 protected:
  ~SystemTest() override { StopHost(); }

  // Returns once the host is ready.
  void StartHost(const Words& options = {});

  // By SIGTERM, after which it must end cleanly; and by SIGKILL.
  void StopHost();
  void KillHost() { host_.reset(); }

  static Words CtlCommand(Words arguments);
  static Outcome Ctl(const Words& arguments, const std::string& input = {});

  // The output of a command that must succeed, as JSON and without its last line end.
  static std::string Json(Words arguments);

  // Waits until a new client finds that JSON text in the element's data: R"("1000":1)".
  static testing::AssertionResult Shows(const std::string& element, const std::string& fragment);

  TempRoot root_;
  std::unique_ptr<Process> host_;
};

}  // namespace zv::test
