// Extraction: the overwrite decision, the decoders, the checks that turn bad data
// into errors, and the rule that a failed extraction never destroys a file.
#include <bzlib.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <functional>

#include "TempDir.h"
#include "ZipTestUtil.h"

namespace {

// Builds archives as byte strings from crafted entries, opens them through TMemZip and checks what
// extraction returns, throws, reports or leaves on disk. The helpers supply real deflate and bzip2
// payloads; a test then alters fields of an entry before Craft, or patches bytes of the finished
// archive. Tests that write files do so in their own TempDir, so no state passes between them. The
// later tests extract lists of entries below a folder, where failures are collected per entry and
// FailedNames turns them into a list that can be compared.
std::string RawDeflate(const std::string& Data, int Level = 6) {
  z_stream zs{};
  // Negative window bits give raw deflate without the zlib header and checksum, which is the form
  // method 8 stores.
  deflateInit2(&zs, Level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  // The bound depends on the stream's settings, so it is asked for after the init; with that much
  // room the single Z_FINISH call completes.
  std::string out(deflateBound(&zs, uLong(Data.size())), '\0');
  zs.next_in = (Bytef*)Data.data();
  zs.avail_in = uInt(Data.size());
  zs.next_out = (Bytef*)out.data();
  zs.avail_out = uInt(out.size());
  deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  deflateEnd(&zs);
  return out;
}

std::string Bzip2(const std::string& Data) {
  // Data that does not compress grows a little, so 1% plus 1000 bytes are added: 300000 bytes of
  // input get a buffer of 304000. The call takes len as the capacity and returns the compressed
  // length in it.
  std::string out(Data.size() + Data.size() / 100 + 1000, '\0');
  unsigned len = unsigned(out.size());
  BZ2_bzBuffToBuffCompress(out.data(), &len, const_cast<char*>(Data.data()), unsigned(Data.size()),
                           9, 0, 0);
  out.resize(len);
  return out;
}

// Starting from Stored keeps the CRC and size of the plain data, which is what extraction checks
// after decoding; the payload and method are then swapped.
TCraftEntry Deflated(const std::string& Name, const std::string& Data, uint16_t Flag = 0) {
  TCraftEntry e = Stored(Name, Data);
  e.Data = RawDeflate(Data);
  e.Method = 8;
  e.Flag = Flag;
  return e;
}

}  // namespace

TEST(ZipExtract, MethodsDecodeTheirData) {
  std::string text = SampleData(300000);
  TCraftEntry bz = Stored("b.bin", text);
  bz.Data = Bzip2(text);
  bz.Method = 12;
  TMemZip z(Craft({Stored("s.bin", text), Deflated("d.bin", text, 4), bz, Stored("e", "")}));
  ASSERT_TRUE(z.Zip.IsZipFile());
  // The level is read from the flag, not from the data: Flag 4 sets bit 2, which marks fast
  // deflate, although RawDeflate packed the text at level 6.
  EXPECT_EQ(z.Zip.Entries()->Items(1)->PackLevel(), ctFast);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(z.Extract(i), text) << i;
  EXPECT_EQ(z.Extract(3), "");
}

TEST(ZipExtract, DecompressProgressCountsTowardsTheSize) {
  std::string text = SampleData(1 << 20);
  TMemZip z(Craft({Deflated("d.bin", text)}));
  std::vector<std::pair<int, int>> events;
  z.Zip.OnDecompressFile = [&](TObject*, int c, int t) { events.push_back({c, t}); };
  z.Extract(0);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.front().first, 0);
  // The total is the unpacked size, 1048576 here, and not the packed one; no event may report more
  // than that.
  for (auto [c, t] : events) {
    EXPECT_EQ(t, 1 << 20);
    EXPECT_LE(c, t);
  }
}

