// Display paths, the tree and file listings built from the engine's entries, and
// taking listing lines apart again.
#include <gtest/gtest.h>

#include "TempDir.h"
#include "ViewTestUtil.h"
#include "platform/rtl/SysUtils.h"

namespace {

// Stored goes into DisplayPath; the other three are the expected result and its two halves. In
// every row Folder and File joined give Display again, so the split loses no character.
struct TPathCase {
  const char* Stored;
  const char* Display;
  const char* Folder;
  const char* File;
};

// One leading drive with its slash is dropped, and only once: "x:/y:/z.txt" keeps "y:\". Two
// slashes in a row shrink to one in a single pass, so three become two backslashes and not one.
// "c:name.txt" has no slash after the colon, so the drive stays and the folder part ends at the
// colon.
const TPathCase PathCases[] = {
    {"docs/readme.txt", "docs\\readme.txt", "docs\\", "readme.txt"},
    {"C:/data/a.txt", "data\\a.txt", "data\\", "a.txt"},
    {"dir/sub/", "dir\\sub\\", "dir\\sub\\", ""},
    {"top.txt", "top.txt", "", "top.txt"},
    {"a//b.txt", "a\\b.txt", "a\\", "b.txt"},
    {"a///b.txt", "a\\\\b.txt", "a\\\\", "b.txt"},
    {"//srv/share/f.txt", "\\srv\\share\\f.txt", "\\srv\\share\\", "f.txt"},
    {"x:/y:/z.txt", "y:\\z.txt", "y:\\", "z.txt"},
    {"c:name.txt", "c:name.txt", "c:", "name.txt"},
    {"", "", "", ""},
};

class DisplayPathTest : public testing::TestWithParam<TPathCase> {};

}  // namespace

TEST_P(DisplayPathTest, SplitsIntoFolderAndFile) {
  const TPathCase& c = GetParam();
  std::string path = DisplayPath(c.Stored);
  EXPECT_EQ(path, c.Display);
  EXPECT_EQ(DisplayFolderPart(path), c.Folder);
  EXPECT_EQ(DisplayFilePart(path), c.File);
}

// GoogleTest allows only letters, digits and underscores in these names, so the row number is used
// instead of the path. Moving a row renames its test.
INSTANTIATE_TEST_SUITE_P(Names, DisplayPathTest, testing::ValuesIn(PathCases),
                         [](const auto& I) { return "Case" + std::to_string(I.index); });

// The figure is the share saved, (Size - Packed) * 100 / Size: 1200 and 300 give 900 * 100 / 1200
// = 75. Size 0 gives a bare "0" without the padding. The last row, -3999999999 * 100, doesn't fit
// in 32 bits.
TEST(RatioText, RoundsToAWholeNumberAtLeastTwoWide) {
  struct {
    uint32_t Size, Packed;
    const char* Text;
  } cases[] = {
      {0, 0, "0"},
      {0, 7, "0"},
      {1200, 300, "75"},
      {100, 95, " 5"},
      {100, 105, "-5"},
      {100, 100, " 0"},
      {3, 0, "100"},
      {8, 3, "63"},  // 62.5 rounds up
      {4000000000u, 1, "100"},
      {1, 4000000000u, "-399999999900"},
  };
  for (auto& c : cases) EXPECT_EQ(RatioText(c.Size, c.Packed), c.Text) << c.Size << "/" << c.Packed;
}

TEST(Listings, TreeListingHoldsDisplayPathsWithEntryIndexes) {
  TTestArchive a;
  a.Add("docs/readme.txt");
  a.Add("dir/sub/");
  a.Add("C:/data/a.txt");
  TStringList l = a.TreeListing();
  ASSERT_EQ(l.Count(), 3);
  EXPECT_EQ(l[0], "docs\\readme.txt");
  EXPECT_EQ(l[1], "dir\\sub\\");
  EXPECT_EQ(l[2], "data\\a.txt");  // the engine stores it without the drive
  // The data of a line is the index of its entry; no entry is left out here, so it equals the line
  // number.
  for (int i = 0; i < l.Count(); ++i) EXPECT_EQ(l.Data(i), i);
}

