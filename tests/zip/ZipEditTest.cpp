// Adding, removing, rebuilding and comment writes: the bytes they leave behind,
// the in-memory directory afterwards, the events, the limits and failures.
#include <gtest/gtest.h>

#include <optional>

#include "FileSizeLimit.h"
#include "TempDir.h"
#include "ZipTestUtil.h"

namespace {

// One way of saving that the edit tests are repeated for. Name also becomes the suffix of the
// parameterized test names, so it has to be unique and made of letters, digits and underscores.
struct TMode {
  const char* Name;
  TZipSaveMethod Save;
  bool Temp;
};

const TMode Modes[] = {{"fast", FastSave, false},
                       {"rebuild_temp", RebuildAll, true},
                       {"rebuild_memory", RebuildAll, false}};

// Can be applied to an archive that is already open; tests switch modes between two edits of the
// same one.
void Configure(TMoxZip& Zip, const TMode& M) {
  Zip.SetSaveMethod(M.Save);
  Zip.SetUseTempFiles(M.Temp);
}

// The source stream dies on return, so AddStream has to read all of it during the call, also
// inside a batch. The default time has even seconds because zip times count in steps of two.
TMoxZipEntriesEntry* AddText(TMoxZip& Zip, const std::string& Name, const std::string& Text,
                             TDateTime Date = EncodeDateTime(2024, 5, 6, 7, 8, 10, 0)) {
  TStringStream s(Text);
  return Zip.AddStream(Name, 0x20, s, Date);
}

// The in-memory directory must describe the stream exactly: reopen and compare.
void ExpectMatchesStream(TMemZip& Z) {
  TMemZip again(Z.Bytes());
  // A failed ASSERT leaves this helper only; the calling test carries on with its next line.
  ASSERT_TRUE(again.Zip.IsZipFile());
  EXPECT_FALSE(again.Zip.EntriesDamaged());
  ASSERT_EQ(again.Zip.Entries()->Count(), Z.Zip.Entries()->Count());
  for (int i = 0; i < again.Zip.Entries()->Count(); ++i) {
    auto* a = again.Zip.Entries()->Items(i);
    auto* b = Z.Zip.Entries()->Items(i);
    EXPECT_EQ(a->FileName(), b->FileName());
    EXPECT_EQ(a->HeaderOffset(), b->HeaderOffset()) << a->FileName();
    EXPECT_EQ(a->LocalRecordSize(), b->LocalRecordSize()) << a->FileName();
    // Extracting from both sides shows that the offsets held in memory lead to the right data, not
    // merely that the numbers agree.
    EXPECT_EQ(again.Extract(i), Z.Extract(i));
  }
  EXPECT_EQ(again.Zip.EndRecordPos(), Z.Zip.EndRecordPos());
  EXPECT_EQ(again.Zip.CommentPos(), Z.Zip.CommentPos());
  EXPECT_EQ(again.Zip.CommentBytes(), Z.Zip.CommentBytes());
  // The stream ends where the recorded comment ends.
  EXPECT_EQ(Z.Bytes().size(), Z.Zip.CommentPos() + Z.Zip.CommentBytes().size());
}

class ZipEditModes : public testing::TestWithParam<TMode> {};

}  // namespace

TEST_P(ZipEditModes, AddRemoveKeepDirectoryAndCommentExact) {
  TMemZip z(Craft({Stored("a.txt", "alpha"), Stored("b.txt", "bravo")}, "no line break"));
  Configure(z.Zip, GetParam());
  auto* e = AddText(z.Zip, "c.txt", SampleData(100000));
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->Index(), 2);
  EXPECT_EQ(e->Method(), 8);
  ExpectMatchesStream(z);
  // The returned entry stays usable for further edits in either mode.
  z.Zip.SetSaveMethod(FastSave);
  AddText(z.Zip, "d.txt", "delta");
  ExpectMatchesStream(z);
  // The index is read from the entry after another add, so the pointer must have survived it. The
  // entries are now a, b, c, d; taking out c and then index 0 leaves b and d, hence "delta" at
  // index 1 below.
  z.Zip.Remove(e->Index());
  ExpectMatchesStream(z);
  Configure(z.Zip, GetParam());
  z.Zip.Remove(0);
  ExpectMatchesStream(z);
  EXPECT_EQ(z.Zip.CommentBytes(), "no line break");
  ASSERT_EQ(z.Zip.Entries()->Count(), 2);
  EXPECT_EQ(z.Extract(1), "delta");
}

