// Renaming entries: the names in both records, in place or by rebuilding, one
// change notification, an archive that stays sound for other tools, and the
// names it refuses without changing a byte.
#include <gtest/gtest.h>

#include "TempDir.h"
#include "ZipTestUtil.h"

namespace {

using Names = std::vector<std::string>;

// Names in directory order. A position in this list is the index that Rename and Extract take, so
// a test can compare whole archives name by name.
Names EntryNames(TMoxZip& Zip) {
  Names N;
  for (int i = 0; i < Zip.Entries()->Count(); ++i) N.push_back(Zip.Entries()->Items(i)->FileName());
  return N;
}

// Every local header carries the name of its central record (reopened from the bytes).
void ExpectLocalNamesMatch(const std::string& Bytes) {
  // A second component parses the bytes afresh, so the checks see what was written and not what
  // the renaming component still holds in memory.
  TMemZip again(Bytes);
  // A fatal failure returns from this helper only; the calling test goes on with its next line.
  ASSERT_TRUE(again.Zip.IsZipFile());
  EXPECT_FALSE(again.Zip.EntriesDamaged());
  for (int i = 0; i < again.Zip.Entries()->Count(); ++i) {
    auto* e = again.Zip.Entries()->Items(i);
    EXPECT_EQ(e->LocalHeader().FileName, e->FileName());
    // The flag words must agree as well: bit 0x0800 says how the name bytes are to be read, and
    // setting it in one record only would give one entry two different names.
    EXPECT_EQ(e->LocalHeader().GeneralPurposeBitFlag, e->CentralHeader.GeneralPurposeBitFlag)
        << e->FileName();
  }
}

// unzip -t (and Python's zipfile, which compares local and central names) on the bytes.
void ExpectSoundForPeers(const std::string& Bytes) {
  TempDir Dir;
  const std::string Archive = Dir / "a.zip";
  WriteFileBytes(Archive, Bytes);
  std::string Out;
  // Where the tool is not there the check is skipped without a failure, so a pass on such a
  // machine says less.
  if (HavePeer("unzip")) {
    EXPECT_EQ(Shell("unzip -tq " + Quote(Archive), &Out), 0) << Out;
  }
  if (HavePeer("python3")) {
    // testzip returns the name of the first entry with a bad checksum, or None. A failed assert or
    // an exception ends Python with a non-zero status, which is what the comparison with 0
    // catches.
    EXPECT_EQ(Shell("python3 -c 'import sys,zipfile; z=zipfile.ZipFile(sys.argv[1]); "
                    "assert z.testzip() is None; [z.read(i) for i in z.infolist()]' " +
                        Quote(Archive),
                    &Out),
              0)
        << Out;
  }
}

// The order is fixed: the cases below rename by index, with 0 and 2 the folders and 1, 3 and 4 the
// files whose data is read back. Inserting an entry shifts all of these.
std::vector<TCraftEntry> Sample() {
  TCraftEntry WithDescriptor = Stored("docs/sub/d.txt", "descriptor data");
  WithDescriptor.Descriptor = true;
  return {Stored("docs/", ""), Stored("docs/a.txt", "alpha"), Stored("docs/sub/", ""),
          WithDescriptor, Stored("top.txt", "top level")};
}

struct TCase {
  const char* Name;
  TZipSaveMethod Save;
  // Index and new name, all handed to a single Rename call.
  std::vector<std::pair<int, std::string>> Renames;
  Names Expected;
  // False only skips the length check; it does not demand a different length. The RebuildAll case
  // sets it too, since a new name of equal length leaves the total unchanged even when records are
  // rebuilt.
  bool SameSize;  // rewritten in place: the archive keeps its length
};

class ZipRename : public testing::TestWithParam<TCase> {};

}  // namespace

