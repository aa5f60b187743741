#include "src/widgets/ti_xml_helper.h"
#include "src/widgets/xml_guard.h"
#include "tests/support/basics.h"

namespace zv::test {
namespace {

using namespace std::string_literals;
using TiXMLHelper::ParseAccountSummary;
using TiXMLHelper::ParseActivityResponse;

std::string Repeat(const std::string& piece, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) text += piece;
  return text;
}

PropertyBag List(std::initializer_list<PropertyBag> items) {
  PropertyBag list;
  for (const PropertyBag& item : items) list.Set(list.size(), item);
  return list;
}

PropertyBag Bag(std::initializer_list<PropertyBag::Entry> entries) { return entries; }

constexpr SystemTime kTime{.year = 2026, .month = 1, .day = 31, .hour = 8, .milliseconds = 5};

TEST(FeedParsingTest, ReadsAnActivityResponse) {
  const auto feed = ParseActivityResponse(
      "\xEF\xBB\xBF"
      R"(<?xml version="1.0"?><!-- a <note> -->
    <activity-response timestamp="2026-01-31T08:00:00.5" time-to-live="30">
      <actor id="7" name="Zo&#235; &amp; Jürgen" type="2">
        <search timestamp="2026-01-31T08:00:00.5" machine-id="3" engine="e" term="a>b" url="u"
                count="4" type="5"/>
        <search timestamp="yesterday" count="4"/>
        <search machine-id="many" count="4294967296" engine="" type="1"/>
      </actor>
      <actor id="-1" type="256"><alert/></actor>
    </activity-response>)");
  const PropertyBag search{{0, 5u},
                           {1, kTime},
                           {2, 3u},
                           {3, 4u},
                           {4, StringObject{u"e"}},
                           {5, StringObject{u"a>b"}},
                           {6, StringObject{u"u"}}};
  const PropertyBag first{{0, 7u},
                          {1, StringObject{u"Zoë & Jürgen"}},
                          {2, std::uint8_t{2}},
                          {4, List({search, Bag({}), Bag({{0, 1u}})})}};
  const PropertyBag second{{3, List({Bag({})})}};
  EXPECT_EQ(feed, Bag({{2, 30u}, {100, kTime}, {101, List({first, second})}}));
  EXPECT_EQ(ParseActivityResponse("<activity-response/>\0<junk"s), Bag({{101, Bag({})}}));
}

TEST(FeedParsingTest, ReadsAnAccountSummary) {
  const auto feed = ParseAccountSummary(R"(<account-summary>
    <account><quota-used>5000000000</quota-used><quota-max>plenty</quota-max></account>
    <backup-agent><display-name><![CDATA[<A>]]></display-name><latest-complete-backup>
      <state>CanCelled</state><status-type>fail_failed</status-type>
      <updated-at>2026-01-31T08:00:00.5</updated-at></latest-complete-backup></backup-agent>
    <backup-agent/>
    <backup-agent><display-name>B</display-name>
      <latest-complete-backup><state/></latest-complete-backup></backup-agent>
    <backup-agent><display-name>C</display-name>
      <latest-complete-backup><state>odd</state></latest-complete-backup></backup-agent>
    <backup-agent><display-name>D</display-name></backup-agent>
  </account-summary>)");
  const PropertyBag agents =
      List({Bag({{0, StringObject{u"<A>"}}, {1, Bag({{0, 3u}, {1, 9u}, {2, kTime}})}}),
            Bag({{0, StringObject{u"C"}}, {1, Bag({{0, 0u}})}}), Bag({{0, StringObject{u"D"}}})});
  EXPECT_EQ(feed, Bag({{101, Bag({{0, std::uint64_t{5000000000}}})}, {102, agents}}));
  EXPECT_EQ(ParseAccountSummary("<account-summary/>"), std::nullopt);
}

TEST(FeedParsingTest, AnAuthenticationErrorHidesEverythingElse) {
  const char* const reply = R"(<activity-response/><authentication-response>
    <error code="1003"><error-code>1000</error-code></error></authentication-response>)";
  EXPECT_EQ(ParseActivityResponse(reply), Bag({{4, 1003}}));
  EXPECT_EQ(ParseAccountSummary(reply), Bag({{4, 1000}}));
  EXPECT_EQ(ParseAccountSummary("<authentication-response/>"), Bag({}));
}

TEST(FeedParsingTest, RefusesWhatIsMalformed) {
  for (const char* reply :
       {"", "text", "<", "<other/>", "<activity-response>", "<activity-response a='", "<?xml",
        "<activity-response></other>", "<activity-response>\xF0", "</activity-response>",
        "<activity-response a='1' a='2'/>", "<activity-response><!-- </activity-response>"}) {
    EXPECT_EQ(ParseActivityResponse(reply), std::nullopt) << reply;
  }
}

TEST(FeedParsingTest, NestingIsLimitedHoweverItIsDisguised) {
  const auto parse = [](const std::string& inner) {
    return ParseActivityResponse("<activity-response>" + inner + "</activity-response>");
  };
  EXPECT_TRUE(parse(Repeat("<a>", kMaxXmlDepth - 1) + Repeat("</a>", kMaxXmlDepth - 1)));
  EXPECT_FALSE(parse(Repeat("<a>", 100000)));

  // The parser opens a level for each, which a plain count of tags would mostly miss.
  for (const char* level : {"<a>", "<a b='/>'>", "<a b='</a>'>", "<a><!--</a>-->",
                            "<a><![CDATA[</a>]]>", "<a>&#x</a>x41;", "<a>\xF0</a>x", "<a><!x </a>",
                            "<?xml version='><!--'?><a><!-->-->", "<a><1 </a>"}) {
    EXPECT_FALSE(parse(Repeat(level, kMaxXmlDepth) + Repeat("</a>", kMaxXmlDepth))) << level;
  }
  std::string attributes;
  for (int i = 0; i <= kMaxXmlAttributes; ++i) attributes += " a" + std::to_string(i) + "=''";
  EXPECT_FALSE(parse("<a" + attributes + "/>"));
}

}  // namespace
}  // namespace zv::test