// Each broken entry raises an error naming it instead of producing a file.
TEST(ZipExtract, BadEntriesRaiseClearErrors) {
  // The "declares 2 GB" case claims 2147483647 bytes while its data decodes to these 5000, so the
  // error has to come from the data ending early.
  std::string text = SampleData(5000);
  // Starts from a sound entry and applies one change to it, so that a case fails for the reason it
  // names.
  auto stored = [](auto Change) {
    TCraftEntry e = Stored("a.txt", "x");
    Change(e);
    return e;
  };
  auto deflated = [&](auto Change) {
    TCraftEntry e = Deflated("a.txt", text);
    Change(e);
    return e;
  };
  struct {
    const char* Why;
    TCraftEntry Entry;
    // Null where the text depends on the decoder; then the message just has to contain the entry's
    // name.
    const char* Message;
  } cases[] = {
      {"encrypted", stored([](auto& e) { e.Flag = 1; }), "Cannot process this file: a.txt "},
      {"unknown method", stored([](auto& e) { e.Method = 14; }),
       "Cannot process this file: a.txt "},
      {"crc differs", stored([](auto& e) { e.Crc ^= 1; }), "CRC error in a.txt"},
      {"deflate crc differs", deflated([](auto& e) { e.Crc ^= 1; }), "CRC error in a.txt"},
      {"declares 2 GB", deflated([](auto& e) { e.Size = 0x7FFFFFFF; }),
       "Cannot process this file: a.txt (data is shorter than its declared size)"},
      {"stored shorter than its size", stored([](auto& e) { e.Size = 100; }),
       "Cannot process this file: a.txt (stored data is shorter than its size)"},
      {"corrupt deflate", stored([](auto& e) {
         e.Method = 8;
         // The low three bits of 0xff mark a final block of the reserved type 3, so the decoder
         // refuses the stream at its first block.
         e.Data = "\xff\xff\xff";
         e.Size = 5;
       }),
       nullptr},
      {"corrupt bzip2", stored([](auto& e) {
         e.Method = 12;
         // "BZh9" is a valid stream header, so the decoder starts and fails at the bytes after it,
         // where a block should begin.
         e.Data = "BZh9garbage";
         e.Size = 5;
       }),
       nullptr},
  };
  for (auto& c : cases) {
    TMemZip z(Craft({c.Entry}));
    // A damaged entry must not stop the archive from opening; otherwise Extract would not be the
    // source of the error.
    ASSERT_TRUE(z.Zip.IsZipFile()) << c.Why;
    try {
      z.Extract(0);
      // ADD_FAILURE records the failure and goes on, so the remaining cases still run.
      ADD_FAILURE() << c.Why << ": no error";
    } catch (const Exception& e) {
      std::string m = e.what();
      if (c.Message)
        EXPECT_EQ(m, c.Message) << c.Why;
      else
        EXPECT_NE(m.find("a.txt"), std::string::npos) << c.Why << ": " << m;
    }
  }
}

TEST(ZipExtract, TruncatedDataIsAnError) {
  std::string bytes = Craft({Stored("a.txt", std::string(1000, 'a'))});
  size_t dir = bytes.find(std::string("PK\x01\x02", 4));
  // Claim more compressed bytes than the stream holds.
  uint32_t big = 0x00100000;
  // Offset 20 of a directory record is the compressed size, low byte first: 0x00100000 is written
  // as 00 00 10 00. The local header keeps its own value of 1000.
  for (int i = 0; i < 4; ++i) bytes[dir + 20 + size_t(i)] = char(big >> (8 * i));
  TMemZip z(bytes);
  ASSERT_TRUE(z.Zip.IsZipFile());
  EXPECT_THROW(z.Extract(0), Exception);
}

TEST(ZipExtract, FailedExtractionKeepsTheExistingFile) {
  TempDir dir;
  auto bad = Stored("a.txt", "new");
  bad.Crc ^= 1;
  TMemZip z(Craft({bad}));
  // With this setting the existing file does not stop the extraction, so it can survive only
  // because the CRC is checked before the target is replaced.
  z.Zip.SetOverwriteAction(oaOverwriteAll);
  WriteFileBytes(dir / "a.txt", "precious");
  EXPECT_THROW(z.Zip.ExtractToFile(0, dir / "a.txt"), Exception);
  EXPECT_EQ(ReadFileBytes(dir / "a.txt"), "precious");
  EXPECT_EQ(FindFiles(dir.Path(), "*", faAnyFile).size(), 1u);  // no temporary left
}

