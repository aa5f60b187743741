#include "apps/common/command_line.h"
#include "apps/zvctl/commands.h"

namespace zv::apps {
namespace {

constexpr char kFooter[] = R"(ELEMENT is an id or a name, as `list` shows them.
VALUE is a DWORD (7), or int:-1, bool:true, text:abc, time:2026-01-31T08:00:00;
text:- reads a line from standard input without echo.
Times are UTC, both those shown and those given as time: values.
Exit status: 0 done; 1 refused, not handled, not served or failed; 2 wrong usage.)";

int Main(int argc, char** argv) {
  CLI::App app("Reads, follows and changes the elements of a running zvhost.");
  app.require_subcommand(1)->fallthrough()->footer(kFooter);
  app.set_version_flag("--version", std::string("zvctl ") + ZV_VERSION);
  AddRootOption(app);
  Format format = Format::kText;
  app.add_flag_callback(
      "--json", [&] { format = Format::kJson; }, "Print JSON, one line for each element");

  Words elements;
  std::string element;
  std::string value;
  DWORD type = 0;
  Words arguments;
  bool wait = false;
  KeyCommand key;

  app.add_subcommand("list", "Show every element: id, name, value, status")->callback([&] {
    ListElements(format);
  });

  auto* get = app.add_subcommand("get", "Show the data of elements");
  get->add_option("ELEMENT", elements)->required();
  get->callback([&] { GetElements(format, elements); });

  auto* set = app.add_subcommand("set", "Set an element's value");
  set->add_option("ELEMENT", element)->required();
  set->add_option("VALUE", value)->required();
  set->callback([&] { SetElement(element, value); });

  auto* act = app.add_subcommand("act", "Run any action of an element");
  act->add_flag("--wait", wait, "Show the element's data after its next change (10 s at most)");
  act->add_option("ELEMENT", element)->required();
  act->add_option("TYPE", type, "0 set, 1 fix, 2 options, 3 launch, 4 ignore health, 5 delete")
      ->required();
  act->add_option("ARGUMENT", arguments, "KEY=VALUE");
  act->callback([&] { ActOnElement(format, element, type, arguments, wait); });

  auto* watch =
      app.add_subcommand("watch", "Show elements now and after each change, until Ctrl-C");
  watch->add_option("ELEMENT", elements)->required();
  watch->callback([&] { WatchElements(format, elements); });

  auto* snooze = app.add_subcommand("snooze", "Switch a feature off for a time that you choose");
  snooze->add_option("ELEMENT", element)->required();
  snooze->callback([&] { SnoozeElement(element); });

  const auto add_key_command = [&](const char* name, const char* description, auto run) {
    auto* command = app.add_subcommand(name, description);
    command->add_option("VERB", key.verb)
        ->required()
        ->check(CLI::IsMember({"get", "set", "delete"}));
    command->add_option("KEY", key.key)->required();
    command->add_option("NAME", key.name)->required();
    command->add_option_function<std::string>("VALUE",
                                              [&](const std::string& text) { key.value = text; });
    command->callback([&, run] { run(format, key); });
  };
  add_key_command("store", "Get, set or delete a value of the settings store", RunStoreCommand);
  add_key_command("reg", "The same for the registry; KEY begins with HKLM\\, HKCU\\ or HKCR\\",
                  RunRegistryCommand);

  Parse(app, argc, argv);  // Runs the command.
  return kExitDone;
}

}  // namespace
}  // namespace zv::apps

int main(int argc, char** argv) {
  return zv::apps::RunProgram("zvctl", [&] { return zv::apps::Main(argc, argv); });
}
