/*
 * Opens one settings key and reads or writes values through it. The manager is made when first
 * needed and kept for later keys. Finish records the result for last_result, traces failures and
 * reduces the result to an HRESULT; writes pass through FinishWrite, which commits them first. A
 * write needs an earlier OpenKey that succeeded.
 */
#include "src/common/zv_settings_helper.h"

#include "platform/kq/error_event.h"
#include "platform/os/text.h"
#include "platform/os/trace.h"

namespace zv {
namespace {

// The last result of a read without an open key: a success that names no code.
constexpr Result kNoKey = rc::FromBits(1);

}  // namespace

HRESULT zvSettingsHelper::OpenKey(Duration wait, TextView path, Missing missing,
                                  const os::Event* abort) {
  // The same path in other letter case keeps the open key; a different path drops it, even if the
  // new one then fails to open.
  if (key_ && !EqualsIgnoreCase(path, path_)) key_ = nullptr;
  // Comes before the open key is reused: with a wait, the call fails when the service does not
  // run, even if the key is open.
  if (wait != kNoWait && !WaitForSettingsService(wait, abort)) {
    return Finish(rc::kServiceNotRunning, path);
  }
  if (key_) return Finish(rc::kOk, path);

  path_ = path;
  Result result = manager_ ? rc::kOk : CreateManager();
  if (Failed(result)) return Finish(result, {});
  result = manager_->OpenKey(path, key_);
  if (result == rc::kNotFound && missing == Missing::kCreate) {
    result = manager_->CreateKey(path, key_);
    if (Failed(result)) RaiseFailure(HResultBitsOf(result));
  }
  return Finish(result, {});
}

HRESULT zvSettingsHelper::GetDword(TextView name, DWORD& value) {
  return Finish(key_ ? key_->GetDword(name, value) : kNoKey, name);
}

HRESULT zvSettingsHelper::SetDword(TextView name, DWORD value, bool no_commit) {
  // `no_commit` only turns `flush` off. Commit is still called, and the manager's own Commit takes
  // no such flag.
  return FinishWrite(key_ ? key_->SetDword(name, value) : rc::kNotInitialized, name, !no_commit);
}

HRESULT zvSettingsHelper::GetString(TextView name, Text& text) {
  const Result read = key_ ? key_->GetString(name, text) : rc::kNotInitialized;
  // Cuts the text at its first null character, so "ab\0cd" becomes "ab". Without one, find gives
  // npos and the size stays.
  if (Succeeded(read)) text.resize(std::min(text.size(), text.find(u'\0')));
  return Finish(read, name);
}

HRESULT zvSettingsHelper::SetString(TextView name, TextView text) {
  return FinishWrite(key_ ? key_->SetString(name, text) : rc::kNotInitialized, name, true);
}

HRESULT zvSettingsHelper::GetStringObject(TextView name, StringObject& object) {
  const auto key = Query<ISettingsKeyEx>(key_);
  // Only for an open key that lacks the interface; with no key at all, the call goes on to
  // kNotInitialized. This return bypasses Finish, so last_result still tells of the operation
  // before.
  if (key_ && !key) return E_NOTIMPL;
  return Finish(key ? key->GetStringObject(name, object) : rc::kNotInitialized, name);
}

HRESULT zvSettingsHelper::SetStringObject(TextView name, const StringObject& object) {
  const auto key = Query<ISettingsKeyEx>(key_);
  if (key_ && !key) return E_NOTIMPL;
  return FinishWrite(key ? key->SetStringObject(name, object) : rc::kNotInitialized, name, true);
}

Result zvSettingsHelper::CreateManager() {
  const Result created = CreateSettingsManager(module_, manager_);
  if (Failed(created)) return created;
  commit_ = Query<ISettingsCommit>(manager_);
  // Not a failure: FinishWrite then commits through the manager.
  if (!commit_) RaiseFailure(S_OK);
  return created;
}

HRESULT zvSettingsHelper::Finish(Result result, TextView name) {
  last_result_ = result;
  // A missing key or value is an ordinary answer, so it is not traced, though the caller still
  // gets E_FAIL.
  if (Failed(result) && result != rc::kNotFound) {
    trace::Error("settings key {}, value {}: {}", path_, name, trace::Code{result});
  }
  // The caller of a write that found no room is told so, and tells whoever asked for it.
  if (result == rc::kDiskFull || result == rc::kOverQuota) return ResultToHResultNoTrace(result);
  return Failed(result) ? E_FAIL : S_OK;
}

HRESULT zvSettingsHelper::FinishWrite(Result written, TextView name, bool flush) {
  if (Failed(written)) return Finish(written, name);
  // A successful write implies an open key, and keys come only from manager_, which is never
  // cleared, so both pointers are set here.
  const Result committed = commit_ ? commit_->Commit(*key_, flush) : manager_->Commit(*key_);
  if (Failed(committed)) RaiseFailure(HResultBitsOf(committed));
  return Finish(committed, name);
}

}  // namespace zv