TEST_P(ZipEditModes, AddEventOrder) {
  TMemZip z(Craft({Stored("a.txt", "alpha")}));
  Configure(z.Zip, GetParam());
  z.Zip.SetStoreFolders(false);
  std::vector<std::string> events;
  z.Zip.OnZipChange = [&](TObject*, int c) { events.push_back("change" + std::to_string(c)); };
  z.Zip.OnAddItem = [&](TObject*, const std::string& n) { events.push_back("add " + n); };
  z.Zip.OnRebuildZip = [&](TObject*, int c, int t) {
    events.push_back("rebuild " + std::to_string(c) + "/" + std::to_string(t));
  };
  z.Zip.OnRemoveItems = [&](TObject*, int c, int t) {
    events.push_back("size " + std::to_string(c) + "/" + std::to_string(t));
  };
  // Folder entries are off, so this adds one entry. The event carries the name as it was passed
  // in, while the stored name loses the drive and gets forward slashes: "x/n.txt".
  AddText(z.Zip, "C:\\x\\n.txt", "x");
  std::vector<std::string> want;
  if (GetParam().Save == RebuildAll) {
    // A rebuild in memory also reports through OnRemoveItems, once as 0/0, although nothing is
    // being removed; one through a temporary file does not.
    if (!GetParam().Temp) want.push_back("size 0/0");
    want.insert(want.end(), {"rebuild 0/0", "rebuild 0/1", "rebuild 1/1", "rebuild 100/100"});
  }
  // The change event with code 2 comes before OnAddItem, and both come after all rebuild progress.
  want.insert(want.end(), {"change2", "add C:\\x\\n.txt"});
  EXPECT_EQ(events, want);
  EXPECT_EQ(z.Zip.Entries()->Items(1)->FileName(), "x/n.txt");
}

// Compares the whole event sequence of a single removal in each mode, then checks a removal by
// list, whose progress events are the same first two in every mode.
TEST_P(ZipEditModes, RemovalEvents) {
  TMemZip z(Craft({Stored("a", "1"), Stored("b", "2"), Stored("c", "3"), Stored("d", "4")}));
  Configure(z.Zip, GetParam());
  std::vector<std::string> events;
  z.Zip.OnZipChange = [&](TObject* s, int c) {
    events.push_back("change" + std::to_string(c) + (s == z.Zip.Entries() ? " entries" : ""));
  };
  z.Zip.OnRemoveItems = [&](TObject*, int c, int t) {
    events.push_back("remove " + std::to_string(c) + "/" + std::to_string(t));
  };
  z.Zip.OnZipOpen = [&](TObject*, int, int) { events.push_back("open"); };
  z.Zip.Remove(1);
  std::vector<std::string> want;
  if (GetParam().Save == RebuildAll) {
    // Three entries are kept, and the in-memory rebuild counts them from 0 to 2, so the total it
    // reports is the last index and not the number of entries.
    if (!GetParam().Temp) want.insert(want.end(), {"remove 0/2", "remove 1/2", "remove 2/2"});
    want.insert(want.end(), 6, "open");
  }
  want.push_back("change3");
  EXPECT_EQ(events, want);
  events.clear();
  // Unsorted and with a duplicate. Remove sorts the caller's vector in place but leaves the
  // duplicate in it, and deletes index 0 once: of a, c, d only c stays.
  std::vector<int> list{2, 0, 0};
  z.Zip.Remove(list);
  EXPECT_EQ(list, (std::vector<int>{0, 0, 2}));
  ASSERT_EQ(z.Zip.Entries()->Count(), 1);
  EXPECT_EQ(z.Zip.Entries()->Items(0)->FileName(), "c");
  EXPECT_EQ(events.back(), "change3");  // OnZipChange always names the component
  // The total counts distinct indexes: three were listed, two are removed.
  EXPECT_EQ(events[0], "remove 1/2");
  EXPECT_EQ(events[1], "remove 2/2");
  ExpectMatchesStream(z);
}

