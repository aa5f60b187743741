// How zvctl shows values and elements: to a person, or as one line of JSON each.
#pragma once

#include <span>

#include "platform/kq/property_bag.h"

namespace zv::apps {

enum class Format { kText, kJson };

struct ShownElement {
  DWORD id;
  OptionalBag data;  // Nothing when it is not served.
};

// Each flushes what it prints.
void PrintTable(Format format, std::span<const ShownElement> elements);
void PrintElement(Format format, const ShownElement& element);
void PrintElementLine(Format format, const ShownElement& element);
void PrintValue(Format format, const Value& value);
void PrintBag(Format format, const OptionalBag& bag);

}  // namespace zv::apps
