// A help viewer that prints its pages. A help file is a file of numbered texts, one for each topic;
// text 0 is the table of contents.
#pragma once

#include "platform/kq/resource_file.h"
#include "suite/common/announce.h"

namespace zv::suite {

inline constexpr int kHelpContents = 0;

inline bool ShowHelpPage(TextView file, int topic) {
  return Guarded(false, [&] {
    const auto pages = ResourceFile::Load(file);
    const auto page = pages ? pages->LoadString(topic) : std::nullopt;
    return page && Succeeded(Announce(u"Help: ", *page));
  });
}

}  // namespace zv::suite