// Runs each TEST_P above once per row of Modes, with the row's Name in the test name.
INSTANTIATE_TEST_SUITE_P(Modes, ZipEditModes, testing::ValuesIn(Modes),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(ZipAdd, ValuesWrittenForNewEntries) {
  TMemZip z(Craft({}));
  // Empty data is stored with method 0, while even a single byte is deflated with method 8, as the
  // next entry shows.
  auto* empty = AddText(z.Zip, "empty", "");
  EXPECT_EQ(empty->Method(), 0);
  EXPECT_EQ(empty->CrcValue(), 0u);
  EXPECT_EQ(empty->PackedSize(), 0u);
  auto* one = AddText(z.Zip, "one", "z");
  EXPECT_EQ(one->Method(), 8);
  EXPECT_EQ(one->CentralHeader.GeneralPurposeBitFlag, 0);
  EXPECT_EQ(one->PackLevel(), ctNormal);
  std::string bytes = z.Bytes();
  // Skips the 30 fixed bytes of the local header and the 3 bytes of the name "one"; this holds as
  // long as the engine writes no local extra field here. A first byte of 0x78 would be a zlib
  // header, but zip needs raw deflate data.
  size_t data = one->HeaderOffset() + 30 + 3;
  EXPECT_NE(uint8_t(bytes[data]), 0x78);
  // The high byte 3 names Unix as the host system, which gives the upper half of the attributes
  // its meaning as a file mode; the low byte 20 stands for version 2.0 of the format.
  EXPECT_EQ(one->CentralHeader.VersionMadeBy, 0x0314);
  // The shift binds tighter than the |, so the upper 16 bits hold a regular file with mode 0644
  // and the low ones the DOS archive attribute passed by AddText.
  EXPECT_EQ(one->ExternalAttributes(), 0100644u << 16 | 0x20);
  auto* utf = AddText(z.Zip, "caf\xc3\xa9.txt", "x");
  // Bit 11 marks a UTF-8 name. It is set for the accented name in both headers, whereas the plain
  // name above got a flag word of 0.
  EXPECT_EQ(utf->CentralHeader.GeneralPurposeBitFlag, 0x0800);
  EXPECT_EQ(utf->LocalHeader().GeneralPurposeBitFlag, 0x0800);
  // Without compression the entry is still written as method 8, in a deflate stream that does not
  // shrink the data, so its packed size exceeds the unpacked one.
  z.Zip.SetCompressionType(ctNone);
  auto* none = AddText(z.Zip, "none", "aaaaaaaaaaaaaaaaaaaaaaaa");
  EXPECT_EQ(none->Method(), 8);
  EXPECT_GT(none->PackedSize(), none->UnpackedSize());
  EXPECT_EQ(z.Extract(3), "aaaaaaaaaaaaaaaaaaaaaaaa");
  // Dates outside the format's range are stored as the nearest one.
  auto* old = AddText(z.Zip, "old", "x", EncodeDate(1970, 1, 1));
  // The date sits in the upper half as year since 1980 << 9, month << 5 and day: 0, 1 and 1 give
  // 0x0021. The time half is 0, so 1970 becomes midnight on 1 January 1980.
  EXPECT_EQ(old->CentralHeader.LastModFileTimeDate, 0x00210000u);
  ExpectMatchesStream(z);
}

TEST(ZipAdd, FoldersAndNames) {
  // In the last row folder entries are on, but without relative paths the name is cut to "a.txt"
  // and no folder remains to make an entry for.
  struct {
    bool Relative;
    bool Folders;
    std::vector<std::string> Names;
  } cases[] = {
      {true, true, {"docs/", "docs/sub/", "docs/sub/a.txt"}},
      {true, false, {"docs/sub/a.txt"}},
      {false, true, {"a.txt"}},
  };
  for (const auto& c : cases) {
    TMemZip z(Craft({}));
    z.Zip.SetStoreRelativePath(c.Relative);
    z.Zip.SetStoreFolders(c.Folders);
    int changes = 0;
    z.Zip.OnZipChange = [&](TObject*, int) { ++changes; };
    AddText(z.Zip, "C:\\docs\\sub\\a.txt", "x");
    ASSERT_EQ(z.Zip.Entries()->Count(), int(c.Names.size()));
    // Outside a batch each folder entry made on the way raises its own change event: three names,
    // three events.
    EXPECT_EQ(changes, int(c.Names.size()));
    for (size_t i = 0; i < c.Names.size(); ++i)
      EXPECT_EQ(z.Zip.Entries()->Items(int(i))->FileName(), c.Names[i]);
    if (c.Names.size() == 3) {
      auto* folder = z.Zip.Entries()->Items(0);
      EXPECT_TRUE(folder->Folder());
      EXPECT_EQ(folder->Method(), 0);
      // A directory with mode 0755 in the upper half and the DOS directory attribute in the lower
      // one.
      EXPECT_EQ(folder->ExternalAttributes(), 040755u << 16 | 0x10);
    }
  }
  TMemZip z(Craft({}));
  z.Zip.SetStoreRelativePath(false);
  AddText(z.Zip, "/home/ann/a.txt", "x");
  EXPECT_EQ(z.Zip.Entries()->Items(0)->FileName(), "a.txt");
}

TEST(ZipAdd, SameNameReplacesExactlyThatName) {
  for (const TMode& m : Modes) {
    TMemZip z(Craft({Stored("xt_mark.h", "lower"), Stored("b", "b")}));
    Configure(z.Zip, m);
    AddText(z.Zip, "xt_MARK.h", "upper");
    // A name that differs only in case is a different entry: it is added beside the old one.
    EXPECT_EQ(z.Zip.Entries()->Count(), 3) << m.Name;
    int changes = 0;
    z.Zip.OnZipChange = [&](TObject*, int c) {
      EXPECT_EQ(c, 2);
      ++changes;
    };
    // The exact match at index 0 goes and the new entry is appended, giving b, xt_MARK.h,
    // xt_mark.h. The handler sees one event with code 2 and none for the removal inside.
    AddText(z.Zip, "xt_mark.h", "replaced");
    EXPECT_EQ(changes, 1);
    ASSERT_EQ(z.Zip.Entries()->Count(), 3) << m.Name;
    EXPECT_EQ(z.Zip.Entries()->Items(2)->FileName(), "xt_mark.h");
    EXPECT_EQ(z.Extract(2), "replaced");
    // IndexOf ignores case and returns the first hit, here index 1, so it cannot stand in for the
    // exact comparison that a replacement needs.
    EXPECT_EQ(z.Zip.Entries()->IndexOf("XT_MARK.H"), 1);
    ExpectMatchesStream(z);
  }
}

TEST(ZipAdd, FilesFromDisk) {
  TempDir dir;
  WriteFileBytes(dir / "a.txt", "alpha");
  WriteFileBytes(dir / "b.txt", SampleData(200000));
  FileSetMode(dir / "b.txt", 0100750);
  TMoxZip zip;
  EXPECT_THROW(zip.AddFile(dir / "a.txt"), Exception);  // nothing open
  WriteFileBytes(dir / "x.zip", Craft({}));
  zip.Open(dir / "x.zip");
  zip.SetStoreRelativePath(false);
  std::vector<std::string> events;
  zip.OnZipChange = [&](TObject*, int c) { events.push_back("change" + std::to_string(c)); };
  zip.OnAddItem = [&](TObject*, const std::string& n) { events.push_back(ExtractFileName(n)); };
  // A missing file is no error: the result is null and no event is raised. A folder, in contrast,
  // throws.
  EXPECT_EQ(zip.AddFile(dir / "missing"), nullptr);
  EXPECT_TRUE(events.empty());
  EXPECT_THROW(zip.AddFile(dir.Path()), Exception);
  TStrings list;
  list.Add(dir / "a.txt");
  list.Add(dir / "missing");
  list.Add(dir / "b.txt");
  // The batch passes over the missing file and still reports success, with one change event after
  // both additions.
  EXPECT_TRUE(zip.AddFiles(list));
  EXPECT_EQ(events, (std::vector<std::string>{"a.txt", "b.txt", "change2"}));
  ASSERT_EQ(zip.Entries()->Count(), 2);
  EXPECT_EQ(zip.Entries()->Items(1)->ExternalAttributes() >> 16, 0100750u);
  TDateTime age;
  FileAge(dir / "a.txt", age);
  // Dates are counted in days, so 2.0 / 86400 is two seconds, the step in which zip times are
  // stored.
  EXPECT_NEAR(zip.Entries()->Items(0)->ModifiedTime(), age, 2.0 / 86400);
  list.Add(dir.Path());  // a folder: the batch stops and reports it
  EXPECT_FALSE(zip.AddFiles(list));
  zip.Close();
  zip.Open(dir / "x.zip");
  // The same names were in the failed batch too; still there are two entries, neither doubled nor
  // lost.
  EXPECT_EQ(zip.Entries()->Count(), 2);
  zip.ExtractToFile(1, dir / "out.bin");
  EXPECT_EQ(ReadFileBytes(dir / "out.bin"), SampleData(200000));
  EXPECT_EQ(FileGetMode(dir / "out.bin") & 0777, 0750);
}

TEST(ZipRemove, InPlaceWithForeignLocalExtras) {
  // Local extra fields longer than the central ones, as many tools write them.
  std::vector<TCraftEntry> entries;
  for (const char* n : {"a", "b", "c"}) {
    TCraftEntry e = Stored(n, std::string(50, n[0]));
    // Each extra field is a 2-byte id, a 2-byte length and the data: 4 + 9 = 13 bytes in the local
    // header, 4 + 5 = 9 in the central one. A record size worked out from the central header would
    // be 4 bytes short, and an in-place removal would move the wrong bytes.
    e.LocalExtra = std::string("\x55\x54\x09\x00\x03\x01\x02\x03\x04\x05\x06\x07\x08", 13);
    e.CentralExtra = std::string("\x55\x54\x05\x00\x03\x01\x02\x03\x04", 9);
    entries.push_back(e);
  }
  TMemZip z(Craft(entries, "kept"));
  std::vector<int> events;
  z.Zip.OnRemoveItems = [&](TObject*, int c, int) { events.push_back(c); };
  z.Zip.Remove(0);
  // Removing one entry in place raises no progress events.
  EXPECT_TRUE(events.empty());
  ExpectMatchesStream(z);
  EXPECT_EQ(z.Extract(0), std::string(50, 'b'));
  // The former entry 2 has moved to index 1 and must keep its own, shorter central field.
  EXPECT_EQ(z.Zip.Entries()->Items(1)->CentralHeader.ExtraField, entries[2].CentralExtra);
  z.Zip.Remove(1);
  z.Zip.Remove(0);  // the last one: rebuilt to an empty archive
  // What is left is the 22-byte end record and the 4 bytes of "kept".
  EXPECT_EQ(z.Bytes().size(), 22u + 4);
  EXPECT_EQ(z.Zip.CommentBytes(), "kept");
  std::vector<int> none;
  z.Zip.Remove(none);
  EXPECT_EQ(z.Bytes().size(), 22u + 4);
}

TEST(ZipRemove, BadIndexesDeleteNothing) {
  TMemZip z(Craft({Stored("a", "1"), Stored("b", "2")}));
  // Index 0 is valid and 7 is not. The valid one must not be removed before the bad one is found.
  std::vector<int> list{0, 7};
  std::vector<int> changes;
  z.Zip.OnZipChange = [&](TObject*, int c) { changes.push_back(c); };
  EXPECT_THROW(z.Zip.Remove(list), EListError);
  EXPECT_EQ(z.Zip.Entries()->Count(), 2);
  // The change event with code 3 is raised even though the call throws and deletes nothing, so a
  // handler cannot take it as proof of a removal. The batch opened for the list must be closed
  // again as well.
  EXPECT_EQ(changes, (std::vector<int>{3}));
  EXPECT_FALSE(z.Zip.InBatch());
  EXPECT_THROW(z.Zip.Remove(-1), EListError);
}

TEST(ZipComment, WritesAreExact) {
  TMemZip z(Craft({Stored("a", "1")}, "a long original comment"));
  std::string before = z.Bytes();
  TStrings same;
  same.SetText("a long original comment");
  z.Zip.SetComment(same);  // differs from the stored bytes by its CR LF
  EXPECT_EQ(z.Zip.CommentBytes(), "a long original comment\r\n");
  std::string after = z.Bytes();
  // Now the text equals the stored bytes, so setting it again leaves the stream as it is.
  z.Zip.SetComment(same);
  EXPECT_EQ(z.Bytes(), after);
  TStrings shorter;
  shorter.Add("short");
  // The new comment is shorter, so the stream has to be cut; the size check in ExpectMatchesStream
  // would find a leftover tail.
  z.Zip.SetComment(shorter);
  ExpectMatchesStream(z);
  z.Zip.SetComment(TStrings());
  EXPECT_EQ(z.Bytes().size(), z.Zip.EndRecordPos() + 22u);
  ExpectMatchesStream(z);
  TStrings huge;
  // The comment length is a 16-bit field with a maximum of 65535. The refusal has to come before
  // anything is written, as the check after it shows.
  huge.Add(std::string(70000, 'x'));
  EXPECT_THROW(z.Zip.SetComment(huge), Exception);
  ExpectMatchesStream(z);
}

TEST(ZipComment, OnAScannedArchiveWritesADirectory) {
  std::string full = Craft({Stored("a", "1"), Stored("b", "2")});
  // Cuts the archive at its first central header, which leaves the local records alone, with no
  // directory and no end record.
  TMemZip z(full.substr(0, full.find(std::string("PK\x01\x02", 4))));
  ASSERT_TRUE(z.Zip.EntriesDamaged());
  TStrings c;
  c.Add("hello");
  z.Zip.SetComment(c);
  // The reopened copy must not count as damaged, so setting the comment has to write a full
  // directory and not just an end record.
  ExpectMatchesStream(z);
  EXPECT_EQ(z.Zip.CommentBytes(), "hello\r\n");
}

TEST(ZipComment, OnDataPutBeforeTheArchiveTheOffsetsBecomeTheRealOnes) {
  // The records count their offsets from the end of the data in front; a new end
  // record alone would make every reader look for them in the wrong place.
  const std::string stub(1000, 's');
  // With 1000 bytes in front, the record of "a" has offset 0 in the directory but really starts at
  // byte 1000.
  TMemZip z(Craft({Stored("a", "alpha"), Stored("b", "bravo")}, "", stub));
  TStrings c;
  c.Add("hello");
  z.Zip.SetComment(c);
  const std::string bytes = z.Bytes();
  // Reads a little-endian 32-bit number. The 16-bit lengths below are read with it too and masked
  // to their low half.
  auto u32 = [&](size_t At) {
    return uint32_t(uint8_t(bytes[At])) | uint32_t(uint8_t(bytes[At + 1])) << 8 |
           uint32_t(uint8_t(bytes[At + 2])) << 16 | uint32_t(uint8_t(bytes[At + 3])) << 24;
  };
  const size_t end = bytes.rfind(std::string("PK\x05\x06", 4));
  // Byte 16 of the end record holds the offset of the directory, which must now count from the
  // start of the stream.
  const size_t dir = u32(end + 16);
  ASSERT_LT(dir, bytes.size());
  EXPECT_EQ(bytes.substr(dir, 4), std::string("PK\x01\x02", 4));
  // Walks the directory: 46 fixed bytes, then the name, extra field and comment, whose lengths are
  // at 28, 30 and 32. The end record's different signature stops the loop. Byte 42 holds the
  // offset of the local record, which must point straight at its signature.
  for (size_t at = dir; bytes.compare(at, 4, "PK\x01\x02") == 0;
       at += 46 + (u32(at + 28) & 0xFFFF) + (u32(at + 30) & 0xFFFF) + (u32(at + 32) & 0xFFFF))
    EXPECT_EQ(bytes.substr(u32(at + 42), 4), std::string("PK\x03\x04", 4)) << at;
  ExpectMatchesStream(z);
  EXPECT_EQ(z.Extract(1), "bravo");
}

TEST(ZipLimits, NamesMustFitTheirField) {
  // One archive serves all modes, so an entry left behind by a refused add would also show up in
  // the next round. A length of 70000 does not fit the 16-bit name field, and an empty name is
  // refused just the same.
  TMemZip small(Craft({}));
  for (const TMode& m : Modes) {
    Configure(small.Zip, m);
    EXPECT_THROW(AddText(small.Zip, std::string(70000, 'n'), "x"), EZipError) << m.Name;
    EXPECT_THROW(AddText(small.Zip, "", "x"), EZipError) << m.Name;
    EXPECT_EQ(small.Zip.Entries()->Count(), 0) << m.Name;
  }
}

// A memory stream refuses every write once its budget is spent (the undo's too);
// a file refuses to grow more than the budget, as a full disk does.
TEST(ZipFailures, FailedWritesLeaveDirectoryMatchingTheStream) {
  TempDir dir;
  const std::string bytes = Craft({Stored("a", SampleData(3000)), Stored("b", SampleData(3000, 2)),
                                   Stored("c", SampleData(3000, 3))},
                                  "comment");
  for (const TMode& m : Modes) {
    for (bool onFile : {false, true}) {
      for (int64_t budget : {0, 10, 100, 5000, 60000}) {
        const std::string name = std::string(m.Name) + (onFile ? " file" : " memory") + " budget " +
                                 std::to_string(budget);
        TStream* s;
        TFailingStream* memory = nullptr;
        if (onFile) {
          s = new TFileStream(dir / "full.zip", fmCreate);
        } else {
          s = memory = new TFailingStream;
        }
        s->Write(bytes.data(), int64_t(bytes.size()));
        // Reads through the stream the engine is still using, so the position is put back
        // afterwards.
        auto stored = [&] {
          std::string out(size_t(s->Size()), '\0');
          const int64_t at = s->Position();
          s->Seek(0, soBeginning);
          s->Read(out.data(), int64_t(out.size()));
          s->Seek(at, soBeginning);
          return out;
        };
        TMoxZip zip;
        zip.Open(s);
        Configure(zip, m);
        int changes = 0;
        zip.OnZipChange = [&](TObject*, int) { ++changes; };
        bool failed = false;
        {
          std::optional<TFileSizeLimit> full;
          // The limit counts the whole file: the archive's own size plus the budget. It is held
          // only for this block, so the checks that follow run without it.
          if (onFile) full.emplace(bytes.size() + uint64_t(budget));
          if (memory) memory->Budget = budget;
          try {
            AddText(zip, "n", SampleData(20000, 9));
          } catch (const Exception&) {
            failed = true;
          }
        }
        if (failed && onFile) {
          // A full disk leaves the old archive, every entry whole: also after a
          // fast save, which writes over the old directory in place.
          TMemZip old(stored());
          ASSERT_TRUE(old.Zip.IsZipFile()) << name;
          ASSERT_EQ(old.Zip.Entries()->Count(), 3) << name;
          for (int i = 0; i < 3; ++i) EXPECT_EQ(old.Extract(i), SampleData(3000, i + 1)) << name;
        }
        // Budgets of 0, 10 and 100 bytes cannot take the new entry and have to fail; from 5000
        // upwards either outcome is accepted.
        EXPECT_TRUE(failed || budget >= 5000) << name;
        {
          std::optional<TFileSizeLimit> full;
          if (onFile) full.emplace(bytes.size() + uint64_t(budget));
          try {
            // The second edit starts from whatever the first one left. The memory stream goes on
            // with the rest of its budget, while the file gets the same limit again.
            zip.Remove(1);
          } catch (const Exception&) {
            failed = true;
          }
        }
        if (memory) memory->Budget = -1;
        // Whatever happened, what the component lists is what the stream holds.
        TMemZip again(stored());
        // After a fast save on the memory stream the undo may have been refused as well, so an
        // unreadable stream is let through here; after a failed rebuild the check below insists on
        // a readable one.
        if (again.Zip.IsZipFile()) {
          ASSERT_EQ(again.Zip.Entries()->Count(), zip.Entries()->Count()) << name;
          for (int i = 0; i < zip.Entries()->Count(); ++i)
            EXPECT_EQ(again.Zip.Entries()->Items(i)->FileName(),
                      zip.Entries()->Items(i)->FileName());
        }
        if (m.Save == RebuildAll && failed) {
          // A rebuild fails before its copy-back changes anything.
          EXPECT_TRUE(again.Zip.IsZipFile()) << name;
        }
        // The stream belongs to the test, so the component has to let go of it before it is
        // deleted.
        zip.Close();
        delete s;
      }
    }
  }
}

// Whichever single write of an in-place edit is refused, the edit is undone byte
// for byte. (A rebuild writes the archive stream only in its copy-back, which
// keeps the rebuilt copy instead: see FailedCopyBackKeepsTheRebuiltCopy.)
TEST(ZipFailures, AnyOneRefusedWriteLeavesTheArchiveByteIdentical) {
  const std::string bytes =
      Craft({Stored("a", SampleData(3000)), Stored("b", SampleData(300000, 2)), Stored("c", "3")},
            "note");
  struct {
    const char* Name;
    TZipSaveMethod Save;
    std::function<void(TMoxZip&)> Edit;
  } edits[] = {
      {"fast add", FastSave, [](TMoxZip& z) { AddText(z, "d/n", SampleData(200000, 9)); }},
      {"fast replacement", FastSave, [](TMoxZip& z) { AddText(z, "a", SampleData(90000, 4)); }},
      {"batch, cancelled on failure", FastSave,
       [](TMoxZip& z) {
         // The batch must be cancelled to bring back the old bytes, and the exception passed on,
         // or the loop below would take the run for a success and stop.
         z.BeginUpdate();
         try {
           AddText(z, "n1", "1");
           AddText(z, "b", "replaced");
           z.EndUpdate();
         } catch (...) {
           z.CancelUpdate();
           throw;
         }
       }},
      {"removal", FastSave, [](TMoxZip& z) { z.Remove(0); }},
      {"comment", FastSave,
       [](TMoxZip& z) {
         TStrings c;
         c.Add("another comment");
         z.SetComment(c);
       }},
  };
  for (const auto& e : edits) {
    int writes = 0;
    // Refuses write 1, then 2 and so on, with a fresh archive each time. An edit that needs five
    // writes fails in runs 1 to 5 and succeeds in run 6, which ends the loop.
    for (int failAt = 1;; ++failAt) {
      auto* s = new TFailingStream;
      s->Write(bytes.data(), int64_t(bytes.size()));
      // Filling the stream was a write too; without the reset it would shift the count.
      s->Writes = 0;
      s->FailAt = failAt;
      TMoxZip zip;
      zip.Open(s);
      zip.SetSaveMethod(e.Save);
      bool failed = false;
      try {
        e.Edit(zip);
      } catch (const Exception&) {
        failed = true;
      }
      if (failed) {
        // Compared inside EXPECT_TRUE so that a mismatch does not print hundreds of kilobytes.
        EXPECT_TRUE(s->DataString() == bytes) << e.Name << ", write " << failAt;
        EXPECT_EQ(zip.Entries()->Count(), 3) << e.Name << ", write " << failAt;
      }
      writes = s->Writes;
      zip.Close();
      delete s;
      if (!failed) break;  // past the edit's last write
    }
    // An edit that wrote nothing would succeed in its first run and prove nothing.
    EXPECT_GE(writes, 1) << e.Name;
  }
}

TEST(ZipFailures, NoTemporaryFileKeepsTheArchive) {
  TempDir dir;
  TMemZip z(Craft({Stored("a", "1"), Stored("b", "2")}));
  z.Zip.SetSaveMethod(RebuildAll);
  z.Zip.SetUseTempFiles(true);
  std::string before = z.Bytes();
  {
    // Points temporary files to a folder that does not exist. Both edits need such a file before
    // they touch the archive, so its bytes must stay the same.
    TmpDirOverride Missing(dir / "missing");
    EXPECT_ANY_THROW(z.Zip.Remove(0));
    EXPECT_ANY_THROW(AddText(z.Zip, "c", "3"));
  }
  EXPECT_EQ(z.Bytes(), before);
  EXPECT_EQ(z.Zip.Entries()->Count(), 2);
}

TEST(ZipAdd, BatchWritesOneDirectoryAtTheEnd) {
  TMemZip z(Craft({Stored("a", "1")}, "c"));
  std::vector<int> changes;
  z.Zip.OnZipChange = [&](TObject*, int c) { changes.push_back(c); };
  z.Zip.BeginUpdate();
  AddText(z.Zip, "dir/b", "2");
  AddText(z.Zip, "dir/c", SampleData(70000));
  // The final order is dir/, dir/b, dir/c, a, d: the folder gets one entry although two files name
  // it, and the replaced "a" moves from the front to index 3.
  AddText(z.Zip, "a", "replaced");  // a removal in the middle of the batch
  AddText(z.Zip, "d", "4");
  EXPECT_TRUE(changes.empty());
  z.Zip.EndUpdate();
  // One event for the whole batch, with code 2 even though it includes a removal.
  EXPECT_EQ(changes, (std::vector<int>{2}));
  ASSERT_EQ(z.Zip.Entries()->Count(), 5);
  ExpectMatchesStream(z);
  EXPECT_EQ(z.Extract(3), "replaced");
}

TEST(ZipAdd, CompressProgressPerFullOutputBuffer) {
  TMemZip z(Craft({}));
  std::vector<std::pair<int, int>> events;
  z.Zip.OnCompressFile = [&](TObject*, int c, int t) { events.push_back({c, t}); };
  AddText(z.Zip, "empty", "");
  AddText(z.Zip, "small", SampleData(1000));
  // Progress is raised when the output buffer fills up, which neither of these small entries
  // manages.
  EXPECT_TRUE(events.empty());
  std::string noise = SampleData(1 << 20, 5);
  AddText(z.Zip, "big", noise);
  ASSERT_GE(events.size(), 2u);
  for (size_t i = 0; i < events.size(); ++i) {
    // The total is the unpacked size, and the first number must not go backwards between events.
    EXPECT_EQ(events[i].second, 1 << 20);
    if (i) {
      EXPECT_GE(events[i].first, events[i - 1].first);
    }
  }
  EXPECT_EQ(z.Extract(2), noise);
}

TEST(ZipFailures, RebuildRefusesDataPastTheEnd) {
  std::string bytes = Craft({Stored("a", "1"), Stored("b", std::string(100, 'b'))});
  // The last central header is that of "b"; its packed size is the little-endian field at byte 20.
  size_t dir = bytes.rfind(std::string("PK\x01\x02", 4));
  uint32_t big = 0x00100000;  // "b" claims a megabyte the stream does not hold
  for (int i = 0; i < 4; ++i) bytes[dir + 20 + size_t(i)] = char(big >> (8 * i));
  for (bool temp : {false, true}) {
    TMemZip z(bytes);
    z.Zip.SetSaveMethod(RebuildAll);
    z.Zip.SetUseTempFiles(temp);
    try {
      // Removing "a" makes the rebuild copy "b", whose claimed size reaches beyond the stream. The
      // error must come before the archive is changed.
      z.Zip.Remove(0);
      ADD_FAILURE() << "rebuilt";
    } catch (const Exception& e) {
      EXPECT_NE(std::string(e.what()).find("runs past the end"), std::string::npos) << e.what();
    }
    EXPECT_EQ(z.Bytes(), bytes);
    EXPECT_EQ(z.Zip.Entries()->Count(), 2);
  }
}

TEST(ZipFailures, FailedCopyBackKeepsTheRebuiltCopy) {
  std::string bytes = Craft({Stored("a", SampleData(5000)), Stored("b", "2")});
  auto* s = new TFailingStream;
  s->Write(bytes.data(), int64_t(bytes.size()));
  TMoxZip zip;
  zip.Open(s);
  zip.SetSaveMethod(RebuildAll);
  zip.SetUseTempFiles(true);
  // Set after opening. The rebuild goes to a temporary file and does not use up this budget; the
  // copy-back of more than 5000 bytes does, and fails.
  s->Budget = 100;
  try {
    zip.Remove(1);
    ADD_FAILURE() << "no error";
  } catch (const Exception& e) {
    std::string m = e.what();
    size_t p = m.find("a copy is kept in \"");
    ASSERT_NE(p, std::string::npos) << m;
    // The searched text is 19 characters long, so the path starts at p + 19. Subtracting 20 also
    // drops the closing quote, which has to be the last character of the message.
    std::string kept = m.substr(p + 19, m.size() - p - 20);
    TMemZip copy(ReadFileBytes(kept));
    EXPECT_TRUE(copy.Zip.IsZipFile());
    EXPECT_EQ(copy.Zip.Entries()->Count(), 1);
    // The engine leaves the kept copy on disk for the user, so the test removes it.
    DeleteFile(kept);
  }
  zip.Close();
  delete s;
}

TEST(ZipFailures, ReplacementThatFailsHalfwayStillNotifies) {
  std::string bytes = Craft({Stored("a", SampleData(3000)), Stored("b", SampleData(3000, 2))});
  bool sawHalfway = false;
  // Steps through the budgets 0, 97, 194 and so on to hit the point where the old "a" is already
  // gone and the new one cannot be written.
  for (int64_t budget = 0; budget < 8000; budget += 97) {
    auto* s = new TFailingStream;
    s->Write(bytes.data(), int64_t(bytes.size()));
    TMoxZip zip;
    zip.Open(s);
    std::vector<int> changes;
    zip.OnZipChange = [&](TObject*, int c) { changes.push_back(c); };
    s->Budget = budget;
    try {
      AddText(zip, "a", SampleData(5000, 3));
    } catch (const Exception&) {
      bool oldGone = zip.Entries()->IndexOf("a") < 0;
      if (oldGone) {
        sawHalfway = true;
        // Listeners must hear of the lost entry even though the call throws: exactly one event,
        // with the code of an addition.
        EXPECT_EQ(changes, (std::vector<int>{2})) << "budget " << budget;
      }
    }
    // The handler refers to changes, which is destroyed before zip, so it is taken off before
    // closing.
    zip.OnZipChange = nullptr;
    zip.Close();
    delete s;
  }
  // Without this the test would pass even if no budget had ever reached the halfway state.
  EXPECT_TRUE(sawHalfway);
}
