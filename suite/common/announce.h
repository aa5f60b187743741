// How a stand-in without windows shows something: one line on standard error, which leaves standard
// output to the program that has loaded it.
#pragma once

#include <cstdio>

#include "platform/kq/error_report.h"
#include "platform/os/text.h"

namespace zv::suite {

// The pieces are texts and numbers.
template <class... Pieces>
HRESULT Announce(const Pieces&... pieces) {
  return Guarded(E_OUTOFMEMORY, [&] {
    return std::fputs(ToUtf8(Concat(pieces..., u"\n")).c_str(), stderr) < 0 ? E_FAIL : S_OK;
  });
}

}  // namespace zv::suite
