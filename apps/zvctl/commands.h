// zvctl's commands. Each prints its answer, and throws Failure or UsageError.
#pragma once

#include <string>
#include <vector>

#include "apps/zvctl/output.h"

namespace zv::apps {

using Words = std::vector<std::string>;

void ListElements(Format format);
void GetElements(Format format, const Words& elements);
void SetElement(const std::string& element, const std::string& value);
void ActOnElement(Format format, const std::string& element, DWORD type, const Words& arguments,
                  bool wait);
void WatchElements(Format format, const Words& elements);
void SnoozeElement(const std::string& element);

struct KeyCommand {
  std::string verb;  // get, set or delete
  std::string key;
  std::string name;
  std::optional<std::string> value;
};

void RunStoreCommand(Format format, const KeyCommand& command);
void RunRegistryCommand(Format format, const KeyCommand& command);

}  // namespace zv::apps