// The overwrite decision by setting, handler and whether the target exists.
struct TOverwriteCase {
  TOverwriteAction Setting;
  // Whether OnOverwriteFile is set; the handler in the test answers oaOverwrite whatever the
  // setting.
  bool Handler;
  bool Exists;
  // Expected result: the target holds the archived bytes afterwards.
  bool Extracted;
  // Expected result: the handler was called. In the table this takes a handler, an existing target
  // and a setting of oaSkip or oaOverwrite; the two "All" settings decide without asking.
  bool EventFired;
};

class ZipOverwrite : public testing::TestWithParam<TOverwriteCase> {};

TEST_P(ZipOverwrite, Decides) {
  const TOverwriteCase& c = GetParam();
  TempDir dir;
  TMemZip z(Craft({Stored("a.txt", "archived")}));
  z.Zip.SetOverwriteAction(c.Setting);
  bool fired = false;
  if (c.Handler)
    z.Zip.OnOverwriteFile = [&](TObject*, std::string&, TOverwriteAction& a) {
      fired = true;
      // The handler is given the current setting as the proposed answer, so one that changes
      // nothing accepts it.
      EXPECT_EQ(a, c.Setting);
      a = oaOverwrite;
    };
  std::string target = dir / "a.txt";
  if (c.Exists) WriteFileBytes(target, "old");
  z.Zip.ExtractToFile(0, target);
  EXPECT_EQ(fired, c.EventFired);
  // The empty string stands for "no file" and is not compared, since the content check below runs
  // only if the target exists.
  std::string want = c.Extracted ? "archived" : (c.Exists ? "old" : "");
  EXPECT_EQ(FileExists(target), c.Exists || c.Extracted);
  if (FileExists(target)) {
    EXPECT_EQ(ReadFileBytes(target), want);
  }
  // The handler's answer holds for one file; an oaOverwrite given under oaSkip must not replace
  // the setting.
  EXPECT_EQ(z.Zip.OverwriteAction(), c.Setting);
}

// oaSkip protects existing files and still writes absent ones, while oaSkipAll writes nothing even
// if the target is absent. With oaSkip, a handler and an existing file, the handler's oaOverwrite
// wins and the file is extracted.
INSTANTIATE_TEST_SUITE_P(Table, ZipOverwrite,
                         testing::Values(TOverwriteCase{oaSkip, false, false, true, false},
                                         TOverwriteCase{oaSkip, false, true, false, false},
                                         TOverwriteCase{oaSkip, true, false, true, false},
                                         TOverwriteCase{oaSkip, true, true, true, true},
                                         TOverwriteCase{oaSkipAll, true, false, false, false},
                                         TOverwriteCase{oaSkipAll, false, true, false, false},
                                         TOverwriteCase{oaOverwrite, false, true, true, false},
                                         TOverwriteCase{oaOverwrite, true, false, true, false},
                                         TOverwriteCase{oaOverwrite, true, true, true, true},
                                         TOverwriteCase{oaOverwriteAll, true, true, true, false}));

TEST(ZipExtract, HandlerMayRenameOrSkip) {
  TempDir dir;
  TMemZip z(Craft({Stored("a.txt", "archived")}));
  WriteFileBytes(dir / "a.txt", "old");
  z.Zip.OnOverwriteFile = [&](TObject*, std::string& name, TOverwriteAction& a) {
    // The changed name becomes the target, so the bytes go to b.txt and the file that caused the
    // question stays as it was.
    name = dir / "b.txt";
    a = oaOverwrite;
  };
  z.Zip.ExtractToFile(0, dir / "a.txt");
  EXPECT_EQ(ReadFileBytes(dir / "b.txt"), "archived");
  EXPECT_EQ(ReadFileBytes(dir / "a.txt"), "old");
  z.Zip.OnOverwriteFile = [&](TObject*, std::string&, TOverwriteAction& a) { a = oaSkipAll; };
  z.Zip.ExtractToFile(0, dir / "a.txt");
  EXPECT_EQ(ReadFileBytes(dir / "a.txt"), "old");
  // Even oaSkipAll from a handler does not stick: the setting is still oaSkip, which this test
  // never set itself.
  EXPECT_EQ(z.Zip.OverwriteAction(), oaSkip);
}

