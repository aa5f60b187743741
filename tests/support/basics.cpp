#include "tests/support/basics.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "platform/os/files.h"
#include "platform/os/installation.h"
#include "platform/os/text.h"

namespace zv {

void PrintTo(const PropertyBag& bag, std::ostream* out) {
  *out << "{";
  for (const auto& [key, value] : bag.entries()) {
    *out << key << ": " << testing::PrintToString(value) << ", ";
  }
  *out << "}";
}

void PrintTo(const Value& value, std::ostream* out) {
  if (const auto text = value.TextForm()) {
    *out << ToUtf8(*text) << " (type " << static_cast<int>(value.type()) << ")";
  } else {
    std::visit([&](const auto& held) { *out << testing::PrintToString(held); }, value.variant());
  }
}

void PrintTo(const Guid& guid, std::ostream* out) { *out << ToUtf8(GuidToString(guid)); }
void PrintTo(const SystemTime& time, std::ostream* out) { *out << FormatTime(time); }
void PrintTo(Result result, std::ostream* out) { *out << Hex(HResultBitsOf(result)); }

namespace test {

bool Eventually(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

namespace {

std::vector<std::string> Environment() {
  std::vector<std::string> variables;
  for (char** variable = environ; *variable; ++variable) variables.emplace_back(*variable);
  return variables;
}

}  // namespace

TempRoot::TempRoot()
    : environment_(Environment()),
      folder_(std::filesystem::temp_directory_path() / "zv-test-XXXXXX") {
  if (!mkdtemp(folder_.data())) throw std::runtime_error("cannot create " + folder_);
  // Standard users must be able to reach the root.
  std::filesystem::permissions(folder_, std::filesystem::perms{0755});
  os::SetRoot(Path(u"root"));
  setenv("XDG_DATA_HOME", os::NativePath(Path(u"data")).c_str(), 1);
}

TempRoot::~TempRoot() {
  std::error_code ignored;
  std::filesystem::remove_all(folder_, ignored);
  clearenv();
  for (const std::string& variable : environment_) {
    const std::size_t equals = variable.find('=');
    setenv(variable.substr(0, equals).c_str(), variable.c_str() + equals + 1, 1);
  }
}

Text TempRoot::Path(TextView name) const { return Concat(FromUtf8(folder_), u"/", name); }

void PrintTo(const LoggedEvent& event, std::ostream* out) {
  *out << event.code << "/" << event.sub_code << "/" << Hex(event.result) << "/" << event.flags;
}

std::vector<LoggedEvent> ErrorEvents() {
  std::vector<LoggedEvent> events;
  std::ifstream log(os::NativePath(os::ErrorEventLog()));
  for (std::string line; std::getline(log, line);) {
    const auto field = [&](const std::string& name) {
      const std::size_t start = line.find(" " + name + "=") + name.size() + 2;
      return line.substr(start, line.find(' ', start) - start);
    };
    const LoggedEvent event{field("code"), static_cast<DWORD>(std::stoul(field("sub-code"))),
                            MakeResult(std::stoul(field("result"), nullptr, 16)), field("flags")};
    // The repeats that a line counts are events all the same.
    const bool counts_repeats = line.find(" left-out=") != std::string::npos;
    events.insert(events.end(), counts_repeats ? 1 + std::stoul(field("left-out")) : 1, event);
  }
  return events;
}

}  // namespace test
}  // namespace zv