TEST_P(ZipRename, RewritesBothRecordsAndKeepsTheData) {
  const TCase& C = GetParam();
  TMemZip z(Craft(Sample(), "the comment"));
  ASSERT_TRUE(z.Zip.IsZipFile());
  z.Zip.SetSaveMethod(C.Save);
  const size_t Before = z.Bytes().size();
  std::vector<int> Changes;
  z.Zip.OnZipChange = [&](TObject*, int Code) { Changes.push_back(Code); };
  z.Zip.Rename(C.Renames);
  // The folder case renames four entries and still expects exactly one code, so the notification
  // belongs to the call and not to the entry.
  EXPECT_EQ(Changes, (std::vector<int>{zcAdded}));  // one change of the archive
  // Read from the component that did the renaming: its own list must be current without reopening.
  EXPECT_EQ(EntryNames(z.Zip), C.Expected);
  if (C.SameSize) {
    EXPECT_EQ(z.Bytes().size(), Before);
  }
  ExpectLocalNamesMatch(z.Bytes());
  ExpectSoundForPeers(z.Bytes());
  // The data moved with the names, and the comment stayed.
  TMemZip again(z.Bytes());
  EXPECT_EQ(again.Zip.CommentBytes(), "the comment");
  EXPECT_EQ(again.Extract(1), "alpha");
  EXPECT_EQ(again.Extract(3), "descriptor data");
  EXPECT_EQ(again.Extract(4), "top level");
}

// Each Name becomes part of a test name, so it must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, ZipRename,
    testing::Values(
        TCase{"SameLengthInPlace",
              FastSave,
              {{1, "docs/b.txt"}},
              {"docs/", "docs/b.txt", "docs/sub/", "docs/sub/d.txt", "top.txt"},
              true},
        TCase{"LongerNameRebuilds",
              FastSave,
              {{4, "a-much-longer-name.txt"}},
              {"docs/", "docs/a.txt", "docs/sub/", "docs/sub/d.txt", "a-much-longer-name.txt"},
              false},
        TCase{"FolderWithEverythingBelowIt",
              FastSave,
              {{0, "papers/"}, {1, "papers/a.txt"}, {2, "papers/sub/"}, {3, "papers/sub/d.txt"}},
              {"papers/", "papers/a.txt", "papers/sub/", "papers/sub/d.txt", "top.txt"},
              false},
        TCase{"RebuildAllRebuildsEvenAtTheSameLength",
              RebuildAll,
              {{1, "docs/b.txt"}},
              {"docs/", "docs/b.txt", "docs/sub/", "docs/sub/d.txt", "top.txt"},
              true},
        TCase{"OnlyTheLetterCase",
              FastSave,
              {{4, "TOP.txt"}},
              {"docs/", "docs/a.txt", "docs/sub/", "docs/sub/d.txt", "TOP.txt"},
              true},
        TCase{"ShorterAndBackslashes",
              FastSave,
              {{3, "docs\\sub\\x"}},
              {"docs/", "docs/a.txt", "docs/sub/", "docs/sub/x", "top.txt"},
              false}),
    [](const testing::TestParamInfo<TCase>& I) { return std::string(I.param.Name); });

// A rebuilt record keeps the fixed part of its local header as stored: here its
// sizes are Zip64 escapes whose block must stay where it was, once.
TEST(ZipRenameNames, ARebuiltZip64RecordKeepsItsSizesBlock) {
  TCraft64Entry Wide{"wide.txt", "sixty-four"};
  Wide.LocalZip64 = true;
  TMemZip z(Craft64({Wide, {"next.txt", "after it"}}, {}));
  ASSERT_TRUE(z.Zip.IsZipFile());
  // The name grows from 8 to 26 bytes. The extra field follows the name in a local header, so its
  // block moves 18 bytes further back and must arrive there intact.
  z.Zip.Rename({{0, "a-longer-name-for-wide.txt"}});
  ExpectLocalNamesMatch(z.Bytes());
  ExpectSoundForPeers(z.Bytes());
  TMemZip again(z.Bytes());
  EXPECT_EQ(EntryNames(again.Zip), (Names{"a-longer-name-for-wide.txt", "next.txt"}));
  EXPECT_EQ(again.Extract(0), "sixty-four");
  // The second record lies behind the one that grew, so reading its data shows that its stored
  // offset was moved along.
  EXPECT_EQ(again.Extract(1), "after it");
}