TEST(ZipExtract, FoldersAndTargets) {
  TempDir dir;
  TCraftEntry javaFolder = Stored("a/b/", "");
  // Without a directory attribute, the trailing slash of the name is all that marks this entry as
  // a folder.
  javaFolder.Attr = 0;
  TMemZip z(Craft({javaFolder, Stored("f.txt", "x")}));
  // A folder entry creates the missing parents x and x/y too; a file entry does not, as the
  // "missing/f.txt" case below shows.
  z.Zip.ExtractToFile(0, dir / "x/y/z");
  EXPECT_TRUE(DirectoryExists(dir / "x/y/z"));
  EXPECT_THROW(z.Zip.ExtractToFile(1, ""), Exception);
  // A plain file in the place of a parent folder makes the folder entry fail.
  WriteFileBytes(dir / "file", "");
  EXPECT_THROW(z.Zip.ExtractToFile(0, dir / "file/sub"), Exception);
  EXPECT_THROW(z.Zip.ExtractToFile(1, dir / "missing/f.txt"), Exception);
  EXPECT_THROW(z.Zip.ExtractToFile(5, dir / "f.txt"), EListError);
}

TEST(ZipExtract, AttributesAndModes) {
  TempDir dir;
  TCraftEntry ro = Stored("ro.txt", "x");
  // Read-only (0x01) plus archive (0x20).
  ro.Attr = 0x21;
  TCraftEntry plain = Stored("plain.txt", "x");
  plain.Attr = 0;
  std::string bytes = Craft({ro, plain, Stored("unix.sh", "#!")});
  // Mark the third entry as made on a Unix host with mode 04755 (set-user-ID).
  size_t dir3 = bytes.rfind(std::string("PK\x01\x02", 4));
  bytes[dir3 + 5] = 3;
  // The high 16 bits carry the Unix mode and the low byte the DOS attributes: 0104755 is 0x89ED,
  // so the field becomes 0x89ED0020. It lies at offset 38 of the directory record.
  uint32_t attr = 0104755u << 16 | 0x20;
  for (int i = 0; i < 4; ++i) bytes[dir3 + 38 + size_t(i)] = char(attr >> (8 * i));
  TMemZip z(bytes);
  for (int i = 0; i < 3; ++i) z.Zip.ExtractToFile(i, dir / z.Zip.Entries()->Items(i)->FileName());
  EXPECT_EQ(FileGetAttr(dir / "ro.txt") & faReadOnly, faReadOnly);
  EXPECT_EQ(FileGetAttr(dir / "plain.txt") & faReadOnly, 0);
  // The set-user-ID bit is dropped on extraction: 04755 arrives as 0755.
  EXPECT_EQ(FileGetMode(dir / "unix.sh") & 07777, 0755);
}

TEST(ZipExtract, OverwritingNeverWritesThroughLinks) {
  TempDir dir;
  TMemZip z(Craft({Stored("a.txt", "archived")}));
  z.Zip.SetOverwriteAction(oaOverwriteAll);
  z.Zip.SetApplyAtributes(false);
  // The symbolic link and the hard link both lead to this file, so a write through either would
  // change its content. It is made once, because no case may alter it.
  WriteFileBytes(dir / "outside", "outside");
  struct {
    const char* Name;
    std::function<void(const std::string&)> Make;
  } cases[] = {
      {"plain", [&](const std::string& t) { WriteFileBytes(t, "old"); }},
      {"read-only",
       [&](const std::string& t) {
         WriteFileBytes(t, "old");
         FileSetAttr(t, faReadOnly);
       }},
      {"symlink", [&](const std::string& t) { symlink((dir / "outside").c_str(), t.c_str()); }},
      {"dangling symlink",
       [&](const std::string& t) { symlink((dir / "nowhere").c_str(), t.c_str()); }},
      {"hard link", [&](const std::string& t) { link((dir / "outside").c_str(), t.c_str()); }},
  };
  for (const auto& c : cases) {
    std::string target = dir / (std::string("t_") + c.Name);
    c.Make(target);
    z.Zip.ExtractToFile(0, target);
    // Reading follows a symbolic link, so this check would also pass after a write through it; the
    // two checks below tell the difference.
    EXPECT_EQ(ReadFileBytes(target), "archived") << c.Name;
    EXPECT_EQ(ReadFileBytes(dir / "outside"), "outside") << c.Name;
    // Writing through the dangling link would have created this file.
    EXPECT_FALSE(FileExists(dir / "nowhere")) << c.Name;
  }
}