// A line is the folder, "=", then ten fields parted by TABs, which makes eleven. The folder
// appears twice, before the "=" and again as the field after the file name.
TEST(Listings, FileListingLineHasElevenFieldsFromTheEntry) {
  TTestArchive a;
  std::string data(1200, 'x');
  // A Unix mode puts the top bit into the external attributes.
  TMoxZipEntriesEntry* e = a.Add("docs/readme.txt", data, 0100644);
  a.Add("empty.txt", "");
  TStringList l = a.FileListing();
  ASSERT_EQ(l.Count(), 2);
  EXPECT_EQ(l.Objects(0), nullptr);

  std::string line = l[0];
  ASSERT_EQ(line.substr(0, 6), "docs\\=");
  std::string rest = line.substr(6);
  std::vector<std::string> f;
  // Nine TABs must give ten fields: two TABs side by side yield an empty field, and the text after
  // the last TAB is stored before the loop ends.
  for (size_t s = 0;;) {
    size_t t = rest.find('\t', s);
    f.push_back(rest.substr(s, t == std::string::npos ? std::string::npos : t - s));
    if (t == std::string::npos) break;
    s = t + 1;
  }
  ASSERT_EQ(f.size(), 10u);
  EXPECT_EQ(f[0], "readme.txt");
  EXPECT_EQ(f[1], "docs\\");
  EXPECT_EQ(f[2], DateTimeToStr(EncodeDateTime(2024, 5, 6, 7, 8, 10, 0)));
  EXPECT_EQ(f[3], "1200");
  EXPECT_EQ(f[4], std::to_string(e->PackedSize()));
  EXPECT_EQ(f[5], RatioText(1200, e->PackedSize()));
  EXPECT_EQ(f[6], "");
  EXPECT_EQ(f[7], IntToHex(e->CrcValue(), 8));
  // Upper-casing must change nothing, which pins the hex digits A to F to capitals.
  EXPECT_EQ(f[7], UpperCase(f[7]));
  EXPECT_EQ(f[8], "");
  // The mode 0100644 is 0x81A4 and sits in the upper 16 bits, so bit 31 is set and the number
  // shows as negative when written as a signed 32-bit value.
  EXPECT_LT(std::stoll(f[9]), 0);
  EXPECT_EQ(f[9], std::to_string(static_cast<int32_t>(e->ExternalAttributes())));

  // A file in the root has an empty folder, so its line starts with the "=" itself.
  EXPECT_EQ(l[1].substr(0, 11), "=empty.txt\t");
  // Size, packed size and ratio of an empty file stand side by side as three zeros.
  EXPECT_NE(l[1].find("\t0\t0\t0\t"), std::string::npos) << l[1];
}

TEST(Listings, MidnightLeavesOutTheTime) {
  TTestArchive a;
  a.Add("m.txt", "x", -1, EncodeDate(2023, 1, 2));
  TFileListingFields f = SplitFileListingLine(a.FileListing()[0]);
  // Fields starts after the file name: 0 is the path, 1 the date, 2 the size, 5 the comment and 7
  // the encryption mark. The attributes are held apart.
  EXPECT_EQ(f.Fields[1], DateToStr(EncodeDate(2023, 1, 2)));
}

TEST(Listings, ClosedArchiveGivesEmptyListings) {
  TMoxZip zip;
  TStringList tree, files;
  // Both lists start with a line, so the test fails if a builder returns early on a closed archive
  // without clearing its output.
  tree.Add("stale");
  files.Add("stale");
  BuildTreeListing(zip, tree);
  BuildFileListing(zip, files);
  EXPECT_EQ(tree.Count(), 0);
  EXPECT_EQ(files.Count(), 0);
}

TEST(Listings, CommentAndEncryptionFromAnArchiveWrittenByZip) {
  if (std::system("command -v zip >/dev/null 2>&1") != 0) GTEST_SKIP() << "no zip tool";
  TempDir dir;
  // Changing into the directory first makes zip store the bare name "a.txt". The -c option reads
  // the entry comment from standard input, hence the pipe.
  std::string cmd = "cd '" + dir.Path() + "' && printf 'hello hello hello' > a.txt && " +
                    "printf 'note one\\n' | zip -q -c -P secret enc.zip a.txt";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  TMoxZip zip;
  zip.Open(dir / "enc.zip");
  ASSERT_TRUE(zip.IsZipFile());
  TStringList l;
  BuildFileListing(zip, l);
  ASSERT_EQ(l.Count(), 1);
  TFileListingFields f = SplitFileListingLine(l[0]);
  ASSERT_EQ(f.Fields.size(), 8u);
  // The line end sent through the pipe is not part of the comment. No password is given to the
  // engine, as the listing needs none.
  EXPECT_EQ(f.Fields[5], "note one");
  EXPECT_EQ(f.Fields[7], "Encrypted");
  zip.Close();
}

