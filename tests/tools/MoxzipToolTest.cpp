// The moxzip command: its sub-commands, the script listing, exit statuses, and
// extraction that stays inside the chosen folder whatever the stored names say.
#include <gtest/gtest.h>

#include "TempDir.h"
#include "platform/rtl/SysUtils.h"
#include "zip/ZipTestUtil.h"

namespace {

// Args reaches the shell as it stands, so callers pass paths through Quote and put patterns and
// notes in single quotes. The result is the exit status, which the tests compare with 0, 1 or 2.
int Moxzip(const std::string& Args, std::string* Output = nullptr) {
  return Shell(std::string(MOXZIP_EXE) + " " + Args, Output);
}

}  // namespace

TEST(Moxzip, AddListCommentRemoveExtract) {
  TempDir dir;
  ForceDirectories(dir / "src/sub/empty");
  WriteFileBytes(dir / "src/a.txt", "alpha\n");
  WriteFileBytes(dir / "src/sub/b.bin", SampleData(100000));
  std::string zip = Quote(dir / "t.zip");
  std::string out;
  // Running inside the folder makes the source argument the relative "src", and the names looked
  // for below start with that prefix.
  ASSERT_EQ(Shell("cd " + Quote(dir.Path()) + " && " + MOXZIP_EXE + " add t.zip -q src", &out), 0)
      << out;
  ASSERT_EQ(Moxzip("list " + zip + " --tsv", &out), 0);
  EXPECT_NE(out.find("src/a.txt\t6\t"), std::string::npos) << out;
  EXPECT_NE(out.find("src/sub/empty/\t0\t0\t0\t00000000\t"), std::string::npos) << out;
  // Column order: name, size, packed, method, CRC, attributes, encrypted, time, comment.
  std::string line = out.substr(out.find("src/a.txt"));
  line = line.substr(0, line.find('\n'));
  std::vector<std::string> cols;
  // Splits at TABs and keeps empty columns, so a line ending in a TAB still yields its empty last
  // column. The final piece has no TAB after it, and the break must come before the loop's step,
  // where npos + 1 would wrap to 0 and start the line again.
  for (size_t p = 0, q; (q = line.find('\t', p)) != std::string::npos || p <= line.size();
       p = q + 1) {
    cols.push_back(line.substr(p, q == std::string::npos ? std::string::npos : q - p));
    if (q == std::string::npos) break;
  }
  ASSERT_EQ(cols.size(), 9u) << line;
  EXPECT_EQ(cols[3], "8");
  EXPECT_EQ(cols[4], IntToHex(StringCrc32("alpha\n"), 8));
  EXPECT_EQ(cols[6], "0");
  // 19 characters fit yyyy-mm-ddThh:mm:ss, which has its T at index 10.
  EXPECT_EQ(cols[7].size(), 19u);
  EXPECT_EQ(cols[7][10], 'T');

  ASSERT_EQ(Moxzip("comment " + zip + " 'a note'"), 0);
  ASSERT_EQ(Moxzip("comment " + zip, &out), 0);
  EXPECT_EQ(out, "a note\r\n");
  ASSERT_EQ(Moxzip("list --verbose " + zip + " --verbose", &out), 0);
  EXPECT_NE(out.find("a note"), std::string::npos);
  ASSERT_EQ(Moxzip("remove " + zip + " src/a.txt"), 0);
  ASSERT_EQ(Moxzip("test -q " + zip, &out), 0) << out;
  if (HavePeer("unzip")) {
    EXPECT_EQ(Shell("unzip -tq " + zip, &out), 0) << out;
  }
  // Without --paths the stored folders are dropped, so src/sub/b.bin lands directly in flat. With
  // --paths, below, they are built again under the target.
  ASSERT_EQ(Moxzip("extract " + zip + " -q -d " + Quote(dir / "flat")), 0);
  EXPECT_EQ(ReadFileBytes(dir / "flat/b.bin"), SampleData(100000));
  ASSERT_EQ(Moxzip("extract " + zip + " -q --paths -d " + Quote(dir / "tree") + " 'src/sub/*'"), 0);
  EXPECT_TRUE(DirectoryExists(dir / "tree/src/sub/empty"));
  EXPECT_FALSE(FileExists(dir / "tree/src/a.txt"));
}