// --- below a target folder, on a real folder ---------------------------------

namespace {

// readlink adds no terminating zero, so the string is built from the returned length. An empty
// result means that the path is not a symbolic link or does not exist.
std::string LinkTarget(const std::string& Path) {
  char buf[4096];
  ssize_t n = readlink(Path.c_str(), buf, sizeof buf);
  return n < 0 ? std::string() : std::string(buf, size_t(n));
}

// Every stored name an EZipExtractError named.
std::vector<std::string> FailedNames(TMoxZip& Zip, const std::vector<TExtractItem>& Items,
                                     const std::string& Folder, TExtractReport* Report = nullptr) {
  // Stays empty if nothing failed; exceptions of other types pass through to the test.
  std::vector<std::string> names;
  try {
    Zip.ExtractItems(Items, Folder, Report);
  } catch (const EZipExtractError& e) {
    for (const TZipFailure& f : e.Failures()) {
      names.push_back(f.Name);
      // The combined text of the exception has to include the message of each failure.
      EXPECT_NE(std::string(e.what()).find(f.Message), std::string::npos);
    }
  }
  return names;
}

// Items follow the order of the archive, and the tests expect the failed names in that same order.
std::vector<TExtractItem> AllWithPaths(TMoxZip& Zip) {
  std::vector<TExtractItem> items;
  for (int i = 0; i < Zip.Entries()->Count(); ++i)
    items.push_back({i, SafeRelativePath(Zip.Entries()->Items(i)->FileName())});
  return items;
}

}  // namespace

TEST(ZipExtractBelow, ALinkAlreadyInTheFolderIsNeverWrittenThrough) {
  TempDir dir;
  ForceDirectories(dir / "target");
  ForceDirectories(dir / "elsewhere");
  // d/x and d/sub/y would pass through this link into elsewhere, so both are refused. The other
  // two entries are written, which makes the expected count 2.
  ASSERT_EQ(symlink((dir / "elsewhere").c_str(), (dir / "target/d").c_str()), 0);
  ASSERT_EQ(symlink((dir / "elsewhere/f").c_str(), (dir / "target/file-link").c_str()), 0);
  TMemZip z(Craft({Stored("d/x", "through"), Stored("d/sub/y", "deeper"), Stored("ok.txt", "ok"),
                   Stored("file-link", "replaces the link")}));
  z.Zip.SetOverwriteAction(oaOverwriteAll);
  TExtractReport report;
  EXPECT_EQ(FailedNames(z.Zip, AllWithPaths(z.Zip), dir / "target", &report),
            (std::vector<std::string>{"d/x", "d/sub/y"}));
  EXPECT_EQ(report.Written, 2);
  // Folders and hidden names are searched for as well, so a stray "sub" folder made for d/sub/y
  // would also be noticed.
  EXPECT_TRUE(FindFiles(dir / "elsewhere", "*", faAnyFile | faDirectory | faHidden).empty());
  EXPECT_EQ(ReadFileBytes(dir / "target/ok.txt"), "ok");
  // The last name was a link to a file: the link itself is replaced.
  EXPECT_EQ(LinkTarget(dir / "target/file-link"), "");
  EXPECT_EQ(ReadFileBytes(dir / "target/file-link"), "replaces the link");
  EXPECT_THROW(z.Zip.ExtractToFolder(2, dir / "target", "../ok.txt"), EZipError);
}

