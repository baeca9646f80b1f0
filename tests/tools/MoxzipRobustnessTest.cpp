// moxzip under real trouble: killed with SIGKILL in the middle of an add, a file
// system that fills up, archives whose directory is lost, links and masks on
// real folders. The peers (Info-ZIP unzip, Python's zipfile) judge the results.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "TempDir.h"
#include "platform/rtl/SysUtils.h"
#include "zip/ZipTestUtil.h"

namespace {

int Moxzip(const std::string& Args, std::string* Output = nullptr) {
  return Shell(std::string(MOXZIP_EXE) + " " + Args, Output);
}

const char* PyTest =
    "python3 -c \"import sys,zipfile; z=zipfile.ZipFile(sys.argv[1]); "
    "sys.exit(1 if z.testzip() is not None else 0)\" ";

// Whether both peers find the archive sound, every entry's CRC included.
bool PeersFindSound(const std::string& Archive, std::string& Why) {
  if (Shell("unzip -tq " + Quote(Archive), &Why) != 0) return false;
  return Shell(PyTest + Quote(Archive), &Why) == 0;
}

std::string Listing(const std::string& Archive) {
  std::string out;
  Shell("unzip -Z1 " + Quote(Archive), &out);
  return out;
}

// Runs moxzip with Args in Folder and kills it with SIGKILL after Delay, unless
// it ended first; answers whether it was still running.
bool RunAndKill(const std::string& Folder, const std::vector<std::string>& Args,
                std::chrono::microseconds Delay) {
  pid_t pid = fork();
  if (pid == 0) {
    if (chdir(Folder.c_str()) != 0) _exit(127);
    std::vector<char*> argv{const_cast<char*>(MOXZIP_EXE)};
    for (const auto& a : Args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    int null = ::open("/dev/null", O_WRONLY);
    dup2(null, 2);
    execv(MOXZIP_EXE, argv.data());
    _exit(127);
  }
  auto until = std::chrono::steady_clock::now() + Delay;
  int status = 0;
  while (std::chrono::steady_clock::now() < until) {
    if (waitpid(pid, &status, WNOHANG) == pid) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return WIFSIGNALED(status);
}

// How long a whole run of moxzip with Args takes in Folder, the fastest of two
// after Prepare, so that kills at parts of it land while it runs; a run that
// fails raises a test failure.
std::chrono::microseconds WholeRun(const std::string& Folder, const std::vector<std::string>& Args,
                                   const std::function<void()>& Prepare) {
  std::chrono::microseconds fastest = std::chrono::seconds(60);
  for (int i = 0; i < 2; ++i) {
    Prepare();
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(RunAndKill(Folder, Args, std::chrono::seconds(60)));
    fastest = std::min(fastest, std::chrono::duration_cast<std::chrono::microseconds>(
                                    std::chrono::steady_clock::now() - start));
  }
  return fastest;
}

bool HavePeers() {
  return HavePeer("unzip") && HavePeer("python3");
}

}  // namespace

TEST(MoxzipKilled, AnAddKilledAtAnyMomentLeavesEveryOldEntrySound) {
  if (!HavePeers()) GTEST_SKIP() << "unzip or python3 missing";
  TempDir dir;
  ForceDirectories(dir / "old");
  WriteFileBytes(dir / "old/a.txt", "alpha\n");
  WriteFileBytes(dir / "old/b.bin", SampleData(400000, 2));
  ASSERT_EQ(Moxzip("add -q " + Quote(dir / "base.zip") + " " + Quote(dir / "old")), 0);
  const std::string oldList = Listing(dir / "base.zip");
  // New data: one large file, then many small ones (records, then the directory).
  ForceDirectories(dir / "new/many");
  WriteFileBytes(dir / "new/big.bin", SampleData(3 << 20, 3));
  for (int i = 0; i < 150; ++i)
    WriteFileBytes(dir / ("new/many/f" + std::to_string(i)), SampleData(3000, uint32_t(i)));
  const std::vector<std::string> args{"add", "-q", "--level", "6", "a.zip", "new"};

  // How long a whole add takes here, so that the kills spread over it.
  std::string copy = "cp " + Quote(dir / "base.zip") + " " + Quote(dir / "a.zip");
  const auto whole = WholeRun(dir.Path(), args, [&] { Shell(copy); });
  std::string why;
  ASSERT_TRUE(PeersFindSound(dir / "a.zip", why)) << why;

  int killedMidway = 0;
  for (int k = 1; k <= 9; ++k) {
    Shell(copy);
    killedMidway += RunAndKill(dir.Path(), args, whole * k / 10);
    EXPECT_TRUE(PeersFindSound(dir / "a.zip", why)) << "kill " << k << ":\n" << why;
    // Every old entry is still listed (the new ones are there or not, whole).
    std::string list = Listing(dir / "a.zip");
    EXPECT_EQ(list.substr(0, oldList.size()), oldList) << "kill " << k;
  }
  // The early kills at least land mid-way, however much faster the machine runs
  // now than when the whole run was timed (a loaded machine speeds up and slows
  // down from one run to the next).
  EXPECT_GE(killedMidway, 3);
}

// The names in Folder, hidden ones included.
std::vector<std::string> FolderNames(const std::string& Folder) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(Folder))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(MoxzipKilled, ABatchAddKilledLeavesNoTemporaryFiles) {
  // Files whose packed data outgrows the memory a waiting file may take, packed
  // side by side: the workers' buffers spill into files beside the archive.
  TempDir dir, tmp;
  TmpDirOverride tmpdir(tmp.Path());
  ForceDirectories(dir / "new");
  for (int i = 0; i < 40; ++i)
    WriteFileBytes(dir / ("new/f" + std::to_string(i)), SampleData(1 << 20, uint32_t(i)));
  const std::vector<std::string> args{"add",       "-q", "--level", "6",
                                      "--threads", "4",  "a.zip",   "new"};
  const auto whole = WholeRun(dir.Path(), args, [&] { DeleteFile(dir / "a.zip"); });
  ASSERT_EQ(FolderNames(dir.Path()), (std::vector<std::string>{"a.zip", "new"}));

  int killedMidway = 0;
  for (int k = 1; k <= 9; ++k) {
    DeleteFile(dir / "a.zip");
    killedMidway += RunAndKill(dir.Path(), args, whole * k / 10);
    std::vector<std::string> left = FolderNames(dir.Path());
    left.erase(std::remove(left.begin(), left.end(), "a.zip"), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"new"})) << "kill " << k;
    EXPECT_TRUE(FolderNames(tmp.Path()).empty()) << "kill " << k;
  }
  EXPECT_GE(killedMidway, 3);  // as above
}

