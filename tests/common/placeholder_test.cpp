/*
 * Runs format-like texts through SubstitutePlaceholder and compares the results as UTF-8.
 */
#include "src/common/placeholder.h"

#include "platform/os/text.h"
#include "tests/support/basics.h"

namespace zv::test {
namespace {

TEST(PlaceholderTest, FillsTheFirstOneAndReadsNothingElse) {
  // The inserted text holds a %s itself, which must survive: "%d %s %n" becomes "<%s> %s %n".
  const std::pair<TextView, std::string> cases[] = {
      {u"a %s b", "a <%s> b"},   {u"id=%lu", "id=<%s>"},  {u"%d %s %n", "<%s> %s %n"},
      {u"%%s %s%%", "%s <%s>%"}, {u"a%20b%l", "a%20b%l"}, {u"100%", "100%"},
  };
  for (const auto& [text, filled] : cases) {
    EXPECT_EQ(ToUtf8(SubstitutePlaceholder(text, u"<%s>")), filled);
  }
}

}  // namespace
}  // namespace zv::test
