#include "tests/support/system_test.h"

#include <csignal>

namespace zv::test {

void SystemTest::StartHost(const Words& options) {
  Words command{Program("zvhost")};
  command.insert(command.end(), options.begin(), options.end());
  host_ = std::make_unique<Process>(command);
  if (host_->ReadLine() != "ready") throw std::runtime_error("no host: " + host_->Errors());
}

void SystemTest::StopHost() {
  if (!host_) return;
  host_->Signal(SIGTERM);
  EXPECT_EQ(host_->Wait(), 0) << host_->Errors();
  host_.reset();
}

Words SystemTest::CtlCommand(Words arguments) {
  arguments.insert(arguments.begin(), Program("zvctl"));
  return arguments;
}

Outcome SystemTest::Ctl(const Words& arguments, const std::string& input) {
  return RunToEnd(CtlCommand(arguments), input);
}

std::string SystemTest::Json(Words arguments) {
  arguments.insert(arguments.begin(), "--json");
  Outcome outcome = Ctl(arguments);
  EXPECT_EQ(outcome.status, 0) << testing::PrintToString(arguments) << ": " << outcome.errors;
  if (outcome.output.ends_with('\n')) outcome.output.pop_back();
  return outcome.output;
}

testing::AssertionResult SystemTest::Shows(const std::string& element,
                                           const std::string& fragment) {
  std::string line;
  const auto found = [&] {
    line = Json({"get", element});
    return line.find(fragment + ",") != std::string::npos ||
           line.find(fragment + "}") != std::string::npos;
  };
  if (Eventually(found)) return testing::AssertionSuccess();
  return testing::AssertionFailure() << line << " lacks " << fragment;
}

}  // namespace zv::test
