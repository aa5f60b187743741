// kqVrTrst.dll: decides whether a module file may be loaded.
#pragma once

#include "platform/kq/interface.h"

namespace zv {

inline constexpr TextView kTrustModule = u"kqVrTrst.dll";

class ITrustSession : public IObject {
 public:
  static constexpr Guid kIid = "{17C9B88B-8B72-4F4E-AC70-DE0BDF8AC9FB}"_guid;

  virtual void SetSilent(bool silent) = 0;
};

class ITrustVerifier : public IObject {
 public:
  static constexpr Guid kIid = "{D8F30E00-8F44-44FE-986F-F9BCBDF19F6B}"_guid;

  static constexpr DWORD kVersion = 1;
  static constexpr DWORD kModulePolicy = 3;
  enum class Verdict : DWORD { kTrusted = 0, kRejected = 3 };

  virtual bool Supports(DWORD version) = 0;
  virtual Verdict VerifyFile(TextView path, DWORD policy) = 0;
};

inline constexpr Guid kTrustVerifierClass = ITrustSession::kIid;

}  // namespace zv
