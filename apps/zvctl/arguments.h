// What the words of a command line mean. What means nothing throws UsageError.
#pragma once

#include <string>
#include <vector>

#include "platform/kq/property_bag.h"

namespace zv::apps {

// An id, or a name in any letter case.
DWORD ParseElement(const std::string& word);

// As ParseValue, but text:- reads a line from standard input, without echo.
Value ParseValueArgument(const std::string& word);

// Each word is KEY=VALUE.
PropertyBag ParseArguments(const std::vector<std::string>& words);

}  // namespace zv::apps
