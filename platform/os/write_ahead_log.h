// The damage check of a write-ahead log, which KeyTree::Verify makes.
#pragma once

#include <string_view>

namespace zv::os {

// Whether a write-ahead log breaks off before commits of its own. SQLite reads a log up to its
// first frame that does not hold together and drops the rest without a word, and with them commits
// that were acknowledged. Beyond the last commit there may be frames that are no damage: those of
// an older log that a newer one has not yet overwritten, which carry another salt, and those that
// a write which was undone had spilled, which end in no commit.
//
// The log's header and each frame's header hold 32-bit words, most significant byte first; the two
// checksums run over the header up to them, and on through each frame's first 8 bytes and page.
bool LogBreaksOff(std::string_view log);

}  // namespace zv::os
