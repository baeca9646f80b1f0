// Interoperability with the tools installed here: archives the engine writes pass
// their checks, and archives they write open, extract and stay sound after the
// engine edits them. A missing tool skips its cases.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdio>
#include <map>

#include "TempDir.h"
#include "ZipTestUtil.h"

namespace {

const char* PyTest =
    "python3 -c \"import sys,zipfile; z=zipfile.ZipFile(sys.argv[1]); "
    "sys.exit(1 if z.testzip() is not None else 0)\" ";

// A small source tree: text, binary, empty, nested, non-ASCII.
std::map<std::string, std::string> MakeTree(const std::string& Root) {
  std::map<std::string, std::string> files{
      {"readme.txt", "hello, world\n"},
      {"bin/data.bin", SampleData(300000, 7)},
      {"bin/empty", ""},
      {"deep/er/caf\xc3\xa9.txt", SampleData(5000, 3)},
  };
  for (const auto& [name, data] : files) {
    ForceDirectories(ExtractFilePath(Root + "/" + name));
    WriteFileBytes(Root + "/" + name, data);
  }
  return files;
}

void ExpectSound(const std::string& Archive) {
  std::string out;
  if (HavePeer("unzip")) {
    EXPECT_EQ(Shell("unzip -tq " + Quote(Archive), &out), 0) << out;
  }
  if (HavePeer("python3")) {
    EXPECT_EQ(Shell(PyTest + Quote(Archive), &out), 0) << out;
  }
  if (HavePeer("7z")) {
    EXPECT_EQ(Shell("7z t -bd " + Quote(Archive), &out), 0) << out;
  }
}

}  // namespace

TEST(ZipInterop, EngineArchivesPassThePeers) {
  if (!HavePeer("unzip") && !HavePeer("python3")) GTEST_SKIP() << "no peer installed";
  struct {
    TZipSaveMethod Save;
    bool Temp;
  } modes[] = {{FastSave, false}, {RebuildAll, true}, {RebuildAll, false}};
  for (const auto& m : modes) {
    TempDir dir;
    auto files = MakeTree(dir / "src");
    std::string archive = dir / "out.zip";
    WriteFileBytes(archive, Craft({}, "archive comment"));
    TMoxZip zip;
    zip.Open(archive);
    zip.SetSaveMethod(m.Save);
    zip.SetUseTempFiles(m.Temp);
    for (const auto& [name, data] : files) zip.AddFile(dir / ("src/" + name), name);
    zip.Remove(zip.Entries()->IndexOf("readme.txt"));
    zip.AddFile(dir / "src/readme.txt", "readme.txt");
    zip.Close();
    ExpectSound(archive);
    if (HavePeer("unzip")) {
      ASSERT_EQ(Shell("cd " + Quote(dir.Path()) + " && unzip -qo out.zip -d x"), 0);
      for (const auto& [name, data] : files)
        EXPECT_EQ(ReadFileBytes(dir / ("x/" + name)), data) << name;
      std::string list;
      Shell("unzip -Z1 " + Quote(archive), &list);
      EXPECT_NE(list.find("deep/er/\n"), std::string::npos) << list;
    }
    if (HavePeer("python3")) {
      std::string name;
      Shell(
          "python3 -c \"import zipfile; print([i.filename for i in "
          "zipfile.ZipFile('" +
              archive + "').infolist() if i.filename.startswith('deep/er/c')][0])\"",
          &name);
      EXPECT_EQ(name, "deep/er/caf\xc3\xa9.txt\n");
    }
  }
}

// Archives written by the peers, in their different shapes.
struct TPeerCase {
  const char* Name;
  const char* Tool;
  const char* Command;  // run in the folder holding src/; writes peer.zip
  bool Pipe;            // only the one file "-" with the bytes of src/readme.txt
};

class ZipPeerArchives : public testing::TestWithParam<TPeerCase> {};

