#include "apps/zvhost/root_setup.h"

#include <fmt/core.h>

#include <cstdio>

#include "apps/common/failure.h"
#include "apps/common/root_access.h"
#include "apps/common/value_text.h"
#include "platform/kq/paths.h"
#include "platform/os/installation.h"
#include "platform/os/registry.h"
#include "platform/os/text.h"
#include "sdk/suite/settings.h"

namespace zv::apps {
namespace {

enum class Tree { kRegistry, kStore };

std::vector<os::KeyEdit> ReadDefaults(Tree tree) {
  const Text file = AppendPath(os::ProgramFolder(), u"defaults.ini");
  std::string contents;
  Check(os::ReadFile(file, contents), "cannot read " + os::NativePath(file));

  std::vector<os::KeyEdit> edits;
  std::optional<Text> key;  // Nothing in a section of the other tree.
  int number = 0;
  const Text lines = FromUtf8(contents);
  for (TextView line : Split(lines, u'\n')) {
    ++number;
    line = Trim(line);
    if (line.empty() || line.starts_with(u'#')) continue;
    if (line.starts_with(u'[') && line.ends_with(u']')) {
      const TextView path = line.substr(1, line.size() - 2);
      const auto registry_key = os::RegKey::Parse(path);
      key.reset();
      if (registry_key.has_value() != (tree == Tree::kRegistry)) continue;
      key = registry_key ? registry_key->tree_path() : Text(path);
      edits.push_back({os::KeyEdit::Kind::kCreateKey, *key});
    } else if (const std::size_t equals = line.find(u'='); equals == TextView::npos) {
      throw Failure(fmt::format("{}, line {}", os::NativePath(file), number), E_BAD_FORMAT);
    } else if (key) {
      edits.push_back({os::KeyEdit::Kind::kSetValue, *key, Text(Trim(line.substr(0, equals))),
                       ToKeyValue(ParseValue(Trim(line.substr(equals + 1))))});
    }
  }
  return edits;
}

void CheckFolders(HRESULT result, const os::FolderRefusal& refusal, const std::string& what) {
  if (!refusal.folder.empty()) {
    throw Failure("cannot use " + os::NativePath(refusal.folder), refusal.reason, result);
  }
  Check(result, what);
}

void SetUpTree(Tree tree, const Text& file, os::Sharing sharing) {
  const std::string name = os::NativePath(file);
  const std::string root = os::NativePath(os::Root());
  const std::string folder = name.substr(0, name.rfind('/'));
  if (!folder.starts_with(root)) throw Failure(name, "it is not in the root", E_INVALIDARG);
  os::FolderRefusal refusal;
  CheckFolders(
      os::CreateTrustedFolders(os::Root(), FromUtf8(folder.substr(root.size())), sharing, refusal),
      refusal, "cannot create " + name);
  if (os::FileExists(file)) return Check(os::KeyTree::Verify(file), "cannot use " + name);
  // A registry that has been served leaves its copy, which holds what it held; defaults would
  // lose that.
  const Text copy = os::RegistryCopyFile();
  if (tree == Tree::kRegistry && os::FileExists(copy)) {
    Check(os::KeyTree::CreateFrom(file, copy),
          "cannot make " + name + " again from " + os::NativePath(copy));
    std::fprintf(stderr, "zvhost: %s was missing; made it again from %s\n", name.c_str(),
                 os::NativePath(copy).c_str());
    return;
  }
  Check(os::KeyTree::Create(file, sharing, ReadDefaults(tree)), "cannot create " + name);
}

}  // namespace

void CreateRootFolders() {
  const std::string what = "cannot serve " + os::NativePath(os::Root());
  if (const auto refused = CheckRootFolder()) throw Failure(what, refused->why, refused->result);
  os::FolderRefusal refusal;
  CheckFolders(os::CreateRootFolders(&refusal), refusal, what);
}

void SetUpRoot() {
  SetUpTree(Tree::kRegistry, os::RegistryFile(), os::Sharing::kReadable);
  // Without its copy the others cannot read the registry, but the host can still serve.
  if (const HRESULT mended = os::MendRegistryCopy(); Failed(mended)) {
    std::fprintf(stderr, "zvhost: cannot copy the registry: %s\n", Describe(mended).c_str());
  }
  const auto store = ExpandPathToken(kSettingsDatabase);
  if (!store) throw Failure("cannot find the settings store", E_PATH_NOT_FOUND);
  SetUpTree(Tree::kStore, *store, os::Sharing::kPrivate);
}

}  // namespace zv::apps
