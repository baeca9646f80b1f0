// Long operations in pieces: cancelling adds, removals and extractions, the byte
// progress, the archive-size hook of the archive's holder, and the packed bytes,
// which must not depend on how the source was cut into pieces.
#include <gtest/gtest.h>
#include <zlib.h>

#include <filesystem>
#include <map>

#include "TempDir.h"
#include "ZipTestUtil.h"
#include "zip/ZipSpillStream.h"

namespace {

TMoxZipEntriesEntry* AddText(TMoxZip& Zip, const std::string& Name, const std::string& Text) {
  TStringStream s(Text);
  return Zip.AddStream(Name, 0x20, s, EncodeDateTime(2024, 5, 6, 7, 8, 10, 0));
}

// Where the archive lives: a file (fast adds keep a guard directory there) or
// memory.
struct TPlace {
  const char* Name;
  bool File;
  TZipSaveMethod Save;
  bool Temp;
};
const TPlace Places[] = {{"file_fast", true, FastSave, false},
                         {"memory_fast", false, FastSave, false},
                         {"file_rebuild_temp", true, RebuildAll, true},
                         {"memory_rebuild_memory", false, RebuildAll, false}};

// An archive of a few entries in the place under test, and its bytes.
class TArchiveAt {
 public:
  TArchiveAt(const TPlace& P, const TempDir& Dir, std::string Bytes)
      : FFile(P.File), FName(Dir / "a.zip") {
    if (FFile) {
      WriteFileBytes(FName, Bytes);
      Zip.Open(FName);
    } else {
      FMemory = new TMemoryStream;
      FMemory->Write(Bytes.data(), int64_t(Bytes.size()));
      Zip.Open(FMemory);
    }
    Zip.SetSaveMethod(P.Save);
    Zip.SetUseTempFiles(P.Temp);
    Zip.SetCompressionType(ctFast);
  }
  ~TArchiveAt() {
    Zip.OnProgress = nullptr;
    Zip.OnZipChange = nullptr;  // handlers may capture what the test already left
    Zip.Close();
    delete FMemory;
  }
  std::string Bytes() const { return FFile ? ReadFileBytes(FName) : FMemory->DataString(); }
  TMoxZip Zip;

 private:
  bool FFile;
  std::string FName;
  TMemoryStream* FMemory = nullptr;
};

std::string Sample3() {
  return Craft({Stored("a.txt", SampleData(70000)), Stored("dir/", ""),
                Stored("dir/b.txt", SampleData(300000, 2))},
               "the comment");
}

// Asks for a cancel once the progress passed Threshold bytes.
void CancelAfter(TMoxZip& Zip, int64_t Threshold) {
  Zip.OnProgress = [&Zip, Threshold](TObject*, int64_t Done, int64_t) {
    if (Done >= Threshold) Zip.Cancel();
  };
}

class ZipCancelPlaces : public testing::TestWithParam<TPlace> {};

}  // namespace

TEST_P(ZipCancelPlaces, AddsCancelledMidDataLeaveTheArchiveByteIdentical) {
  TempDir dir;
  const std::string big = SampleData(3 << 20, 7);
  WriteFileBytes(dir / "big.bin", big);
  TArchiveAt a(GetParam(), dir, Sample3());
  const std::string before = a.Bytes();
  std::vector<int> changes;
  a.Zip.OnZipChange = [&](TObject*, int c) { changes.push_back(c); };

  CancelAfter(a.Zip, 1 << 20);
  EXPECT_THROW(a.Zip.AddFile(dir / "big.bin", "new/big.bin"), EAbort);
  EXPECT_TRUE(a.Bytes() == before);
  EXPECT_FALSE(a.Zip.CancelRequested());
  // A replacement cancelled while its data is read keeps the old entry.
  EXPECT_THROW(a.Zip.AddFile(dir / "big.bin", "a.txt"), EAbort);
  EXPECT_TRUE(a.Bytes() == before);
  // A batch cancelled in its second file undoes the first one too.
  TStrings files;
  WriteFileBytes(dir / "small.txt", "small");
  files.Add(dir / "small.txt");
  files.Add(dir / "big.bin");
  EXPECT_THROW(a.Zip.AddFiles(files), EAbort);
  EXPECT_TRUE(a.Bytes() == before);
  EXPECT_TRUE(changes.empty());
  ASSERT_EQ(a.Zip.Entries()->Count(), 3);
  EXPECT_EQ(a.Zip.Entries()->IndexOf("new/"), -1);

  // Without a cancel the same add goes through and leaves a sound archive.
  a.Zip.OnProgress = nullptr;
  ASSERT_NE(a.Zip.AddFile(dir / "big.bin", "a.txt"), nullptr);
  TMemZip again(a.Bytes());
  ASSERT_TRUE(again.Zip.IsZipFile());
  EXPECT_FALSE(again.Zip.EntriesDamaged());
  EXPECT_EQ(again.Extract(again.Zip.Entries()->IndexOf("a.txt")), big);
}