TEST(ZipRenameNames, ANameBeyondAsciiIsMarkedUtf8) {
  TMemZip z(Craft({Stored("a.txt", "alpha")}));
  // The name takes 9 bytes, as each accented letter needs two. A hex escape swallows every hex
  // digit after it; the literal works because t and the dot are none.
  z.Zip.Rename({{0, "\xC3\xA9t\xC3\xA9.txt"}});  // "été.txt"
  EXPECT_TRUE(z.Zip.Entries()->Items(0)->CentralHeader.GeneralPurposeBitFlag & 0x0800);
  ExpectLocalNamesMatch(z.Bytes());
  ExpectSoundForPeers(z.Bytes());
  if (HavePeer("python3")) {
    TempDir Dir;
    WriteFileBytes(Dir / "a.zip", z.Bytes());
    std::string Out;
    // Python does the comparison itself and prints only True or False, so the result does not
    // depend on the output encoding.
    ASSERT_EQ(Shell("python3 -c 'import sys,zipfile; print(zipfile.ZipFile(sys.argv[1]).namelist()"
                    "[0] == \"\\u00e9t\\u00e9.txt\")' " +
                        Quote(Dir / "a.zip"),
                    &Out),
              0);
    EXPECT_EQ(Out, "True\n");
  }
}

TEST(ZipRenameNames, RefusedNamesChangeNothing) {
  struct {
    const char* Why;
    // Some pairs are refused only in context. TOP.TXT clashes here because entry 1 asks for it,
    // while entry 4 may change its own letter case. The 70000 characters exceed the 65535 that a
    // 16-bit length field can hold, and index 9 lies beyond the last valid one, 4.
    std::vector<std::pair<int, std::string>> Renames;
  } const Cases[] = {
      {"another entry's name", {{1, "top.txt"}}},
      {"another entry's name in another letter case", {{1, "TOP.TXT"}}},
      {"two entries to one name", {{1, "docs/x.txt"}, {4, "docs/x.txt"}}},
      {"one entry twice", {{1, "docs/x.txt"}, {1, "docs/y.txt"}}},
      {"an empty name", {{1, ""}}},
      {"a name that is only a drive", {{1, "/"}}},
      {"a folder that loses its slash", {{0, "docs"}}},
      {"a file that becomes a folder", {{1, "docs/a.txt/"}}},
      {"a name longer than a record holds", {{1, std::string(70000, 'n')}}},
      {"an index outside the archive", {{9, "x.txt"}}},
  };
  for (const auto& C : Cases) {
    TMemZip z(Craft(Sample()));
    const std::string Before = z.Bytes();
    int Changes = 0;
    z.Zip.OnZipChange = [&](TObject*, int) { ++Changes; };
    EXPECT_ANY_THROW(z.Zip.Rename(C.Renames)) << C.Why;
    EXPECT_EQ(z.Bytes(), Before) << C.Why;
    EXPECT_EQ(Changes, 0) << C.Why;
    // With two entries sent to one name, the clash shows only at the second pair; the first must
    // not have been applied by then, in the list or in the bytes.
    EXPECT_EQ(EntryNames(z.Zip),
              (Names{"docs/", "docs/a.txt", "docs/sub/", "docs/sub/d.txt", "top.txt"}))
        << C.Why;
  }
}

TEST(ZipRenameNames, SwappingTwoNamesIsOneChange) {
  TMemZip z(Craft({Stored("a.txt", "alpha"), Stored("b.txt", "bravo")}));
  // Each new name is still in use when the call starts, so clashes have to be judged on the names
  // after the whole batch. Checking pair by pair against the current names would refuse this.
  z.Zip.Rename({{0, "b.txt"}, {1, "a.txt"}});
  EXPECT_EQ(EntryNames(z.Zip), (Names{"b.txt", "a.txt"}));
  // Data stays with its index: entry 0 is now b.txt but still holds alpha.
  EXPECT_EQ(z.Extract(0), "alpha");
  ExpectSoundForPeers(z.Bytes());
}