TEST(Moxzip, HostileNamesStayInsideTheFolder) {
  TempDir dir;
  std::vector<TCraftEntry> entries;
  for (const char* n : {"../evil1", "/abs/evil2", "a/../../evil3", "C:\\evil4", "..\\..\\evil5",
                        "./ok/../../evil6", "..", "/"})
    entries.push_back(Stored(n, "x"));
  // The explicit length of 16 keeps the bytes after the NUL: 4 for "nul\0" and 12 for
  // "/../../evil7". Built from the bare literal, the string would end at "nul".
  entries.push_back(Stored(std::string("nul\0/../../evil7", 16), "x"));
  WriteFileBytes(dir / "bad.zip", Craft(entries));
  ForceDirectories(dir / "deep/target");
  for (const char* mode : {"--paths", ""}) {
    std::string out;
    // The exit status is left unchecked, as the test is about where files land, not whether such
    // names count as failures.
    Moxzip("extract " + Quote(dir / "bad.zip") + " -q -o " + mode + " -d " +
               Quote(dir / "deep/target"),
           &out);
    // Only files below deep/target exist: nothing reached deep/ or the root.
    for (const auto& r : FindFiles(dir / "deep", "*", faAnyFile)) EXPECT_EQ(r.Name, "target");
    for (const auto& r : FindFiles(dir.Path(), "*", faAnyFile | faDirectory))
      EXPECT_TRUE(r.Name == "deep" || r.Name == "bad.zip") << r.Name;
  }
  // The leading "../" and "/" are dropped and the rest of the name is kept. These two files also
  // prove that the extraction ran, since the loops above would pass on an empty target.
  EXPECT_TRUE(FileExists(dir / "deep/target/evil1"));
  EXPECT_TRUE(FileExists(dir / "deep/target/abs/evil2"));
}

TEST(Moxzip, FailuresHaveMessagesAndStatuses) {
  TempDir dir;
  // Flipping one bit of the recorded CRC leaves the data readable but makes the check fail. The
  // good entry goes first in the archive, so extraction has written it by the time it meets this
  // one.
  auto bad = Stored("a.txt", "x");
  bad.Crc ^= 1;
  WriteFileBytes(dir / "crc.zip", Craft({Stored("ok", "fine"), bad}));
  WriteFileBytes(dir / "junk.zip", "not an archive at all");
  struct {
    std::string Args;
    int Status;
    const char* Message;
  } cases[] = {
      {"test " + Quote(dir / "crc.zip"), 1, "CRC error in a.txt"},
      {"list " + Quote(dir / "junk.zip"), 1, "is not a ZIP archive"},
      {"list " + Quote(dir / "missing.zip"), 1, "not found!"},
      {"extract " + Quote(dir / "crc.zip") + " -q -d " + Quote(dir / "x"), 1, "CRC error"},
      {"remove " + Quote(dir / "crc.zip") + " nothing", 1, "No entry matches"},
      {"frobnicate " + Quote(dir / "crc.zip"), 2, "usage"},
      {"add " + Quote(dir / "new.zip") + " " + Quote(dir / "missing"), 1, "not found"},
  };
  for (const auto& c : cases) {
    std::string out;
    EXPECT_EQ(Moxzip(c.Args, &out), c.Status) << c.Args;
    EXPECT_NE(out.find(c.Message), std::string::npos) << c.Args << "\n" << out;
  }
  EXPECT_FALSE(FileExists(dir / "x/a.txt"));
  EXPECT_EQ(ReadFileBytes(dir / "x/ok"), "fine");
}

TEST(Moxzip, AddOnEveryThreadCountWritesTheSameArchive) {
  TempDir dir;
  ForceDirectories(dir / "src/sub/empty");
  // Sizes run from 0 bytes (f0) to 117,000 (f39), so an empty file is covered and the jobs differ
  // in length.
  for (int i = 0; i < 40; ++i)
    WriteFileBytes(dir / ("src/sub/f" + std::to_string(i)), SampleData(size_t(i * 3000), i));
  WriteFileBytes(dir / "src/big.bin", RandomBytes(1500000, 3));
  // Opening a FIFO for reading blocks until a writer appears, so add would hang here if it did not
  // skip the pipe.
  ASSERT_EQ(Shell("mkfifo " + Quote(dir / "src/pipe")), 0);
  std::string one, four;
  const std::string cd = "cd " + Quote(dir.Path()) + " && " + MOXZIP_EXE + " add ";
  ASSERT_EQ(Shell(cd + "one.zip --threads 1 src", &one), 0) << one;
  ASSERT_EQ(Shell(cd + "four.zip --threads 4 src", &four), 0) << four;
  EXPECT_TRUE(ReadFileBytes(dir / "one.zip") == ReadFileBytes(dir / "four.zip"));
  // What it tells: the pipe it leaves out first, then every file, no folder.
  EXPECT_EQ(four, one);
  // rfind with position 0 matches at the very start or not at all, which makes this a "starts
  // with" test.
  EXPECT_EQ(four.rfind("  skipped (not a regular file): src/pipe\n  adding: src/big.bin\n", 0), 0u)
      << four;
  EXPECT_NE(four.find("  adding: src/sub/f39\n"), std::string::npos);
  EXPECT_EQ(four.find("adding: src/sub\n"), std::string::npos);
  std::string out;
  EXPECT_EQ(Moxzip("add " + Quote(dir / "x.zip") + " --threads many src", &out), 2);
  EXPECT_NE(out.find("--threads needs a number"), std::string::npos) << out;
}