TEST_P(ZipCancelPlaces, RemovalsCancelledMidMoveAreUndone) {
  TempDir dir;
  // Enough data after the removed record that moving it takes several pieces.
  TArchiveAt a(GetParam(), dir,
               Craft({Stored("first", SampleData(500000)), Stored("second", SampleData(3 << 20)),
                      Stored("third", "3")},
                     "c"));
  const std::string before = a.Bytes();
  CancelAfter(a.Zip, 1 << 20);
  EXPECT_THROW(a.Zip.Remove(0), EAbort);
  EXPECT_TRUE(a.Bytes() == before);
  ASSERT_EQ(a.Zip.Entries()->Count(), 3);
  EXPECT_EQ(a.Zip.Entries()->Items(0)->FileName(), "first");
  a.Zip.OnProgress = nullptr;
  a.Zip.Remove(0);
  TMemZip again(a.Bytes());
  ASSERT_EQ(again.Zip.Entries()->Count(), 2);
  EXPECT_EQ(again.Extract(1), "3");
}

INSTANTIATE_TEST_SUITE_P(Places, ZipCancelPlaces, testing::ValuesIn(Places),
                         [](const auto& info) { return std::string(info.param.Name); });

namespace {

// Archive files whose directory lies on disk in the shapes other tools leave:
// a fast add copies such a directory as it is, or writes one from the entries.
struct TTailShape {
  const char* Name;
  std::string Bytes;
};

std::vector<TTailShape> TailShapes() {
  const std::string plain = Sample3();
  const size_t end = plain.rfind(std::string("PK\x05\x06", 4));
  std::string junk = plain;
  junk.insert(end, "between the directory and its end record");
  return {
      {"plain", plain},
      {"bytes_after_the_comment", plain + std::string(300, 'z')},
      {"bytes_between_directory_and_end_record", junk},
      {"data_put_before_the_archive", Craft({Stored("a.txt", SampleData(70000)), Stored("dir/", ""),
                                             Stored("dir/b.txt", SampleData(300000, 2))},
                                            "the comment", std::string(5000, 's'))}};
}

// The entries of Bytes, read by a component of their own, with their data.
std::map<std::string, std::string> Contents(const std::string& Bytes) {
  std::map<std::string, std::string> out;
  TMemZip z(Bytes);
  if (!z.Zip.IsZipFile()) return out;
  for (int i = 0; i < z.Zip.Entries()->Count(); ++i)
    out[z.Zip.Entries()->Items(i)->FileName()] = z.Extract(i);
  return out;
}

}  // namespace

