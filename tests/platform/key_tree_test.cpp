// The key tree's file: what it counts of itself, the files of the format before, and damage in its
// log.
#include "platform/os/key_tree.h"

#include <sqlite3.h>

#include "platform/os/files.h"
#include "platform/os/text.h"
#include "tests/support/basics.h"

namespace zv::test {
namespace {

using os::KeyEdit;
using os::KeyTree;
using Kind = KeyEdit::Kind;

// A key name of as many CJK characters as the registry allows, and UTF-8 takes three bytes each.
Text LongName(int number) { return Concat(Text(255 - 8, u'\u6F22'), number); }

// Gives 0 when the file's information can't be read. It measures the one file named, so what still
// sits in a "-wal" log beside it is left out.
std::uint64_t FileSize(TextView file) {
  os::FileInfo info;
  return Succeeded(os::GetFileInfo(file, info)) ? info.size : 0;
}

// What the tree counts for everything, read inside a write.
std::uint64_t CountedSize(KeyTree& tree) {
  std::uint64_t size = 0;
  // Size is asked of the view that Apply hands to its check, so some edit has to be made. The
  // first call adds this value to the root; a second call sets it to what it already holds, so the
  // difference between two calls leaves it out.
  const KeyEdit touch{Kind::kSetValue, u"Counted", u"", 1u};
  EXPECT_EQ(tree.Apply({&touch, 1},
                       [&](os::KeyTreeView& view, std::span<const Text>) {
                         size = view.Size(u"");
                         return S_OK;
                       }),
            S_OK);
  return size;
}

// googletest builds a new fixture for each test, and with it a new root, so several tests can use
// the name tree.db without meeting each other's files.
class KeyTreeTest : public testing::Test {
 protected:
  Text File(TextView name) const { return root_.Path(name); }