TEST(ZipRenameNames, NoChangeSendsNothing) {
  TMemZip z(Craft({Stored("a.txt", "alpha")}));
  const std::string Before = z.Bytes();
  int Changes = 0;
  z.Zip.OnZipChange = [&](TObject*, int) { ++Changes; };
  // An entry's own name is accepted and counts as no change, as does the empty list below.
  z.Zip.Rename({{0, "a.txt"}});
  z.Zip.Rename({});
  EXPECT_EQ(Changes, 0);
  EXPECT_EQ(z.Bytes(), Before);
}

TEST(ZipRenameNames, AFileOnDiskIsRenamedAndReopens) {
  TempDir Dir;
  const std::string Archive = Dir / "disk.zip";
  WriteFileBytes(Archive, Craft(Sample()));
  {
    TMoxZip Zip;
    Zip.SetUseTempFiles(true);
    Zip.Open(Archive);
    Zip.Rename({{4, "renamed/top-level.txt"}});
  }
  // The first component is gone by the end of the block above, so this one can only know what
  // reached the disk.
  TMoxZip Zip;
  Zip.Open(Archive);
  EXPECT_EQ(EntryNames(Zip).back(), "renamed/top-level.txt");
  ExpectSoundForPeers(ReadFileBytes(Archive));
}

// Whatever write fails, no change is announced (so nothing is written back) and
// the component lists what its stream holds; a rebuild that fails while copying
// back keeps the complete renamed archive and says where.
TEST(ZipRenameNames, AFailedWriteAnnouncesNothingAndKeepsTheRenamedCopy) {
  const std::string Bytes = Craft({Stored("a.txt", SampleData(3000)), Stored("b.txt", "bravo")});
  for (const bool SameLength : {true, false}) {
    int Failures = 0;
    // The budgets stop the writing at different depths, from the very first byte to not at all, so
    // that several stages of a rename get interrupted.
    for (int64_t Budget : {0, 1, 20, 500, 2500, 100000}) {
      auto* S = new TFailingStream;
      S->Write(Bytes.data(), int64_t(Bytes.size()));
      TMoxZip Zip;
      Zip.Open(S);
      int Changes = 0;
      Zip.OnZipChange = [&](TObject*, int) { ++Changes; };
      // Set only now, after the archive was put into the stream and opened, so that the limit
      // applies to the rename alone.
      S->Budget = Budget;
      const std::string NewName = SameLength ? "c.txt" : "a-longer-name.txt";
      bool Failed = false;
      try {
        Zip.Rename({{0, NewName}});
      } catch (const Exception& E) {
        Failed = true;
        ++Failures;
        const std::string M = E.what();
        const size_t P = M.find("a copy is kept in \"");
        if (P != std::string::npos) {
          // The searched text is 19 characters long, quote included, and the path runs up to a
          // closing quote that must end the message. With P = 0 and a 10-character path the
          // message has 30 characters, and 30 - 0 - 20 gives 10.
          const std::string Kept = M.substr(P + 19, M.size() - P - 20);
          TMemZip Copy(ReadFileBytes(Kept));
          ASSERT_TRUE(Copy.Zip.IsZipFile()) << M;
          EXPECT_EQ(EntryNames(Copy.Zip), (Names{NewName, "b.txt"}));
          DeleteFile(Kept);
        }
      }
      S->Budget = -1;
      EXPECT_EQ(Changes, Failed ? 0 : 1) << "budget " << Budget;
      TMemZip Again(S->DataString());
      // A write cut short may leave bytes that do not open as an archive; there is then no list to
      // compare with.
      if (Again.Zip.IsZipFile()) {
        EXPECT_EQ(EntryNames(Again.Zip), EntryNames(Zip)) << "budget " << Budget;
      }
      if (!Failed) {
        EXPECT_EQ(EntryNames(Zip), (Names{NewName, "b.txt"}));
      }
      // Changes is declared after Zip and is destroyed before it, so the handler that refers to it
      // is removed first. The stream belongs to the test: close the component, then delete it.
      Zip.OnZipChange = nullptr;
      Zip.Close();
      delete S;
    }
    // Guards the test itself: if fewer than three of the six budgets made the rename fail, the
    // checks above would hardly have been exercised.
    EXPECT_GE(Failures, 3) << (SameLength ? "in place" : "rebuilt");
  }
}