TEST(ZipGuard, EveryMomentOfAFastAddLeavesTheOldEntriesReadable) {
  TempDir dir;
  WriteFileBytes(dir / "big.bin", SampleData(2 << 20, 7));
  for (const TTailShape& shape : TailShapes()) {
    const std::map<std::string, std::string> old = Contents(shape.Bytes);
    ASSERT_EQ(old.size(), 3u) << shape.Name;
    // Snapshots of the file while the data is written: each one, as a killed
    // process would leave it, still holds the old entries.
    WriteFileBytes(dir / "a.zip", shape.Bytes);
    std::vector<std::string> snapshots;
    {
      TMoxZip zip;
      zip.Open(dir / "a.zip");
      zip.SetCompressionType(ctFast);
      zip.OnProgress = [&](TObject*, int64_t Done, int64_t) {
        if (Done > 0 && snapshots.size() < 4) snapshots.push_back(ReadFileBytes(dir / "a.zip"));
      };
      ASSERT_NE(zip.AddFile(dir / "big.bin", "new/big.bin"), nullptr) << shape.Name;
      zip.OnProgress = nullptr;
    }
    ASSERT_FALSE(snapshots.empty());
    for (const std::string& s : snapshots) {
      std::map<std::string, std::string> seen = Contents(s);
      for (const auto& [name, data] : old)
        EXPECT_TRUE(seen[name] == data) << shape.Name << ": " << name;
    }
    std::map<std::string, std::string> after = Contents(ReadFileBytes(dir / "a.zip"));
    EXPECT_EQ(after.size(), 5u) << shape.Name;
    for (const auto& [name, data] : old) EXPECT_TRUE(after[name] == data) << shape.Name;
    EXPECT_TRUE(after["new/big.bin"] == SampleData(2 << 20, 7)) << shape.Name;
    // Cancelled at the same point, the add leaves the file as it was, byte for byte.
    WriteFileBytes(dir / "a.zip", shape.Bytes);
    TMoxZip zip;
    zip.Open(dir / "a.zip");
    CancelAfter(zip, 1 << 20);
    EXPECT_THROW(zip.AddFile(dir / "big.bin", "new/big.bin"), EAbort) << shape.Name;
    zip.OnProgress = nullptr;
    zip.Close();
    EXPECT_TRUE(ReadFileBytes(dir / "a.zip") == shape.Bytes) << shape.Name;
  }
}

TEST(ZipCancel, ExtractionsKeepFinishedFilesAndLeaveNoPartialOne) {
  TempDir dir;
  const std::string big = SampleData(3 << 20, 4);
  TMemZip z(Craft({Stored("one.txt", "one"), Stored("big.bin", big), Stored("three.txt", "3")}));
  WriteFileBytes(dir / "big.bin", "old contents");
  z.Zip.SetOverwriteAction(oaOverwriteAll);
  CancelAfter(z.Zip, 1 << 20);
  TExtractReport report;
  EXPECT_THROW(
      z.Zip.ExtractItems({{0, "one.txt"}, {1, "big.bin"}, {2, "three.txt"}}, dir.Path(), &report),
      EAbort);
  EXPECT_EQ(report.Written, 1);
  EXPECT_EQ(ReadFileBytes(dir / "one.txt"), "one");
  EXPECT_EQ(ReadFileBytes(dir / "big.bin"), "old contents");
  EXPECT_FALSE(FileExists(dir / "three.txt"));
  // A new target is not left half written either.
  DeleteFile(dir / "big.bin");
  EXPECT_THROW(z.Zip.ExtractToFile(1, dir / "big.bin"), EAbort);
  EXPECT_EQ(FindFiles(dir.Path(), "*", faAnyFile | faHidden).size(), 1u);
  // The stream form stops too; the request is used up by the cancel.
  TMemoryStream sink;
  EXPECT_THROW(z.Zip.ExtractToStream(1, sink), EAbort);
  EXPECT_FALSE(z.Zip.CancelRequested());
}