TEST(MoxzipFullDisk, FailuresNameTheEntryAndLeaveNothingWrong) {
  if (!HavePeer("unshare") || Shell("unshare -rm true") != 0)
    GTEST_SKIP() << "no mount namespace for a small file system";
  TempDir dir;
  WriteFileBytes(dir / "big.bin", SampleData(3 << 20, 5));
  for (const char* n : {"a.txt", "c.txt"}) WriteFileBytes(dir / n, n);
  ASSERT_EQ(Shell("cd " + Quote(dir.Path()) + " && " + MOXZIP_EXE +
                  " add -q --level 0 x.zip a.txt big.bin c.txt"),
            0);
  WriteFileBytes(dir / "one.bin", SampleData(1 << 20, 6));
  const std::string exe = MOXZIP_EXE;
  // Everything happens inside the namespace, on a 2 MB file system; the script
  // reports what it sees.
  std::string script =
      "set -u; cd " + Quote(dir.Path()) +
      " && mkdir small && mount -t tmpfs -o size=2m tmpfs small" + " && { " + exe +
      " extract x.zip -q -d small/out; echo extract=$?;" +
      " ls -A small/out | tr '\\n' ' '; echo;" + " mount -o remount,size=8m small; " + exe +
      " extract x.zip -q -d small/out;" +
      " echo again=$?; cmp big.bin small/out/big.bin && echo same;" +
      " rm -rf small/out; cp x.zip small/x.zip; cp x.zip before.zip;" +
      " mount -o remount,size=3500k small; " + exe + " add -q small/x.zip one.bin; echo add=$?;" +
      " cmp before.zip small/x.zip && echo unchanged; }";
  std::string out;
  Shell("unshare -rm sh -c " + Quote(script), &out);
  EXPECT_NE(out.find("Cannot extract big.bin: No space left on device"), std::string::npos) << out;
  EXPECT_NE(out.find("extract=1\na.txt c.txt \n"), std::string::npos) << out;
  EXPECT_NE(out.find("again=0\nsame\n"), std::string::npos) << out;
  EXPECT_NE(out.find("Cannot add one.bin: No space left on device"), std::string::npos) << out;
  EXPECT_NE(out.find("add=1\nunchanged\n"), std::string::npos) << out;
}