TEST(ZipExtractBelow, LinkEntriesAreMadeOnlyWhenTheyStayInside) {
  TempDir dir;
  // Mode 0120777 marks a symbolic link whose data is its target. "../top.txt" seen from sub/ stays
  // inside; "sub/../../outside" goes down one level and up two, so it leaves the folder.
  // "to-sub/planted" is refused because its path runs through a link, even though that link leads
  // to a folder inside.
  TMemZip z(Craft({Stored("sub/f.txt", "in sub"), UnixEntry("sub/up", "../top.txt", 0120777),
                   UnixEntry("to-sub", "sub", 0120777), UnixEntry("escape", "../outside", 0120777),
                   UnixEntry("absolute", "/etc/passwd", 0120777),
                   UnixEntry("sly", "sub/../../outside", 0120777),
                   Stored("to-sub/planted", "must not land in sub"), Stored("top.txt", "top")}));
  EXPECT_EQ(FailedNames(z.Zip, AllWithPaths(z.Zip), dir.Path()),
            (std::vector<std::string>{"escape", "absolute", "sly", "to-sub/planted"}));
  EXPECT_EQ(LinkTarget(dir / "sub/up"), "../top.txt");
  EXPECT_EQ(ReadFileBytes(dir / "sub/up"), "top");
  EXPECT_EQ(LinkTarget(dir / "to-sub"), "sub");
  EXPECT_FALSE(FileExists(dir / "sub/planted"));
  for (const char* n : {"escape", "absolute", "sly"}) EXPECT_EQ(FileGetAttr(dir / n), -1) << n;
  // A link entry extracted flat must not climb either.
  TempDir flat;
  // The link that was fine in sub/ is refused here: placed directly in the target folder, its ".."
  // would leave it.
  EXPECT_THROW(z.Zip.ExtractToFolder(1, flat.Path(), "up"), EZipError);
  // Its data is still readable as such.
  EXPECT_EQ(z.Extract(1), "../top.txt");
}

TEST(ZipExtractBelow, DamagedEntriesDoNotStopTheOthers) {
  TempDir dir;
  TCraftEntry crc = Stored("bad-crc.txt", "bad");
  crc.Crc ^= 1;
  TCraftEntry cut = Stored("cut.txt", "cut");
  cut.Size = 50;
  TMemZip z(Craft(
      {Stored("first.txt", "1"), crc, Stored("middle.txt", "2"), cut, Stored("last.txt", "3")}));
  TExtractReport report;
  std::vector<std::pair<int, TExtractOutcome>> seen;
  // The callback runs for failed items too, so five entries give five calls and the second reports
  // eoFailed.
  report.OnItem = [&](const TExtractItem& i, TExtractOutcome o) { seen.push_back({i.Index, o}); };
  try {
    z.Zip.ExtractItems(AllWithPaths(z.Zip), dir.Path(), &report);
    FAIL() << "no error";
  } catch (const EZipExtractError& e) {
    ASSERT_EQ(e.Failures().size(), 2u);
    EXPECT_EQ(e.Failures()[0].Code, zeCrc);
    EXPECT_EQ(e.Failures()[1].Code, zeTruncated);
    EXPECT_EQ(std::string(e.what()),
              "These entries were not extracted:\nCRC error in bad-crc.txt\n"
              "Cannot process this file: cut.txt (stored data is shorter than its size)");
  }
  // The report is filled in although the call threw: five entries less two failures.
  EXPECT_EQ(report.Written, 3);
  EXPECT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[1].second, eoFailed);
  for (const char* n : {"first.txt", "middle.txt", "last.txt"}) EXPECT_TRUE(FileExists(dir / n));
  EXPECT_EQ(FindFiles(dir.Path(), "*", faAnyFile | faHidden).size(), 3u);  // nothing partial
}