TEST(ZipProgress, BytesOfEachKindOfOperation) {
  TempDir dir;
  WriteFileBytes(dir / "a.zip", Craft({Stored("x", SampleData(2 << 20))}));
  TMoxZip zip;
  zip.Open(dir / "a.zip");
  std::vector<std::pair<int64_t, int64_t>> events;
  zip.OnProgress = [&](TObject*, int64_t d, int64_t t) { events.push_back({d, t}); };
  auto check = [&](int64_t Total, const char* What) {
    ASSERT_FALSE(events.empty()) << What;
    for (size_t i = 0; i < events.size(); ++i) {
      EXPECT_EQ(events[i].second, Total) << What;
      EXPECT_LE(events[i].first, Total) << What;
      if (i) {
        EXPECT_GE(events[i].first, events[i - 1].first) << What;
      }
    }
    EXPECT_EQ(events.back().first, Total) << What;
    events.clear();
  };
  WriteFileBytes(dir / "src.bin", SampleData(1 << 20, 3));
  zip.AddFile(dir / "src.bin", "src.bin");
  EXPECT_GE(events.size(), 4u);  // one per piece read
  check(1 << 20, "add: source bytes read");
  TMemoryStream sink;
  zip.ExtractToStream(0, sink);
  check(2 << 20, "extraction: bytes written");
  zip.Remove(0);
  check(int64_t(zip.Entries()->Items(0)->LocalRecordSize()), "removal: bytes moved");
  zip.SetSaveMethod(RebuildAll);
  zip.AddFile(dir / "src.bin", "again.bin");
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().first, events.back().second) << "rebuild: bytes written";
}

namespace {

// A holder whose storage takes archives up to a size, as a database value does.
class TLimitedZip : public TMoxZip {
 public:
  uint64_t Limit = UINT64_MAX;
  std::vector<uint64_t> Asked;

 protected:
  void CheckArchiveSize(uint64_t NewSize) override {
    Asked.push_back(NewSize);
    if (NewSize > Limit) throw EDatabaseError("too big: " + std::to_string(NewSize));
  }
};

}  // namespace

TEST(ZipArchiveSize, EveryEditAsksWithTheSizeItWillLeave) {
  TempDir dir;
  WriteFileBytes(dir / "src.bin", SampleData(200000, 5));
  struct {
    const char* Name;
    TZipSaveMethod Save;
    std::function<void(TLimitedZip&)> Edit;
  } edits[] = {
      {"fast add", FastSave, [&](TLimitedZip& z) { z.AddFile(dir / "src.bin", "d/n.bin"); }},
      {"fast replacement", FastSave, [&](TLimitedZip& z) { z.AddFile(dir / "src.bin", "a.txt"); }},
      {"batch", FastSave,
       [&](TLimitedZip& z) {
         z.BeginUpdate();
         AddText(z, "n1", "1");
         AddText(z, "n2", SampleData(5000));
         z.EndUpdate();
       }},
      {"rebuilding add", RebuildAll, [&](TLimitedZip& z) { AddText(z, "d/n", SampleData(9000)); }},
      {"rebuilding replacement", RebuildAll, [&](TLimitedZip& z) { AddText(z, "a.txt", "new"); }},
      {"removal in place", FastSave, [&](TLimitedZip& z) { z.Remove(0); }},
      {"rebuilding removal", RebuildAll, [&](TLimitedZip& z) { z.Remove(0); }},
      {"comment", FastSave,
       [&](TLimitedZip& z) {
         TStrings c;
         c.Add("a longer comment than before");
         z.SetComment(c);
       }},
  };
  for (bool file : {true, false}) {
    for (const auto& e : edits) {
      const std::string bytes = Sample3();
      WriteFileBytes(dir / "a.zip", bytes);
      auto* memory = new TMemoryStream;
      memory->Write(bytes.data(), int64_t(bytes.size()));
      auto current = [&] { return file ? ReadFileBytes(dir / "a.zip") : memory->DataString(); };
      {
        // Refused: the archive stays as it was, and the holder's own error arrives.
        TLimitedZip z;
        file ? z.Open(dir / "a.zip") : z.Open(memory);
        z.SetSaveMethod(e.Save);
        z.Limit = 0;
        EXPECT_THROW(e.Edit(z), EDatabaseError) << e.Name;
        EXPECT_TRUE(current() == bytes) << e.Name << (file ? " (file)" : " (memory)");
        EXPECT_FALSE(z.Asked.empty()) << e.Name;
        EXPECT_EQ(z.Entries()->Count(), 3) << e.Name;
      }
      {
        // Allowed: the last size asked is the size the archive has afterwards.
        TLimitedZip z;
        file ? z.Open(dir / "a.zip") : z.Open(memory);
        z.SetSaveMethod(e.Save);
        e.Edit(z);
        ASSERT_FALSE(z.Asked.empty()) << e.Name;
        EXPECT_EQ(z.Asked.back(), current().size()) << e.Name << (file ? " (file)" : " (memory)");
      }
      delete memory;
    }
  }
}