TEST(MoxzipRepair, DirectoriesAreRebuiltFromTheLocalRecords) {
  if (!HavePeers()) GTEST_SKIP() << "unzip or python3 missing";
  TempDir dir;
  std::string full = Craft({Stored("a.txt", "alpha"), Stored("dir/", ""),
                            Stored("dir/b.bin", SampleData(50000)), Stored("c.txt", "gamma")},
                           "kept comment");
  const size_t cd = full.find(std::string("PK\x01\x02", 4));
  const size_t third = full.find("dir/b.bin") - 30;
  struct {
    const char* Name;
    std::string Bytes;
    int Entries;
    const char* Dropped;
  } cases[] = {
      {"cut in the third record's data", full.substr(0, third + 30 + 9 + 1000), 2, "dir/b.bin"},
      {"directory lost", full.substr(0, cd), 4, nullptr},
      {"directory unreadable",
       [&] {
         std::string b = full;
         b[cd + 2] = 'X';
         return b;
       }(),
       4, nullptr},
  };
  for (const auto& c : cases) {
    std::string archive = dir / "r.zip";
    WriteFileBytes(archive, c.Bytes);
    std::string out;
    ASSERT_EQ(Moxzip("repair " + Quote(archive), &out), 0) << c.Name << "\n" << out;
    if (c.Dropped) {
      EXPECT_NE(out.find(std::string("dropped ") + c.Dropped + ": its data is cut off"),
                std::string::npos)
          << c.Name << "\n"
          << out;
    }
    EXPECT_NE(out.find("repaired"), std::string::npos) << out;
    EXPECT_TRUE(PeersFindSound(archive, out)) << c.Name << "\n" << out;
    TMoxZip zip;
    zip.Open(archive);
    EXPECT_EQ(zip.Entries()->Count(), c.Entries) << c.Name;
    EXPECT_FALSE(zip.EntriesDamaged()) << c.Name;
  }
}

TEST(MoxzipExtract, LinksInTheWayAndTheUmaskOnRealFolders) {
  TempDir dir;
  ForceDirectories(dir / "out");
  ForceDirectories(dir / "elsewhere");
  ASSERT_EQ(symlink((dir / "elsewhere").c_str(), (dir / "out/d").c_str()), 0);
  WriteFileBytes(dir / "x.zip", Craft({Stored("d/planted", "x"), UnixEntry("run", "#!", 0100775),
                                       UnixEntry("up", "../../outside", 0120777)}));
  std::string out;
  EXPECT_EQ(Shell("umask 077 && " + std::string(MOXZIP_EXE) + " extract --paths -q -d " +
                      Quote(dir / "out") + " " + Quote(dir / "x.zip"),
                  &out),
            1);
  EXPECT_NE(out.find("These entries were not extracted:"), std::string::npos) << out;
  EXPECT_NE(out.find("d/planted"), std::string::npos) << out;
  EXPECT_NE(out.find("up: the link to \"../../outside\" leads outside the folder"),
            std::string::npos)
      << out;
  EXPECT_TRUE(FindFiles(dir / "elsewhere", "*", faAnyFile | faHidden).empty());
  EXPECT_EQ(FileGetMode(dir / "out/run") & 07777, 0700);
}

TEST(MoxzipAdd, AFailedAddLeavesTheArchiveByteIdentical) {
  TempDir dir;
  WriteFileBytes(dir / "good.txt", SampleData(100000));
  WriteFileBytes(dir / "x.zip", Craft({Stored("old.txt", "old")}, "c"));
  const std::string before = ReadFileBytes(dir / "x.zip");
  std::string out;
  // The second file is missing: the first one, and its folders, do not stay.
  EXPECT_EQ(Moxzip("add -q " + Quote(dir / "x.zip") + " " + Quote(dir / "good.txt") + " " +
                       Quote(dir / "missing.txt"),
                   &out),
            1);
  EXPECT_TRUE(ReadFileBytes(dir / "x.zip") == before) << out;
  EXPECT_EQ(Moxzip("add -q " + Quote(dir / "new.zip") + " " + Quote(dir / "good.txt") + " " +
                   Quote(dir / "missing.txt")),
            1);
  EXPECT_FALSE(FileExists(dir / "new.zip"));
}

TEST(MoxzipAdd, ABackslashInAFileNameIsAName) {
  TempDir dir;
  WriteFileBytes(dir / "a\\b.txt", "backslash");
  std::string out;
  ASSERT_EQ(
      Shell("cd " + Quote(dir.Path()) + " && " + MOXZIP_EXE + " add -q x.zip 'a\\b.txt'", &out), 0)
      << out;
  ASSERT_EQ(Moxzip("list --tsv " + Quote(dir / "x.zip"), &out), 0);
  EXPECT_EQ(out.substr(0, out.find('\t')), "a\\\\b.txt") << out;
  if (HavePeer("python3")) {
    Shell("python3 -c \"import sys,zipfile; print(zipfile.ZipFile(sys.argv[1]).namelist())\" " +
              Quote(dir / "x.zip"),
          &out);
    EXPECT_EQ(out, "['a\\\\b.txt']\n");
  }
}
