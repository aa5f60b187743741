/*
 * Finds a module's path, has the loader's VerifyFile look at the file, and only then loads it.
 * LoadFromPathToken and the free functions differ in how they find the place; LoadFrom joins them
 * to ModuleLoader::Load. VerifiedModuleLoader replaces the check with one by the trust verifier,
 * which it creates from a module held in a second, plain loader.
 */
#include "src/common/module_loader.h"

#include "platform/kq/error_report.h"
#include "platform/kq/paths.h"
#include "platform/os/files.h"
#include "platform/os/text.h"
#include "platform/os/trace.h"

namespace zv {
namespace {

// `find` gives a folder to which `file_name` is appended, or without one the module's own path.
template <class Find>
Result LoadFrom(ModuleLoader& loader, const Find& find, TextView file_name = {}) {
  // Asked before `find` runs, so that a loader in use costs no path lookup.
  if (loader.loaded()) return rc::kOk;
  return Guarded(rc::kOutOfMemory, [&] {
    const std::optional<Text> place = find();
    if (!place) return rc::kPathNotFound;
    return loader.Load(file_name.empty() ? *place : AppendPath(*place, file_name));
  });
}

}  // namespace

Result ModuleLoader::Load(TextView path) {
  if (loaded()) return rc::kOk;
  if (path.empty()) return rc::kInvalidArgument;
  return Guarded(rc::kOutOfMemory, [&] {
    const Result verified = VerifyFile(path);
    return Failed(verified) ? verified : module_.Load(path);
  });
}

Result ModuleLoader::LoadFromPathToken(TextView token) {
  return LoadFrom(*this, [&] { return ExpandPathToken(token); });
}

Result VerifiedModuleLoader::VerifyFile(TextView path) {
  if (path.empty()) return rc::kInvalidArgument;
  // Tried again on each call until a verifier has been made.
  if (!verifier_) CreateVerifier();
  if (!os::FileExists(path)) return rc::kPathNotFound;
  if (verifier_ && verifier_->VerifyFile(path, ITrustVerifier::kModulePolicy) ==
                       ITrustVerifier::Verdict::kRejected) {
    trace::Error("{} is not trusted", path);
    return rc::kBadFormat;
  }
  return rc::kOk;
}

void VerifiedModuleLoader::CreateVerifier() {
  Ref<ITrustSession> session;
  // This goes through a plain ModuleLoader, whose VerifyFile accepts any path. A
  // VerifiedModuleLoader here would call CreateVerifier again in order to load the verifier.
  if (Succeeded(LoadSharedModule(verifier_module_, kTrustModule))) {
    verifier_module_.CreateObject(kTrustVerifierClass, session);
  }
  const auto verifier = Query<ITrustVerifier>(session);
  if (!verifier || !verifier->Supports(ITrustVerifier::kVersion)) return;
  session->SetSilent(true);
  // Stored last, so that verifier_ is never one that lacks this version or has not been set
  // silent.
  verifier_ = verifier;
}

Result LoadModuleFromInstallDir(ModuleLoader& loader, TextView file_name) {
  // LoadFrom takes an empty name to mean that the place is the module's own path, so here it would
  // load the folder.
  return file_name.empty() ? rc::kInvalidArgument : LoadFrom(loader, ExpandInstallDir, file_name);
}

Result LoadSharedModule(ModuleLoader& loader, TextView file_name) {
  return LoadFrom(loader, GetSharedModuleDirectory, file_name);
}

Result LoadComponentModule(ModuleLoader& loader, const Guid& component) {
  return LoadFrom(loader, [&] { return GetDirectoryByGuid(component); });
}

}  // namespace zv