namespace {

// Name becomes part of the test name, so it must be unique and hold only letters, digits or
// underscores. Size and Comment are compared only when the line splits into eight fields.
struct TSplitCase {
  const char* Name;
  std::string Line;
  std::string Folder, File, Path, Size, Comment, Attributes;
};

// In "EqualsInFolder" a cut at the first "=" would give the folder "a"; the path field "a=b\"
// shows that the folder runs on to the second one. The sizes 77 to 80 differ so that a field
// shifted by a stray TAB is noticed.
std::vector<TSplitCase> SplitCases() {
  return {
      {"Plain", ListingLine("docs\\a.txt", 1200, 300), "docs\\", "a.txt", "docs\\", "1200", "",
       "32"},
      // The folder is found by the path field that repeats it, not by the first "=".
      {"EqualsInFolder", ListingLine("a=b\\c.txt"), "a=b\\", "c.txt", "a=b\\", "10", "", "32"},
      {"EqualsStartingASegment", ListingLine("x\\=y\\f=g.txt"), "x\\=y\\", "f=g.txt", "x\\=y\\",
       "10", "", "32"},
      {"TabInFileName", ListingLine("d\\tab\there.txt", 77), "d\\", "tab\there.txt", "d\\", "77",
       "", "32"},
      {"TabsInRootFileName", ListingLine("a\t\tb.txt", 78), "", "a\t\tb.txt", "", "78", "", "32"},
      {"TabInFolder", ListingLine("t\tf\\x.txt", 79), "t\tf\\", "x.txt", "t\tf\\", "79", "", "32"},
      {"TabInComment", ListingLine("c.txt", 80, 5, "0000ABCD", "-5", "one\ttwo"), "", "c.txt", "",
       "80", "one\ttwo", "-5"},
      // A line in another shape is split at its first "=" and each TAB.
      {"ShortLine", "f\\=n.txt\tf\\\t9", "f\\", "n.txt", "f\\", "", "", "9"},
  };
}

class SplitLineTest : public testing::TestWithParam<TSplitCase> {};

}  // namespace

TEST_P(SplitLineTest, KeepsEveryFieldInItsPlace) {
  const TSplitCase& c = GetParam();
  TFileListingFields f = SplitFileListingLine(c.Line);
  EXPECT_TRUE(f.HasTab);
  EXPECT_EQ(f.Name, c.Folder);
  EXPECT_EQ(f.FileName, c.File);
  ASSERT_GE(f.Fields.size(), 1u);
  EXPECT_EQ(f.Fields[0], c.Path);
  // "ShortLine" has too few fields for a size or comment, so only its path and attributes are
  // checked.
  if (f.Fields.size() == 8) {
    EXPECT_EQ(f.Fields[2], c.Size);
    EXPECT_EQ(f.Fields[5], c.Comment);
  }
  EXPECT_EQ(f.Attributes, c.Attributes);
}

INSTANTIATE_TEST_SUITE_P(Lines, SplitLineTest, testing::ValuesIn(SplitCases()),
                         [](const auto& I) { return std::string(I.param.Name); });

// The "=" still parts folder and file when there is no TAB; without an "=" the whole text is the
// file name.
TEST(SplitLine, LineWithoutTabHasNoFields) {
  TFileListingFields f = SplitFileListingLine("docs\\=readme.txt");
  EXPECT_FALSE(f.HasTab);
  EXPECT_EQ(f.Name, "docs\\");
  EXPECT_EQ(f.FileName, "readme.txt");
  f = SplitFileListingLine("no equals sign");
  EXPECT_EQ(f.Name, "");
  EXPECT_EQ(f.FileName, "no equals sign");
}

// The contents are 5 and 6 bytes long, so a TAB or "=" in a name that was taken for a separator
// would show up as a wrong size.
TEST(SplitLine, EngineNamesWithEqualsAndTabsRoundTrip) {
  TTestArchive a;
  a.Add("a=b/c.txt", "12345");
  a.Add("d/tab\tname.txt", "123456");
  TStringList l = a.FileListing();
  TFileListingFields f0 = SplitFileListingLine(l[0]);
  EXPECT_EQ(f0.Name, "a=b\\");
  EXPECT_EQ(f0.FileName, "c.txt");
  EXPECT_EQ(f0.Fields[2], "5");
  TFileListingFields f1 = SplitFileListingLine(l[1]);
  EXPECT_EQ(f1.FileName, "tab\tname.txt");
  EXPECT_EQ(f1.Fields[2], "6");
}
