// All that tells the two account widgets apart.
#pragma once

#include "sdk/zvDataPr/element_ids.h"
#include "sdk/zvDataPr/widgets.h"
#include "src/widgets/ti_xml_helper.h"

namespace zv {

struct AccountKind {
  // The parsed reply, marked with the format's version and the widget's kind.
  OptionalBag TagParsedReply(std::string_view reply) const {
    OptionalBag feed = parse(reply);
    if (feed) {
      feed->Set(feed_key::Version, std::uint8_t{1});
      feed->Set(feed_key::Kind, kind);
    }
    return feed;
  }

  DWORD id;
  DWORD sibling_id;
  TextView folder_name;
  std::uint8_t kind;
  std::int32_t account_refused_code;  // The server's code for "the account is the cause".
  std::string_view login_line_end;
  OptionalBag (*parse)(std::string_view reply);
};

inline constexpr AccountKind kFamilyAccount{.id = id::FamilyAccount,
                                            .sibling_id = id::BackupAccount,
                                            .folder_name = u"kinwatch",
                                            .kind = 3,
                                            .account_refused_code = 1003,
                                            .login_line_end = "\r\n",
                                            .parse = TiXMLHelper::ParseActivityResponse};

inline constexpr AccountKind kBackupAccount{.id = id::BackupAccount,
                                            .sibling_id = id::FamilyAccount,
                                            .folder_name = u"TOBU",
                                            .kind = 4,
                                            .account_refused_code = 1000,
                                            .parse = TiXMLHelper::ParseAccountSummary};

}  // namespace zv
