#include "platform/kq/result.h"

#include <fmt/format.h>

#include "platform/os/trace.h"
#include "tests/support/basics.h"

namespace zv::test {
namespace {

TEST(ResultTest, EachCodeHasItsHResultAndAnyOtherIsAFailure) {
  const std::pair<std::uint32_t, std::uint32_t> rows[] = {
      {0x00010000, 0x00000000},
      {0x8001FFFF, 0x80004005},
      {0x80010203, 0x80070057},
      {0x80010200, 0x80004002},
      {0x80010201, 0x8007000E},
      {0x80010202, 0x80004001},
      {0x80010204, 0x80070005},
      {0x80010300, 0x80070003},
      {0x80010302, 0x8007007F},
      {0x80010303, 0x8007000B},
      {0x00010001, 0x00000001},
      {0x80000100, 0x80070490},
      {0x80000200, 0x8007007A},
      {0x80000202, 0x8007054F},
      {0x80000203, 0x800401F0},
      {0x80000204, 0x80010110},
      {0x80000206, 0x800706F8},
      {0x80000207, 0x80004011},
      {0x80000208, 0x80028CA0},
      {0x80000205, 0x8000FFFF},
      {0x80000201, 0x80028CA0},
      // The store's own: a full disk, an exhausted limit and a service that does not answer keep
      // the system's HRESULTs, wherever a person is told of them.
      {0x80000209, 0x80070070},
      {0x8000020A, 0x80070718},
      {0x8000020B, 0x800705B4},
      // In no row: what the client cache answers without a channel, plain HRESULTs, a full disk and
      // a user's exhausted limit among them, and a success that is not the object model's.
      {0x8001000A, 0x80004005},
      {0x80070002, 0x80004005},
      {0x80070070, 0x80004005},
      {0x80070718, 0x80004005},
      {0x00000000, 0x80004005},
      {0x00010002, 0x80004005},
  };
  for (const auto& [code, expected] : rows) {
    EXPECT_EQ(ResultToHResult(rc::FromBits(code)), MakeResult(expected)) << Hex(MakeResult(code));
    EXPECT_EQ(ResultToHResultNoTrace(rc::FromBits(code)), MakeResult(expected))
        << Hex(MakeResult(code));
  }
}

// The bits are not the table: they cross frames, stored values and the error-event log as they
// are, and the trace and fmt show them as they showed them when a Result was a plain number.
TEST(ResultTest, ACodeCrossesAndPrintsAsItsOwnBits) {
  const std::pair<Result, std::uint32_t> rows[] = {
      {rc::kOk, 0x00010000},           {rc::kFalse, 0x00010001},    {rc::kFail, 0x8001FFFF},
      {rc::kPathNotFound, 0x80010300}, {rc::kDiskFull, 0x80000209},
  };
  for (const auto& [code, bits] : rows) {
    EXPECT_EQ(HResultBitsOf(code), MakeResult(bits)) << Hex(MakeResult(bits));
    EXPECT_EQ(ResultFromBits(MakeResult(bits)), code);
    EXPECT_EQ(trace::detail::Printable(trace::Code{code}), Hex(MakeResult(bits)));
    EXPECT_EQ(fmt::format("{} {:X}", code, code),
              fmt::format("{} {:X}", MakeResult(bits), MakeResult(bits)));
  }
}

}  // namespace
}  // namespace zv::test