  TempRoot root_;
};

// Fifteen levels of 247 three-byte characters, with a number after each, come to more than 11,000
// bytes of UTF-8 in one path, while each single name stays within 255 characters.
Text DeepKey() {
  Text deep = u"Records";
  for (int level = 0; level < 15; ++level) deep = Concat(deep, u"\\", LongName(level));
  return deep;
}

// Each shape gets a file of its own. The growth in the tree's count is then compared with the
// growth of the file, so neither side includes what an empty tree costs.
TEST_F(KeyTreeTest, ItCountsWithinTwiceWhatItsFileHoldsWhateverTheShape) {
  struct Shape {
    const char* name;
    int edits;
    std::function<KeyEdit(int)> edit;
  };
  const Text deep = DeepKey();
  const Shape shapes[] = {
      {"empty values under a deep key", 300,
       [&](int i) {
         // The values carry no data, so the weight is in the path. A count that added the path
         // once for each value would pass 3 MB here (300 times 11,000 bytes).
         return KeyEdit{Kind::kSetValue, deep, Concat(u"V", i), Text()};
       }},
      {"keys with long names", 300,
       [](int i) {
         return KeyEdit{Kind::kSetValue, Concat(u"Records\\", LongName(i)), u"V", 1u};
       }},
      {"long value names", 200,
       [](int i) {
         // Each name takes a little over 6,000 bytes in UTF-8, more than a 4096-byte page holds,
         // while the data is one small number.
         return KeyEdit{Kind::kSetValue, u"Records", Concat(Text(2000, u'\u6F22'), i), 1u};
       }},
      {"large values", 50,
       [](int i) {
         return KeyEdit{Kind::kSetValue, u"Records", Concat(u"V", i), Bytes(20000, 7)};
       }},
      {"small keys", 3000,
       [](int i) {
         // The remainder spreads 3000 keys over 30 parents, 100 under each. The last part of the
         // path is i itself, so no key is made twice.
         return KeyEdit{Kind::kCreateKey, Concat(u"Records\\", i % 30, u"\\", i)};
       }},
      {"small values", 5000,
       [](int i) {
         return KeyEdit{Kind::kSetValue, Concat(u"Records\\", i % 50), Concat(u"V", i), 1u};
       }},
  };
  for (const Shape& shape : shapes) {
    std::vector<KeyEdit> edits(shape.edits);
    for (int i = 0; i < shape.edits; ++i) edits[i] = shape.edit(i);
    const Text file = File(FromUtf8(shape.name));
    ASSERT_EQ(KeyTree::Create(file, os::Sharing::kPrivate, {}), S_OK);
    std::uint64_t counted = 0;
    // Taken before the tree is opened and edited, so that the tables and pages every new file has
    // can be subtracted from the final size.
    const std::uint64_t empty = FileSize(file);
    {
      std::unique_ptr<KeyTree> tree;
      ASSERT_EQ(KeyTree::Open(file, tree), S_OK);
      const std::uint64_t before = CountedSize(*tree);
      // The edits are committed 50 at a time. The min below is for a short last batch; the counts
      // in the table are all multiples of 50, so at present each batch is full.
      constexpr std::size_t kBatch = 50;
      for (std::size_t at = 0; at < edits.size(); at += kBatch) {
        const std::size_t size = std::min(kBatch, edits.size() - at);
        ASSERT_EQ(tree->Apply(std::span(edits).subspan(at, size)), S_OK);
      }
      counted = CountedSize(*tree) - before;
    }  // Closing writes the log back.
    // The tree has to be closed by now: FileSize sees the main file alone, and commits still
    // waiting in the log would be missing from it.
    const std::uint64_t held = FileSize(file) - empty;
    // Together the two checks allow a factor of two either way: with 1,000,000 bytes held, a count
    // from 500,000 to 2,000,000 passes. Multiplying instead of dividing avoids rounding.
    EXPECT_LE(counted, 2 * held) << shape.name << ": " << counted << " counted, " << held
                                 << " held";
    EXPECT_GE(2 * counted, held) << shape.name << ": " << counted << " counted, " << held
                                 << " held";
  }
}

TEST_F(KeyTreeTest, AValueSetToWhatItHoldsChangesNothing) {
  const Text file = File(u"tree.db");
  ASSERT_EQ(KeyTree::Create(file, os::Sharing::kPrivate,
                            std::vector<KeyEdit>{{Kind::kSetValue, u"Key", u"Number", 1u},
                                                 {Kind::kSetValue, u"Key", u"Text", Text(u"1")},
                                                 {Kind::kSetValue, u"Key", u"Bytes", Bytes{1}},
                                                 {Kind::kSetValue, u"Key", u"Empty", Bytes()}}),
            S_OK);
  std::unique_ptr<KeyTree> tree;
  ASSERT_EQ(KeyTree::Open(file, tree), S_OK);
  // The flag says whether the edit counts as a change. The key's case doesn't matter, but the case
  // of a value's name does, since the name is kept as written. Type matters as well: the text "1"
  // differs from the number 1 and from the byte '1', and empty text differs from empty bytes.
  const std::pair<KeyEdit, bool> edits[] = {
      {{Kind::kSetValue, u"KEY", u"Number", 1u}, false},
      {{Kind::kSetValue, u"Key", u"Text", Text(u"1")}, false},
      {{Kind::kSetValue, u"Key", u"Bytes", Bytes{1}}, false},
      {{Kind::kSetValue, u"Key", u"Empty", Bytes()}, false},
      {{Kind::kSetValue, u"Key", u"Number", 2u}, true},
      {{Kind::kSetValue, u"Key", u"Number", Text(u"1")}, true},
      {{Kind::kSetValue, u"Key", u"Text", Bytes{'1'}}, true},
      {{Kind::kSetValue, u"Key", u"Empty", Text()}, true},
      {{Kind::kSetValue, u"Key", u"NUMBER", 1u}, true},  // Its name reads otherwise.
      {{Kind::kSetValue, u"Other", u"Number", 1u}, true},
  };
  for (const auto& [edit, changes] : edits) {
    const auto revision = tree->Revision(u"Key", false);
    std::vector<bool> changed;
    EXPECT_EQ(tree->Apply({&edit, 1},
                          [&](os::KeyTreeView& view, std::span<const Text>) {
                            changed = view.Changed();
                            // S_FALSE from the check undoes the write, and Apply passes it on.
                            // Each edit is therefore compared with the contents made at the start,
                            // not with what the edit before it set.
                            return S_FALSE;
                          }),
              S_FALSE);
    // Changed holds one flag for each edit of the run, so a run of one edit gives a vector of one.
    EXPECT_EQ(changed, std::vector<bool>{changes}) << ToUtf8(edit.name);
    EXPECT_EQ(tree->Revision(u"Key", false), revision);
  }
}

// sqlite3_exec runs every statement in the string, up to the first that fails. ASSERT_EQ needs a
// function that returns void, and a failure leaves this helper, not the test that called it.
void Execute(sqlite3* database, const char* sql) {
  char* error = nullptr;
  ASSERT_EQ(sqlite3_exec(database, sql, nullptr, nullptr, &error), SQLITE_OK) << error;
}

// The same tree in each format before this one.
constexpr std::pair<const char*, const char*> kFormatsBefore[] = {
    // Each value lay under its key's path.
    {"format 0", ZV_STORE_FORMAT_0 "PRAGMA journal_mode = WAL;"
                                   R"(
    INSERT INTO keys VALUES('', NULL, '', 9);
    INSERT INTO keys VALUES('SUITE', '', 'Suite', 9);
    INSERT INTO keys VALUES('SUITE\APPLE', 'SUITE', 'Apple', 8);
    INSERT INTO keys VALUES('SUITE\APPLE\DEEP', 'SUITE\APPLE', 'Deep', 5);
    INSERT INTO keys VALUES('SUITE!', '', 'Suite!', 2);
    INSERT INTO entries VALUES('SUITE\APPLE', 'NUMBER', 'Number', 7);
    INSERT INTO entries VALUES('SUITE\APPLE', 'TEXT', 'Text', 'äpfel');
    INSERT INTO entries VALUES('SUITE\APPLE', 'BYTES', 'Bytes', x'0102');
    INSERT INTO entries VALUES('SUITE\APPLE\DEEP', '', '', 'default');
    INSERT INTO entries VALUES('SUITE!', 'X', 'x', 1);
  )"},
    // Each value lay under its key's id, and each key counted its rows by their bytes.
    {"format 1", R"(
    PRAGMA auto_vacuum = 1; PRAGMA application_id = 2054572884; PRAGMA journal_mode = WAL;
    PRAGMA user_version = 1;
    CREATE TABLE keys(id INTEGER PRIMARY KEY, path TEXT NOT NULL UNIQUE, parent INTEGER,
        name TEXT, revision INTEGER, size INTEGER);
    CREATE INDEX keys_by_parent ON keys(parent);
    CREATE TABLE entries(key INTEGER, folded TEXT, name TEXT, value, PRIMARY KEY(key, folded))
        WITHOUT ROWID;
    INSERT INTO keys VALUES(1, '', NULL, '', 9, 520);
    INSERT INTO keys VALUES(2, 'SUITE', 1, 'Suite', 9, 300);
    INSERT INTO keys VALUES(3, 'SUITE\APPLE', 2, 'Apple', 8, 250);
    INSERT INTO keys VALUES(4, 'SUITE\APPLE\DEEP', 3, 'Deep', 5, 100);
    INSERT INTO keys VALUES(5, 'SUITE!', 1, 'Suite!', 2, 80);
    INSERT INTO entries VALUES(3, 'NUMBER', 'Number', 7);
    INSERT INTO entries VALUES(3, 'TEXT', 'Text', 'äpfel');
    INSERT INTO entries VALUES(3, 'BYTES', 'Bytes', x'0102');
    INSERT INTO entries VALUES(4, '', '', 'default');
    INSERT INTO entries VALUES(5, 'X', 'x', 1);
  )"},
};

// A run past its bound used to be applied whole before its size was looked at.
TEST_F(KeyTreeTest, ARunStopsAtTheFirstEditThatGrowsAKeyPastItsBound) {
  const Text file = File(u"tree.db");
  ASSERT_EQ(KeyTree::Create(file, os::Sharing::kPrivate,
                            std::vector<KeyEdit>{{Kind::kSetValue, u"Own", u"Held", Bytes(600)},
                                                 {Kind::kSetValue, u"Other", u"Held", 1u}}),
            S_OK);
  std::unique_ptr<KeyTree> tree;
  ASSERT_EQ(KeyTree::Open(file, tree), S_OK);
  std::uint64_t held = 0;
  // Sets the value to what it already holds, so the size read in the check is that of the key as
  // it stands. Measuring it keeps the test free of how the tree weighs names and rows.
  const KeyEdit touch{Kind::kSetValue, u"Own", u"Held", Bytes(600)};
  ASSERT_EQ(tree->Apply({&touch, 1},
                        [&](os::KeyTreeView& view, std::span<const Text>) {
                          held = view.Size(u"Own");
                          return S_OK;
                        }),
            S_OK);
  // Smaller than the 600 bytes of Held. Deleting Held first and then adding these 400 stays under
  // the bound, while adding them first passes it at once, although both orders end with the same
  // contents.
  const KeyEdit grow{Kind::kSetValue, u"Own", u"More", Bytes(400)};
  const KeyEdit shrink{Kind::kDeleteValue, u"Own", u"Held"};
  const KeyEdit elsewhere{Kind::kSetValue, u"Other", u"More", Bytes(4000)};
  struct Case {
    const char* what;
    std::vector<KeyEdit> edits;
    // The bound on the size of the key Own, in the units of view.Size. A bound of 1 is already
    // exceeded before the run begins.
    std::uint64_t most;
    HRESULT result;
  };
  const Case cases[] = {
      {"past it, then back", {grow, shrink}, held, E_NOT_ENOUGH_QUOTA},
      {"back, then within it", {shrink, grow}, held, S_OK},
      {"another key", {elsewhere}, held, S_OK},
      // Already past it: what does not grow the key is made.
      {"no growth while past it", {shrink}, 1, S_OK},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.what);
    const auto revision = tree->Revision(u"", true);
    bool checked_whole = false;
    // The bound is given for "OWN" while the edits say "Own", so the key has to be matched without
    // regard to case. The function is the check on the finished run; a run refused at its bound
    // must not reach it.
    const os::EditCheck check(
        [&](os::KeyTreeView&, std::span<const Text>) {
          checked_whole = true;
          return S_FALSE;  // Commits nothing, so that every case starts alike.
        },
        u"OWN", test.most);
    const HRESULT applied = tree->Apply(test.edits, check);
    // S_OK in the table means that the run keeps within its bound. Apply then returns the check's
    // S_FALSE, so that is what is expected here.
    EXPECT_EQ(applied, test.result == S_OK ? S_FALSE : test.result);
    EXPECT_EQ(checked_whole, test.result == S_OK) << "the run went on past its bound";
    EXPECT_EQ(tree->Revision(u"", true), revision);
  }
}

TEST_F(KeyTreeTest, AFileOfAFormatBeforeOpensWithEveryValueAndItsSizes) {
  // The same tree, as this format makes it.
  const std::vector<KeyEdit> contents = {
      {Kind::kSetValue, u"Suite\\Apple", u"Number", 7u},
      {Kind::kSetValue, u"Suite\\Apple", u"Text", Text(u"\u00E4pfel")},
      {Kind::kSetValue, u"Suite\\Apple", u"Bytes", Bytes{1, 2}},
      {Kind::kSetValue, u"Suite\\Apple\\Deep", u"", Text(u"default")},
      {Kind::kSetValue, u"Suite!", u"x", 1u},
  };
  const Text new_file = File(u"new.db");
  ASSERT_EQ(KeyTree::Create(new_file, os::Sharing::kPrivate, contents), S_OK);
  std::unique_ptr<KeyTree> new_tree;
  ASSERT_EQ(KeyTree::Open(new_file, new_tree), S_OK);

  for (const auto& [format, sql] : kFormatsBefore) {
    const Text old_file = File(Concat(FromUtf8(format), u".db"));
    sqlite3* database = nullptr;
    // sqlite3_open creates the file, and the old format is written through SQLite directly,
    // because KeyTree::Create makes files of the present format.
    ASSERT_EQ(sqlite3_open(os::NativePath(old_file).c_str(), &database), SQLITE_OK);
    Execute(database, sql);
    sqlite3_close(database);

    std::unique_ptr<KeyTree> old_tree;
    ASSERT_EQ(KeyTree::Open(old_file, old_tree), S_OK) << format;
    // "SUITE\apple" must find the key in another case. "Suite!" shares its first letters with
    // "Suite" but is its sibling, so it must not turn up among the subkeys of "Suite".
    for (const TextView key : {u"", u"Suite", u"SUITE\\apple", u"Suite\\Apple\\Deep", u"Suite!"}) {
      os::KeyContents old_contents;
      os::KeyContents new_contents;
      ASSERT_EQ(old_tree->Read(key, old_contents), S_OK) << format << " " << ToUtf8(key);
      ASSERT_EQ(new_tree->Read(key, new_contents), S_OK);
      EXPECT_EQ(old_contents.subkeys, new_contents.subkeys) << format << " " << ToUtf8(key);
      EXPECT_EQ(old_contents.values, new_contents.values) << format << " " << ToUtf8(key);
    }
    // Its copies are made again, since the tree has changed.
    EXPECT_GT(old_tree->Revision(u"", false), 9) << format;
    // 5 is the revision that the old rows give this key. Conversion moves the root past its 9 but
    // must leave this one as it was.
    EXPECT_EQ(old_tree->Revision(u"Suite\\Apple\\Deep", false), 5) << format;

    // What each key counts, read inside a write that changes nothing.
    const auto counts = [](KeyTree& tree) {
      std::vector<std::uint64_t> counts;
      const KeyEdit edit{Kind::kDeleteValue, u"Suite\\Apple", u"Missing"};
      EXPECT_EQ(tree.Apply({&edit, 1},
                           [&](os::KeyTreeView& view, std::span<const Text>) {
                             for (const TextView key : {u"", u"Suite", u"Suite\\Apple",
                                                        u"Suite\\Apple\\Deep", u"Suite!"}) {
                               const os::KeyShape shape = view.Shape(key);
                               // Four numbers for each of five keys, put in one list, so that a
                               // single comparison of 20 numbers covers both trees.
                               counts.insert(counts.end(), {view.Size(key), shape.subkeys,
                                                            shape.values, shape.bytes});
                             }
                             return S_OK;
                           }),
                S_OK);
      return counts;
    };
    EXPECT_EQ(counts(*old_tree), counts(*new_tree)) << format;

    // Once converted it stays so.
    const auto revision = old_tree->Revision(u"", false);
    // Closes the converted tree first, so that the next Open starts from the file. An unchanged
    // root revision then shows that the conversion didn't run again.
    old_tree.reset();
    ASSERT_EQ(KeyTree::Open(old_file, old_tree), S_OK);
    EXPECT_EQ(old_tree->Revision(u"", false), revision) << format;
    EXPECT_EQ(KeyTree::Verify(old_file), S_OK) << format;
  }
}

TEST_F(KeyTreeTest, ALogThatBreaksOffBeforeCommitsOfItsOwnIsDamage) {
  const Text file = File(u"tree.db");
  ASSERT_EQ(KeyTree::Create(file, os::Sharing::kPrivate, {}), S_OK);
  std::unique_ptr<KeyTree> tree;
  ASSERT_EQ(KeyTree::Open(file, tree), S_OK);
  // Each round is a commit of its own, so the log holds commits both before and after its middle,
  // which the damage below depends on.
  for (DWORD value = 0; value < 12; ++value) {
    const KeyEdit edit{Kind::kSetValue, Concat(u"Key", value), u"V", value};
    ASSERT_EQ(tree->Apply({&edit, 1}), S_OK);
  }
  // Taken while the tree is open, so that the log is as its last commit left it.
  std::string main;
  std::string log;
  ASSERT_EQ(os::ReadFile(file, main), S_OK);
  ASSERT_EQ(os::ReadFile(Concat(file, u"-wal"), log), S_OK);
  ASSERT_GT(log.size(), 16 * 4096u);

  std::string flipped = log;
  // XOR with a value other than zero changes every one of the 16 bytes, so the frame's checksum no
  // longer fits while whole commits still follow it.
  for (std::size_t at = log.size() / 2; at < log.size() / 2 + 16; ++at) flipped[at] ^= 0x5A;
  // Cuts into the last frame, as a write that was broken off would. No commit follows the break,
  // so this is not damage.
  std::string torn_end = log.substr(0, log.size() - 100);
  // As a write that spilled frames and was undone leaves them: of this log, but of no commit.
  const std::size_t frame_size = 24 + 4096;
  std::string undone = log;
  for (std::size_t frame = 32; frame < 32 + 3 * frame_size; frame += frame_size) {
    std::string spilled = log.substr(frame, frame_size);
    // Bytes 4 to 7 of a frame's header are nonzero in a commit frame alone, so zeros make this a
    // frame of no commit. The salts after them stay, which marks it as belonging to this log.
    spilled.replace(4, 4, 4, '\0');
    // Changes the page without its checksum, so the copy can't pass for a valid frame.
    spilled[frame_size - 1] ^= 1;
    undone += spilled;
  }
  const std::pair<const char*, std::string> cases[] = {{"sound", log},
                                                       {"flipped in the middle", flipped},
                                                       {"torn at the end", torn_end},
                                                       {"with frames of an undone write", undone}};
  for (const auto& [name, contents] : cases) {
    const Text broken = File(Concat(FromUtf8(name), u".db"));
    ASSERT_EQ(os::WriteFile(broken, main, os::Sharing::kPrivate), S_OK);
    // SQLite looks for the log under the database's name with "-wal" added, so each copy needs its
    // log under the matching name.
    ASSERT_EQ(os::WriteFile(Concat(broken, u"-wal"), contents, os::Sharing::kPrivate), S_OK);
    EXPECT_EQ(KeyTree::Verify(broken), contents == flipped ? E_FILE_CORRUPT : S_OK) << name;
    std::string after;
    os::ReadFile(Concat(broken, u"-wal"), after);
    // Verify must leave the log as it found it, whatever it reports. EXPECT_TRUE keeps a failure
    // from printing the whole binary log.
    EXPECT_TRUE(after == contents) << name;
  }
}

}  // namespace
}  // namespace zv::test
