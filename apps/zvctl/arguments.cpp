#include "apps/zvctl/arguments.h"

#include <fmt/core.h>

#include "apps/common/failure.h"
#include "apps/common/value_text.h"
#include "platform/os/console.h"
#include "platform/os/text.h"
#include "sdk/zvDataPr/element_names.h"
#include "sdk/zvDataPr/keys.h"

namespace zv::apps {

DWORD ParseElement(const std::string& word) {
  const Text text = FromUtf8(word);
  if (const auto id = ParseNumber<DWORD>(text)) return *id;
  for (const auto& [id, name] : kShownElements) {
    if (EqualsIgnoreCase(text, FromUtf8(name))) return id;
  }
  throw UsageError("there is no element named '" + word + "' (see zvctl list)");
}

Value ParseValueArgument(const std::string& word) {
  if (word != "text:-") return ParseValue(FromUtf8(word));
  Text line;
  switch (os::ReadLine(os::Echo::kOff, kMaxStoredText, line)) {
    case os::LineRead::kRead: return line;
    case os::LineRead::kEnded: throw UsageError("text:- needs a line on standard input");
    case os::LineRead::kTooLong: break;
  }
  throw UsageError(fmt::format("text:- takes a line of at most {} characters", kMaxStoredText));
}

PropertyBag ParseArguments(const std::vector<std::string>& words) {
  PropertyBag arguments;
  for (const std::string& word : words) {
    const std::size_t equals = word.find('=');
    const auto key = ParseNumber<DWORD>(FromUtf8(word.substr(0, equals)));
    if (!key || equals == std::string::npos) throw UsageError("an argument is not KEY=VALUE");
    arguments.Set(*key, ParseValueArgument(word.substr(equals + 1)));
  }
  return arguments;
}

}  // namespace zv::apps
