// What the command lines of both programs share. It includes CLI11: for main files only.
#pragma once

#include <CLI/CLI.hpp>

#include "apps/common/failure.h"
#include "platform/os/installation.h"
#include "platform/os/text.h"

namespace zv::apps {

inline void AddRootOption(CLI::App& app) {
  app.add_option_function<std::string>(
         "--root", [](const std::string& folder) { os::SetRoot(FromUtf8(folder)); },
         "The installation's folder (default: $ZV_ROOT, else ~/.local/state/zvDataPr)")
      ->type_name("DIR");
}

// False when it has printed the help, and there is nothing more to do.
inline bool Parse(CLI::App& app, int argc, char** argv) {
  try {
    app.parse(argc, argv);
    return true;
  } catch (const CLI::Success& help) {
    app.exit(help);
    return false;
  } catch (const CLI::ParseError& error) {
    // A word where a command belongs is no command, whatever CLI11 makes of it.
    const auto commands = app.get_subcommands({});
    if (!commands.empty() && app.get_subcommands().empty()) {
      for (const std::string& word : app.remaining()) {
        if (!word.starts_with('-'))
          throw UsageError("there is no command '" + word + "' (see --help)");
      }
    }
    throw UsageError(std::string(error.what()) + " (see --help)");
  }
}

}  // namespace zv::apps
