// Interoperability with the tools installed here: archives the engine writes pass
// their checks, and archives they write open, extract and stay sound after the
// engine edits them. A missing tool skips its cases.
#include <gtest/gtest.h>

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
