#include "apps/zvhost/root_setup.h"

#include <fmt/core.h>

#include <cstdio>
#include <map>
#include <set>

#include "apps/common/failure.h"
#include "apps/common/root_access.h"
#include "apps/common/value_text.h"
#include "platform/kq/error_event.h"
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

// The defaults that a root has been given, kept in its own tree: one line an entry, its key's path
// and for a value its name. A root is given once each default that it lacks, also one that came
// with a later defaults file; what it has lost since, by a feature's or its owner's deletion, is
// not given again.
constexpr TextView kGivenName = u"Given";

Text GivenKey(Tree tree) {
  return tree == Tree::kRegistry
             ? os::RegKey::Parse(u"HKLM\\SOFTWARE\\Zovalis\\Defaults")->tree_path()
             : Text(u"Zovalis\\Defaults");
}

Text EntryOf(const os::KeyEdit& edit) {
  Text entry = ToUpper(os::CanonicalKeyPath(edit.path));
  if (edit.kind == os::KeyEdit::Kind::kSetValue) entry += u'\t' + ToUpper(edit.name);
  return entry;
}

os::KeyEdit RecordOf(Tree tree, const std::set<Text>& given) {
  Text lines;
  for (const Text& entry : given) lines += entry + u'\n';
  return {os::KeyEdit::Kind::kSetValue, GivenKey(tree), Text(kGivenName), std::move(lines)};
}

std::set<Text> AllEntries(const std::vector<os::KeyEdit>& defaults) {
  std::set<Text> entries;
  for (const os::KeyEdit& edit : defaults) entries.insert(EntryOf(edit));
  return entries;
}

// Reads each key of the tree once; a key that is missing has no contents.
class HeldKeys {
 public:
  HeldKeys(os::KeyTree& tree, std::string name) : tree_(tree), name_(std::move(name)) {}

  const os::KeyContents* Find(TextView path) {
    auto [found, added] = keys_.try_emplace(os::CanonicalKeyPath(path));
    if (!added) return found->second ? &*found->second : nullptr;
    os::KeyContents contents;
    const HRESULT read = tree_.Read(path, contents);
    if (read == E_NOT_FOUND) return nullptr;
    Check(read, "cannot read " + name_);
    return &found->second.emplace(std::move(contents));
  }

  bool Holds(const os::KeyEdit& edit) {
    const os::KeyContents* contents = Find(edit.path);
    return contents && (edit.kind != os::KeyEdit::Kind::kSetValue || contents->Find(edit.name));
  }

 private:
  os::KeyTree& tree_;
  const std::string name_;
  std::map<Text, std::optional<os::KeyContents>> keys_;
};

// A format that counts records otherwise may find a user over his quota, whose growing writes are
// then refused until he deletes enough: he and root are told why once, when the file is converted.
void ReportUsersOverQuota(os::KeyTree& store) {
  std::vector<std::pair<Text, std::uint64_t>> over;
  static_cast<void>(store.Apply({}, [&](os::KeyTreeView& tree, std::span<const Text>) {
    os::KeyContents records;
    if (Failed(tree.Read(kAccountRecordsKey, records))) return S_FALSE;
    for (const Text& sid : records.subkeys) {
      const std::uint64_t size = tree.Size(AppendPath(kAccountRecordsKey, sid));
      if (size > kMaxUserRecordsSize) over.emplace_back(sid, size);
    }
    return S_FALSE;  // Only looked at.
  }));
  constexpr std::uint64_t kKiB = 1024;
  for (const auto& [sid, size] : over) {
    std::fprintf(stderr,
                 "zvhost: the records of user %s take %llu KiB as the store now counts them, over "
                 "the %llu KiB that he may hold: his writes that grow them are refused until he "
                 "deletes %llu KiB\n",
                 ToUtf8(sid).c_str(), static_cast<unsigned long long>(size / kKiB),
                 static_cast<unsigned long long>(kMaxUserRecordsSize / kKiB),
                 static_cast<unsigned long long>((size - kMaxUserRecordsSize + kKiB - 1) / kKiB));
    RaiseErrorEvent(
        {.result = E_NOT_ENOUGH_QUOTA,
         .fields = {
             {u"records", sid}, {u"size", Concat(size)}, {u"quota", Concat(kMaxUserRecordsSize)}}});
  }
}

// Adds to a tree that exists the defaults that it has never been given, where it lacks them, and
// changes nothing that it holds.
void GiveNewDefaults(Tree tree, const Text& file, const std::string& name) {
  std::vector<os::KeyEdit> defaults = ReadDefaults(tree);
  std::unique_ptr<os::KeyTree> opened;
  bool converted = false;
  Check(os::KeyTree::Open(file, opened, &converted), "cannot open " + name);
  if (converted && tree == Tree::kStore) ReportUsersOverQuota(*opened);
  HeldKeys held(*opened, name);
  std::set<Text> given;
  if (const os::KeyContents* record = held.Find(GivenKey(tree))) {
    const auto* lines = record->Find(kGivenName);
    const Text text = lines && std::holds_alternative<Text>(*lines) ? std::get<Text>(*lines) : u"";
    for (const TextView line : Split(text, u'\n')) {
      if (!line.empty()) given.emplace(line);
    }
  }
  const std::size_t had = given.size();
  std::vector<os::KeyEdit> edits;
  for (os::KeyEdit& edit : defaults) {
    if (given.insert(EntryOf(edit)).second && !held.Holds(edit)) edits.push_back(std::move(edit));
  }
  if (given.size() == had) return;
  edits.push_back(RecordOf(tree, given));
  // Those who cannot open the registry read its copy, which must show the new values too. The
  // root serves as well as before without them, so a refusal (a full disk) does not stop the host.
  const HRESULT added = tree == Tree::kRegistry
                            ? opened->ApplyAndPublish(edits, os::RegistryCopyFile())
                            : opened->Apply(edits);
  if (Failed(added)) {
    std::fprintf(stderr, "zvhost: cannot give %s its new defaults: %s\n", name.c_str(),
                 Describe(added).c_str());
  } else if (edits.size() > 1) {
    std::fprintf(stderr, "zvhost: gave %s %zu new defaults\n", name.c_str(), edits.size() - 1);
  }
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
  if (os::FileExists(file)) {
    Check(os::KeyTree::Verify(file), "cannot use " + name);
    return GiveNewDefaults(tree, file, name);
  }
  // A registry that has been served leaves its copy, which holds what it held; defaults would
  // lose that.
  const Text copy = os::RegistryCopyFile();
  if (tree == Tree::kRegistry && os::FileExists(copy)) {
    Check(os::KeyTree::CreateFrom(file, copy),
          "cannot make " + name + " again from " + os::NativePath(copy));
    std::fprintf(stderr, "zvhost: %s was missing; made it again from %s\n", name.c_str(),
                 os::NativePath(copy).c_str());
    return GiveNewDefaults(tree, file, name);
  }
  std::vector<os::KeyEdit> contents = ReadDefaults(tree);
  contents.push_back(RecordOf(tree, AllEntries(contents)));
  Check(os::KeyTree::Create(file, sharing, contents), "cannot create " + name);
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