TEST(ZipStreaming, PackedBytesAreThoseOfOneDeflateOverTheWholeSource) {
  // Longer than several source pieces, with a tail that ends mid-piece.
  const std::string data = SampleData(5 * 262124 + 4321, 9);
  struct {
    TZipCompressionType Type;
    int Level;
  } levels[] = {{ctNone, 0}, {ctFast, 1}, {ctNormal, -1}, {ctMaximum, 9}};
  for (const auto& l : levels) {
    z_stream zs{};
    deflateInit2(&zs, l.Level, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
    std::string want;
    char out[65536];
    zs.next_in = (Bytef*)data.data();
    zs.avail_in = uInt(data.size());
    int rc;
    do {
      zs.next_out = (Bytef*)out;
      zs.avail_out = sizeof out;
      rc = deflate(&zs, Z_FINISH);
      want.append(out, sizeof out - zs.avail_out);
    } while (rc != Z_STREAM_END);
    deflateEnd(&zs);
    TMemZip z(Craft({}));
    z.Zip.SetCompressionType(l.Type);
    auto* e = AddText(z.Zip, "d.bin", data);
    std::string bytes = z.Bytes();
    EXPECT_EQ(bytes.substr(e->HeaderOffset() + 30 + 5, e->PackedSize()), want) << l.Level;
    EXPECT_EQ(e->CrcValue(), StringCrc32(data));
  }
}

namespace {

// The files this process has open in Folder whose names are gone.
int UnnamedFilesOpenIn(const std::string& Folder) {
  const std::string folder = std::filesystem::canonical(Folder).string();
  int n = 0;
  for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
    std::error_code ec;
    const std::string target = std::filesystem::read_symlink(fd.path(), ec).string();
    if (!ec && target.rfind(folder + "/", 0) == 0 && target.find("(deleted)") != std::string::npos)
      ++n;
  }
  return n;
}

}  // namespace

TEST(ZipSpill, MovesToAnUnnamedFileInItsFolderBeyondItsLimit) {
  TempDir dir;
  {
    TSpillStream s(dir.Path(), 1000);
    s.WriteString(std::string(600, 'a'));
    EXPECT_FALSE(s.Spilled());
    s.WriteString(std::string(600, 'b'));
    EXPECT_TRUE(s.Spilled());
    ASSERT_EQ(s.Size(), 1200);
    // On the folder's file system, under no name that a kill could leave behind.
    EXPECT_TRUE(FindFiles(dir.Path(), "*", faAnyFile | faHidden).empty());
    EXPECT_EQ(UnnamedFilesOpenIn(dir.Path()), 1);
    s.SetPosition(0);
    EXPECT_EQ(s.ReadAll(), std::string(600, 'a') + std::string(600, 'b'));
  }
  EXPECT_EQ(UnnamedFilesOpenIn(dir.Path()), 0);
  // Bytes read straight in from another stream: in memory, then past the limit.
  TStringStream source(SampleData(3000, 4));
  TSpillStream s(dir.Path(), 1000);
  s.AppendFrom(source, 100, 700);
  EXPECT_FALSE(s.Spilled());
  s.AppendFrom(source, 800, 2200);
  EXPECT_TRUE(s.Spilled());
  s.SetPosition(0);
  EXPECT_TRUE(s.ReadAll() == SampleData(3000, 4).substr(100));
  EXPECT_THROW(s.AppendFrom(source, 2900, 200), EZipError);
}