TEST(ZipExtract, ModesUnderTheUmaskAndStoredTimes) {
  TempDir dir;
  // umask can be read only by setting it, so the old value is put back at once.
  mode_t mask = umask(022);
  umask(mask);
  TCraftEntry script = UnixEntry("run.sh", "#!/bin/sh\n", 0106775);  // set-user-ID, group w
  script.DosDate = 0x58B26C21;                                       // 2024-05-18 13:33:02
  TMemZip z(Craft({script}));
  z.Zip.ExtractToFile(0, dir / "run.sh");
  // Both the set-user-ID and set-group-ID bits (06000) are dropped and the umask applied: with a
  // mask of 022, 0775 becomes 0755.
  EXPECT_EQ(FileGetMode(dir / "run.sh") & 07777, int(0775 & ~mask));
  TDateTime age;
  ASSERT_TRUE(FileAge(dir / "run.sh", age));
  // A TDateTime counts days, so the tolerance is half a second.
  EXPECT_NEAR(age, EncodeDateTime(2024, 5, 18, 13, 33, 2, 0), 0.5 / 86400);
}

TEST(ZipExtract, LargeTargetsAreReplacedWholeOrNotAtAll) {
  // Past the size decoded in memory: the data goes through a temporary file.
  TempDir dir;
  const std::string big = SampleData(5 << 20, 8);
  TCraftEntry bad = Stored("bad.bin", big);
  bad.Crc ^= 1;
  TMemZip z(Craft({Stored("big.bin", big), bad}));
  z.Zip.SetOverwriteAction(oaOverwriteAll);
  WriteFileBytes(dir / "big.bin", "old");
  WriteFileBytes(dir / "bad.bin", "old");
  // A second name for the old file. Writing into big.bin in place would change this one too;
  // replacing the file leaves it with the old bytes.
  link((dir / "big.bin").c_str(), (dir / "other-name").c_str());
  z.Zip.ExtractToFile(0, dir / "big.bin");
  EXPECT_THROW(z.Zip.ExtractToFile(1, dir / "bad.bin"), Exception);
  EXPECT_TRUE(ReadFileBytes(dir / "big.bin") == big);
  EXPECT_EQ(ReadFileBytes(dir / "other-name"), "old");  // a shared file is not written into
  EXPECT_EQ(ReadFileBytes(dir / "bad.bin"), "old");
  // big.bin, bad.bin and other-name; a temporary file left behind, hidden or not, would make it
  // four.
  EXPECT_EQ(FindFiles(dir.Path(), "*", faAnyFile | faHidden).size(), 3u);
}

// Data that decodes to more than declared, and many directory records sharing
// one local record: output stays bounded by the declared sizes.
TEST(ZipBombs, OutputStaysWithinTheDeclaredSize) {
  std::string zeros(4 << 20, '\0');
  TCraftEntry e = Deflated("zeros", zeros);
  e.Size = 1000;  // declares far less than the data gives
  TMemZip capped(Craft({e}));
  TMemoryStream m;
  EXPECT_THROW(capped.Zip.ExtractToStream(0, m), EZipError);  // CRC of 1,000 zeros differs
  // Decoding stops at the declared size, and the 1000 bytes are already in the stream when the CRC
  // check fails.
  EXPECT_EQ(m.Size(), 1000);

  std::string bytes = Craft({Stored("one", "shared data")});
  size_t dir = bytes.find(std::string("PK\x01\x02", 4));
  // A directory record is 46 fixed bytes plus the name, here the 3 bytes of "one"; what follows it
  // is the end record.
  std::string record = bytes.substr(dir, 46 + 3), end = bytes.substr(dir + 46 + 3);
  std::string many = bytes.substr(0, dir);
  // The copies all point to the one local record, so 2000 entries share its data.
  for (int i = 0; i < 2000; ++i) many += record;
  uint32_t count = 2000, size = uint32_t(record.size() * 2000);
  // Both entry counts of the end record, at offsets 8 and 10, must match: 2000 is 0x07D0, stored
  // as D0 07. The directory size at offset 12 becomes 49 * 2000 = 98000. The directory's start has
  // not moved, so its offset stays.
  end[8] = end[10] = char(count & 0xFF);
  end[9] = end[11] = char(count >> 8);
  for (int i = 0; i < 4; ++i) end[12 + size_t(i)] = char(size >> (8 * i));
  TMemZip shared(many + end);
  ASSERT_EQ(shared.Zip.Entries()->Count(), 2000);
  for (int i = 0; i < 2000; i += 199) EXPECT_EQ(shared.Extract(i), "shared data");
}