TEST_P(ZipPeerArchives, OpenExtractEditStaySound) {
  const TPeerCase& c = GetParam();
  if (!HavePeer(c.Tool) || !HavePeer("unzip")) GTEST_SKIP() << c.Tool << " or unzip missing";
  for (TZipSaveMethod save : {FastSave, RebuildAll}) {
    TempDir dir;
    auto files = MakeTree(dir / "src");
    std::string out;
    ASSERT_EQ(Shell("cd " + Quote(dir.Path()) + " && " + c.Command, &out), 0) << out;
    std::string archive = dir / "peer.zip";
    TMoxZip zip;
    zip.Open(archive);
    ASSERT_TRUE(zip.IsZipFile()) << c.Name;
    EXPECT_FALSE(zip.EntriesDamaged()) << c.Name;
    std::map<std::string, std::string> want =
        c.Pipe ? std::map<std::string, std::string>{{"-", files["readme.txt"]}} : files;
    int seen = 0;
    for (int i = 0; i < zip.Entries()->Count(); ++i) {
      auto* e = zip.Entries()->Items(i);
      std::string name = e->FileName();
      if (e->Folder()) continue;
      ASSERT_TRUE(want.count(name)) << c.Name << ": " << name;
      TMemoryStream m;
      zip.ExtractToStream(i, m);
      EXPECT_EQ(m.DataString(), want[name]) << c.Name << ": " << name;
      ++seen;
    }
    EXPECT_EQ(seen, int(want.size())) << c.Name;
    bool descriptors = false;
    for (int i = 0; i < zip.Entries()->Count(); ++i)
      descriptors |= (zip.Entries()->Items(i)->CentralHeader.GeneralPurposeBitFlag & 8) != 0;
    std::string shape = c.Name;
    EXPECT_EQ(descriptors, shape.find("pipe") != std::string::npos ||
                               shape.find("unseekable") != std::string::npos)
        << c.Name;
    std::string comment = zip.CommentBytes();
    // Edit: add, then remove the first entry, in the mode under test.
    zip.SetSaveMethod(save);
    zip.SetStoreRelativePath(false);
    TStringStream extra(SampleData(40000, 11));
    zip.AddStream("added.bin", 0x20, extra, Now());
    zip.Remove(0);
    zip.Close();
    ASSERT_EQ(Shell("unzip -tq " + Quote(archive), &out), 0) << c.Name << "\n" << out;
    zip.Open(archive);
    EXPECT_EQ(zip.CommentBytes(), comment) << c.Name;
    int added = zip.Entries()->IndexOf("added.bin");
    ASSERT_GE(added, 0);
    TMemoryStream m;
    zip.ExtractToStream(added, m);
    EXPECT_EQ(m.DataString(), SampleData(40000, 11));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Peers, ZipPeerArchives,
    testing::Values(
        TPeerCase{"zip_stored", "zip", "cd src && zip -q -0 -r ../peer.zip .", false},
        TPeerCase{"zip_deflated", "zip", "cd src && zip -q -9 -r ../peer.zip .", false},
        TPeerCase{"zip_bzip2", "zip", "cd src && zip -q -Z bzip2 -r ../peer.zip .", false},
        TPeerCase{"zip_comment", "zip",
                  "cd src && zip -q -r ../peer.zip . && echo 'a comment' | zip -q -z ../peer.zip",
                  false},
        TPeerCase{"zip_to_pipe", "zip", "cd src && zip -q -r - . | cat > ../peer.zip", false},
        TPeerCase{"zip_from_stdin", "zip", "zip -q peer.zip - < src/readme.txt", true},
        TPeerCase{"zip_stdin_to_pipe", "zip", "zip -q - - < src/readme.txt | cat > peer.zip", true},
        TPeerCase{"sevenzip", "7z", "cd src && 7z a -tzip -bd ../peer.zip . >/dev/null", false},
        TPeerCase{"python", "python3",
                  "python3 -c \"import zipfile,os\n"
                  "z=zipfile.ZipFile('peer.zip','w',zipfile.ZIP_DEFLATED)\n"
                  "for r,d,f in os.walk('src'):\n"
                  "  for n in f: p=os.path.join(r,n); z.write(p, os.path.relpath(p,'src'))\n"
                  "z.comment=b'py comment'\nz.close()\"",
                  false},
        TPeerCase{"python_unseekable", "python3",
                  "python3 -c \"import zipfile,os,sys\n"
                  "z=zipfile.ZipFile(sys.stdout.buffer,'w',zipfile.ZIP_DEFLATED)\n"
                  "for r,d,f in os.walk('src'):\n"
                  "  for n in f: p=os.path.join(r,n); z.write(p, os.path.relpath(p,'src'))\n"
                  "z.close()\" | cat > peer.zip",
                  false}),
    [](const auto& info) { return std::string(info.param.Name); });

// Names as the disk has them: a byte string that is not UTF-8 (the UTF-8 flag
// would make readers refuse the whole archive) and a "\" that is part of a name.
TEST(ZipInterop, NamesThatAreNotUtf8OrHoldABackslash) {
  TempDir dir;
  const std::string latin1 = "caf\xe9.txt", utf8 = "caf\xc3\xa9.txt", slash = "a\\b.txt";
  for (const std::string& n : {latin1, utf8, slash}) WriteFileBytes(dir / n, "data of " + n);
  std::string archive = dir / "names.zip";
  WriteFileBytes(archive, Craft({}));
  TMoxZip zip;
  zip.Open(archive);
  zip.SetStoreRelativePath(false);
  for (const std::string& n : {latin1, utf8, slash}) ASSERT_NE(zip.AddFile(dir / n), nullptr) << n;
  ASSERT_EQ(zip.Entries()->Count(), 3);
  EXPECT_EQ(zip.Entries()->Items(0)->CentralHeader.GeneralPurposeBitFlag & 0x0800, 0);
  EXPECT_EQ(zip.Entries()->Items(1)->CentralHeader.GeneralPurposeBitFlag & 0x0800, 0x0800);
  EXPECT_EQ(zip.Entries()->Items(2)->FileName(), slash);
  zip.Close();
  ExpectSound(archive);
  if (HavePeer("python3")) {
    std::string out;
    EXPECT_EQ(Shell("python3 -c \"import sys,zipfile; print(len(zipfile.ZipFile(sys.argv[1])"
                    ".namelist()))\" " +
                        Quote(archive),
                    &out),
              0)
        << out;
    EXPECT_EQ(out, "3\n");
  }
}

// --- Zip64 -------------------------------------------------------------------------

namespace {

// Files Count small files in folders of a thousand below Root; answers the
// stored names (relative to Root) with their bytes.
std::map<std::string, std::string> MakeManyFiles(const std::string& Root, int Count) {
  std::map<std::string, std::string> files;
  for (int i = 0; i < Count; ++i) {
    const std::string folder = "d" + std::to_string(i / 1000);
    if (i % 1000 == 0) ForceDirectories(Root + "/" + folder);
    const std::string name = folder + "/f" + std::to_string(i) + ".txt";
    const std::string data = "file " + std::to_string(i) + "\n";
    WriteFileBytes(Root + "/" + name, data);
    files[name] = data;
  }
  return files;
}

// Every file entry of the archive has the bytes Files says (each checked against
// its CRC-32 on the way), and every file is there.
void ExpectContents(TMoxZip& Zip, const std::map<std::string, std::string>& Files,
                    const std::string& What) {
  size_t seen = 0;
  for (int i = 0; i < Zip.Entries()->Count(); ++i) {
    auto* e = Zip.Entries()->Items(i);
    if (e->Folder()) continue;
    auto it = Files.find(e->FileName());
    ASSERT_TRUE(it != Files.end()) << What << ": " << e->FileName();
    TMemoryStream m;
    Zip.ExtractToStream(i, m);
    ASSERT_EQ(m.DataString(), it->second) << What << ": " << e->FileName();
    ++seen;
  }
  EXPECT_EQ(seen, Files.size()) << What;
}

// A classic archive of one stored entry of Size zeros whose data is a hole in
// the file, so that it costs no disk.
void WriteSparseZeros(const std::string& Archive, const std::string& Name, uint64_t Size) {
  const uint32_t crc = ZerosCrc(Size);
  std::string head;
  Put32(head, 0x04034B50);
  Put16(head, 20);
  Put32(head, 0);
  Put32(head, 0x5A210000);
  Put32(head, crc);
  Put32(head, uint32_t(Size));
  Put32(head, uint32_t(Size));
  Put16(head, uint32_t(Name.size()));
  Put16(head, 0);
  head += Name;
  std::string dir;
  Put32(dir, 0x02014B50);
  Put32(dir, 20 | 20 << 16);
  Put32(dir, 0);
  Put32(dir, 0x5A210000);
  Put32(dir, crc);
  Put32(dir, uint32_t(Size));
  Put32(dir, uint32_t(Size));
  Put16(dir, uint32_t(Name.size()));
  for (int i = 0; i < 4; ++i) Put16(dir, 0);
  Put32(dir, 0x20);
  Put32(dir, 0);
  dir += Name;
  const uint64_t dirStart = head.size() + Size;
  Put32(dir, 0x06054B50);
  Put32(dir, 0);
  Put16(dir, 1);
  Put16(dir, 1);
  Put32(dir, uint32_t(dir.size() - 12));
  Put32(dir, uint32_t(dirStart));
  Put16(dir, 0);
  FILE* f = std::fopen(Archive.c_str(), "wb");
  std::fwrite(head.data(), 1, head.size(), f);
  fseeko(f, off_t(dirStart), SEEK_SET);
  std::fwrite(dir.data(), 1, dir.size(), f);
  std::fclose(f);
}

const char* PyRead =
    "python3 -c \"import sys,zipfile; z=zipfile.ZipFile(sys.argv[1]); "
    "sys.stdout.buffer.write(str(z.getinfo(sys.argv[2]).file_size).encode() + b':' + "
    "z.read(sys.argv[3]))\" ";

}  // namespace

TEST(ZipInterop, RecordsPast4GiBStaySoundThroughAddsAndRemovals) {
  TempDir dir;
  const std::string archive = dir / "big.zip";
  // The zeros end 100 bytes below 4 GiB: what is added next lies past it.
  const uint64_t size = 0xFFFFFFFFull - 30 - 9 - 100;
  WriteSparseZeros(archive, "zeros.bin", size);
  const std::string one = SampleData(300, 5), two = SampleData(2000, 6);
  {
    TMoxZip zip;
    zip.Open(archive);
    ASSERT_TRUE(zip.IsZipFile());
    TStringStream a(one), b(two);
    zip.AddStream("after1.txt", 0x20, a, Now());
    zip.AddStream("after2.txt", 0x20, b, Now());
  }
  TMoxZip zip;
  zip.Open(archive);
  ASSERT_EQ(zip.Entries()->Count(), 3);
  EXPECT_FALSE(zip.EntriesDamaged());
  EXPECT_GT(zip.Entries()->Items(2)->HeaderOffset(), 0xFFFFFFFFull);
  EXPECT_GT(zip.EndRecord().OffsetOfStartOfCentralDirectory, 0xFFFFFFFFull);
  EXPECT_EQ(zip.Entries()->Items(0)->UnpackedSize(), size);
  for (const auto& [name, data] : {std::pair{"after1.txt", one}, std::pair{"after2.txt", two}}) {
    TMemoryStream m;
    zip.ExtractToStream(zip.Entries()->IndexOf(name), m);
    EXPECT_TRUE(m.DataString() == data) << name;
  }
  auto peersSee = [&](const char* When) {
    std::string out;
    if (HavePeer("unzip")) {
      EXPECT_EQ(Shell("unzip -tq " + Quote(archive) + " after2.txt", &out), 0) << When << out;
      Shell("unzip -Z1 " + Quote(archive), &out);
      EXPECT_NE(out.find("zeros.bin"), std::string::npos) << When << out;
    }
    if (HavePeer("python3")) {
      EXPECT_EQ(Shell(PyRead + Quote(archive) + " zeros.bin after2.txt", &out), 0) << When;
      EXPECT_TRUE(out == std::to_string(size) + ":" + two) << When << out.substr(0, 200);
    }
    if (HavePeer("7z")) {
      EXPECT_EQ(Shell("7z t -bd " + Quote(archive) + " after2.txt", &out), 0) << When << out;
    }
  };
  peersSee("after the adds");
  // The record after the first one moves down below 4 GiB: its Zip64 block goes.
  zip.Remove(zip.Entries()->IndexOf("after1.txt"));
  EXPECT_LT(zip.Entries()->Items(1)->HeaderOffset(), 0xFFFFFFFFull);
  peersSee("after a removal in place");
  // Without the zeros the archive is small again, and classic.
  zip.Remove(0);
  zip.Close();
  EXPECT_LT(ReadFileBytes(archive).size(), 5000u);
  EXPECT_EQ(ReadFileBytes(archive).find(std::string("PK\x06\x06", 4)), std::string::npos);
  ExpectSound(archive);
}

TEST(ZipInterop, AnEntryPast4GiBOfTheEnginePassesThePeers) {
  // Zeros made as they are read, deflated at the fastest level: the archive
  // stays small, and the sizes of 64 bits go into the Zip64 blocks.
  TempDir dir;
  const std::string archive = dir / "big.zip";
  WriteFileBytes(archive, Craft({Stored("first.txt", "first")}));
  const int64_t size = 4300000000ll;
  {
    TMoxZip zip;
    zip.Open(archive);
    zip.SetCompressionType(ctFast);
    TZeroStream zeros(size);
    auto* e = zip.AddStream("zeros.bin", 0x20, zeros, Now());
    EXPECT_EQ(e->UnpackedSize(), uint64_t(size));
    EXPECT_EQ(e->LocalHeader().ExtraFieldLength, 20);
    TStringStream last("last");
    zip.AddStream("last.txt", 0x20, last, Now());
  }
  const std::string bytes = ReadFileBytes(archive);
  EXPECT_LT(bytes.size(), 32u << 20);
  TMoxZip zip;
  zip.Open(archive);
  ASSERT_EQ(zip.Entries()->Count(), 3);
  EXPECT_EQ(zip.Entries()->Items(1)->UnpackedSize(), uint64_t(size));
  TNullStream sink;
  zip.ExtractToStream(1, sink);  // raises on a wrong CRC-32
  TMemoryStream m;
  zip.ExtractToStream(2, m);
  EXPECT_EQ(m.DataString(), "last");
  std::string out;
  if (HavePeer("python3")) {
    EXPECT_EQ(Shell(PyTest + Quote(archive), &out), 0) << out;
  }
  // 7-Zip and Info-ZIP test this entry too with MOXZIP_LARGE_TESTS set (see the
  // tools' tests); here Info-ZIP lists it and tests the small ones.
  if (HavePeer("unzip")) {
    EXPECT_EQ(Shell("unzip -tq " + Quote(archive) + " first.txt last.txt", &out), 0) << out;
    Shell("unzip -Z -l " + Quote(archive) + " zeros.bin", &out);
    EXPECT_NE(out.find(std::to_string(size)), std::string::npos) << out;
  }
}

TEST(ZipInterop, SeventyThousandEntriesOfTheEnginePassThePeers) {
  if (!HavePeer("unzip") && !HavePeer("python3") && !HavePeer("7z"))
    GTEST_SKIP() << "no peer installed";
  TempDir dir;
  const std::string archive = dir / "many.zip";
  WriteFileBytes(archive, Craft({}));
  std::map<std::string, std::string> files;
  {
    TMoxZip zip;
    zip.Open(archive);
    zip.SetCompressionType(ctFast);
    zip.BeginUpdate();
    for (int i = 0; i < 70000; ++i) {
      const std::string name = "d" + std::to_string(i / 1000) + "/f" + std::to_string(i);
      files[name] = std::to_string(i) + "\n";
      TStringStream s(files[name]);
      zip.AddStream(name, 0x20, s, Now());
    }
    zip.EndUpdate();
    ASSERT_EQ(zip.Entries()->Count(), 70070);
  }
  ExpectSound(archive);
  if (HavePeer("python3")) {
    std::string out;
    Shell(
        "python3 -c \"import sys,zipfile; print(len(zipfile.ZipFile(sys.argv[1]).namelist()))\" " +
            Quote(archive),
        &out);
    EXPECT_EQ(out, "70070\n");
  }
  TMoxZip zip;
  zip.Open(archive);
  ExpectContents(zip, files, "engine");
}

namespace {

// What a peer wrote from src/ into peer.zip lists and extracts here with the
// right bytes, and stays sound for every peer after an add and a removal.
void ExpectPeerArchiveWorks(const std::string& Folder,
                            const std::map<std::string, std::string>& Files,
                            const std::string& What, bool AllPeers = true) {
  const std::string archive = Folder + "/peer.zip";
  const std::string bytes = ReadFileBytes(archive);
  ASSERT_TRUE(bytes.find(std::string("PK\x06\x06", 4)) != std::string::npos ||
              bytes.find(std::string("\x01\x00\x10\x00", 4)) != std::string::npos)
      << What << ": no Zip64 record or block to read";
  {
    TMoxZip zip;
    zip.Open(archive);
    ASSERT_TRUE(zip.IsZipFile()) << What;
    EXPECT_FALSE(zip.EntriesDamaged()) << What;
    ExpectContents(zip, Files, What);
    TStringStream extra(SampleData(40000, 11));
    zip.SetStoreRelativePath(false);
    zip.AddStream("added.bin", 0x20, extra, Now());
    zip.Remove(0);
  }
  std::string out;
  if (AllPeers) {
    ExpectSound(archive);
  } else {
    // The quick ones: both test every entry's CRC-32.
    EXPECT_EQ(Shell("unzip -tq " + Quote(archive), &out), 0) << What << out;
    if (HavePeer("7z")) {
      EXPECT_EQ(Shell("7z t -bd " + Quote(archive), &out), 0) << What << out;
    }
  }
  TMoxZip zip;
  zip.Open(archive);
  TMemoryStream m;
  zip.ExtractToStream(zip.Entries()->IndexOf("added.bin"), m);
  EXPECT_TRUE(m.DataString() == SampleData(40000, 11)) << What;
}

}  // namespace

TEST(ZipInterop, PeerArchivesOfMoreThan65535Entries) {
  if (!HavePeer("unzip")) GTEST_SKIP() << "unzip missing";
  TempDir dir;
  // Just past what the classic end record counts (bsdtar's Zip64 end record is
  // read in its forced case below: writing so many files takes it long).
  const std::map<std::string, std::string> files = MakeManyFiles(dir / "src", 66000);
  struct {
    const char* Tool;
    const char* Command;  // run in src/, writes ../peer.zip
  } peers[] = {
      {"zip", "zip -q -r ../peer.zip ."},
      {"7z", "7z a -tzip -bd ../peer.zip . >/dev/null"},
      {"python3",
       "python3 -c \"import zipfile,os\n"
       "z=zipfile.ZipFile('../peer.zip','w')\n"
       "for r,d,f in os.walk('.'):\n"
       "  for n in f: p=os.path.join(r,n); z.write(p, os.path.relpath(p,'.'))\n"
       "z.close()\""},
  };
  for (const auto& p : peers) {
    if (!HavePeer(p.Tool)) continue;
    DeleteFile(dir / "peer.zip");
    std::string out;
    ASSERT_EQ(Shell("cd " + Quote(dir / "src") + " && " + p.Command, &out), 0) << out;
    ExpectPeerArchiveWorks(dir.Path(), files, p.Tool, false);
  }
}

namespace {

// The Zip64 forms peers give small entries whose size they did not know in
// advance, or when asked to.
struct TZip64PeerCase {
  const char* Name;
  const char* Tool;
  const char* Command;  // run in the folder holding src/; writes peer.zip
  bool Stdin;           // the one entry "-" holds the bytes of src/d0/f0.txt
};

class ZipPeerZip64Archives : public testing::TestWithParam<TZip64PeerCase> {};

}  // namespace

TEST_P(ZipPeerZip64Archives, ListExtractAndStaySoundAfterEdits) {
  const TZip64PeerCase& c = GetParam();
  if (!HavePeer(c.Tool) || !HavePeer("unzip")) GTEST_SKIP() << c.Tool << " or unzip missing";
  TempDir dir;
  std::map<std::string, std::string> files = MakeManyFiles(dir / "src", 300);
  if (c.Stdin) files = {{"-", files["d0/f0.txt"]}};
  std::string out;
  ASSERT_EQ(Shell("cd " + Quote(dir.Path()) + " && " + c.Command, &out), 0) << out;
  ExpectPeerArchiveWorks(dir.Path(), files, c.Name);
}

INSTANTIATE_TEST_SUITE_P(
    Peers, ZipPeerZip64Archives,
    testing::Values(
        TZip64PeerCase{"zip_from_stdin", "zip", "zip -q peer.zip - < src/d0/f0.txt", true},
        TZip64PeerCase{"zip_stdin_to_pipe", "zip", "zip -q - - < src/d0/f0.txt | cat > peer.zip",
                       true},
        TZip64PeerCase{"python_forced", "python3",
                       "python3 -c \"import zipfile,os\n"
                       "z=zipfile.ZipFile('peer.zip','w',zipfile.ZIP_DEFLATED)\n"
                       "for r,d,f in os.walk('src'):\n"
                       "  for n in f:\n"
                       "    p=os.path.join(r,n)\n"
                       "    with z.open(os.path.relpath(p,'src'),'w',force_zip64=True) as o:\n"
                       "      o.write(open(p,'rb').read())\n"
                       "z.close()\"",
                       false},
        TZip64PeerCase{"bsdtar_forced", "bsdtar",
                       "cd src && bsdtar --format zip --options zip:zip64 -cf ../peer.zip d*",
                       false}),
    [](const auto& info) { return std::string(info.param.Name); });
