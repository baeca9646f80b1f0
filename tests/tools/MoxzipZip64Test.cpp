// moxzip and an entry of 5 GB, both ways: written here and tested by the peers,
// written by the peers and listed, tested and edited here. The source is a
// sparse file of zeros, so its archives stay small; still these take minutes and
// run only when MOXZIP_LARGE_TESTS is set (the engine's own test of an entry past
// 4 GiB runs always).
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdlib>

#include "TempDir.h"
#include "platform/rtl/SysUtils.h"
#include "zip/ZipTestUtil.h"

namespace {

constexpr uint64_t Size = 5000000000ull;

int Moxzip(const std::string& Args, std::string* Output = nullptr) {
  return Shell(std::string(MOXZIP_EXE) + " " + Args, Output);
}

const char* PyTest =
    "python3 -c \"import sys,zipfile; z=zipfile.ZipFile(sys.argv[1]); "
    "sys.exit(1 if z.testzip() is not None else 0)\" ";

bool LargeTests() {
  return std::getenv("MOXZIP_LARGE_TESTS") != nullptr;
}

// The line of Name in moxzip's script listing.
std::string ListedLine(const std::string& Archive, const std::string& Name) {
  std::string out;
  EXPECT_EQ(Moxzip("list --tsv " + Quote(Archive), &out), 0) << out;
  const size_t at = out.find(Name + "\t");
  return at == std::string::npos ? std::string() : out.substr(at, out.find('\n', at) - at);
}

// The entry Name of 5 GB in Folder/peer.zip: moxzip lists it with its size and
// CRC-32, decodes it with the right CRC-32, and keeps the archive sound through
// an add and a removal of Folder/small.txt.
void ExpectLargeEntryWorks(const std::string& Folder, const std::string& Name) {
  const std::string archive = Folder + "/peer.zip";
  const std::string line = ListedLine(archive, Name);
  EXPECT_NE(line.find("\t5000000000\t"), std::string::npos) << line;
  EXPECT_NE(line.find("\t" + IntToHex(ZerosCrc(Size), 8) + "\t"), std::string::npos) << line;
  std::string out;
  EXPECT_EQ(Moxzip("test -q " + Quote(archive), &out), 0) << out;
  const std::string in = "cd " + Quote(Folder) + " && " + MOXZIP_EXE;
  EXPECT_EQ(Shell(in + " add -q peer.zip small.txt", &out), 0) << out;
  EXPECT_NE(ListedLine(archive, "small.txt"), "");
  EXPECT_EQ(Shell(in + " remove peer.zip small.txt", &out), 0) << out;
  EXPECT_EQ(Moxzip("test -q " + Quote(archive), &out), 0) << out;
}

}  // namespace

TEST(MoxzipZip64, AnEntryOf5GBWrittenHerePassesThePeers) {
  if (!LargeTests()) GTEST_SKIP() << "set MOXZIP_LARGE_TESTS=1 to run (half a minute)";
  TempDir dir;
  WriteFileBytes(dir / "zeros.bin", "");
  ASSERT_EQ(truncate((dir / "zeros.bin").c_str(), off_t(Size)), 0);
  ASSERT_EQ(Shell("cd " + Quote(dir.Path()) + " && " + MOXZIP_EXE +
                  " add -q --level 1 big.zip zeros.bin"),
            0);
  const std::string archive = dir / "big.zip";
  EXPECT_LT(ReadFileBytes(archive).size(), 64u << 20);
  const std::string line = ListedLine(archive, "zeros.bin");
  EXPECT_NE(line.find("\t5000000000\t"), std::string::npos) << line;
  std::string out;
  EXPECT_EQ(Moxzip("test -q " + Quote(archive), &out), 0) << out;
  if (HavePeer("7z")) {
    EXPECT_EQ(Shell("7z t -bd " + Quote(archive), &out), 0) << out;
  }
  if (HavePeer("python3")) {
    EXPECT_EQ(Shell(PyTest + Quote(archive), &out), 0) << out;
  }
  if (HavePeer("unzip")) {
    EXPECT_EQ(Shell("unzip -tq " + Quote(archive), &out), 0) << out;
  }
}

TEST(MoxzipZip64, AnEntryOf5GBWrittenByThePeersWorksHere) {
  if (!LargeTests()) GTEST_SKIP() << "set MOXZIP_LARGE_TESTS=1 to run (a few minutes)";
  TempDir dir;
  WriteFileBytes(dir / "zeros.bin", "");
  ASSERT_EQ(truncate((dir / "zeros.bin").c_str(), off_t(Size)), 0);
  WriteFileBytes(dir / "small.txt", "small\n");
  struct {
    const char* Tool;
    const char* Command;  // run in the folder, writes peer.zip
    const char* Name;     // of the large entry
  } peers[] = {
      {"zip", "zip -q -1 peer.zip zeros.bin", "zeros.bin"},
      {"zip", "zip -q -1 - - < zeros.bin > peer.zip", "-"},
      {"7z", "7z a -tzip -mx1 -bd peer.zip zeros.bin >/dev/null", "zeros.bin"},
      {"python3",
       "python3 -c \"import zipfile\n"
       "z=zipfile.ZipFile('peer.zip','w',zipfile.ZIP_DEFLATED,compresslevel=1)\n"
       "z.write('zeros.bin')\nz.close()\"",
       "zeros.bin"},
      {"bsdtar", "bsdtar --format zip --options zip:compression-level=1 -cf peer.zip zeros.bin",
       "zeros.bin"},
  };
  for (const auto& p : peers) {
    if (!HavePeer(p.Tool)) continue;
    DeleteFile(dir / "peer.zip");
    std::string out;
    ASSERT_EQ(Shell("cd " + Quote(dir.Path()) + " && " + p.Command, &out), 0) << out;
    ExpectLargeEntryWorks(dir.Path(), p.Name);
    if (HavePeer("7z")) {
      EXPECT_EQ(Shell("7z t -bd " + Quote(dir / "peer.zip"), &out), 0) << p.Command << out;
    }
  }
}
