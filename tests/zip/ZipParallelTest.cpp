// Batch adds packed on several threads: the same archive bytes and the same
// events, on the calling thread, as on one thread; a failure or a cancel in the
// middle ends the call as on one thread; a fixed number of files waits at any
// time, no temporary file stays and every worker is gone when the call returns.
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

#include "TempDir.h"
#include "ZipTestUtil.h"
#include "zip/ZipTree.h"
#include "zip/detail/ZipPackPool.h"

namespace {

// Names in a folder of the process's /proc entry (threads, open files).
std::vector<std::string> ProcEntries(const std::string& Folder) {
  std::vector<std::string> names;
  if (DIR* d = opendir(Folder.c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(d);
  }
  return names;
}

size_t ThreadCount() {
  return ProcEntries("/proc/self/task").size();
}

// The threads of the process before a test starts any; one started and joined
// first, as a sanitizer's runtime adds a thread of its own with the first one.
size_t ThreadsBefore() {
  std::thread([] {}).join();
  return ThreadCount();
}

// Open files whose path starts with Prefix.
size_t OpenFilesBelow(const std::string& Prefix) {
  size_t n = 0;
  for (const std::string& fd : ProcEntries("/proc/self/fd")) {
    char target[4096];
    ssize_t len = readlink(("/proc/self/fd/" + fd).c_str(), target, sizeof target);
    if (len > 0 && std::string(target, size_t(len)).rfind(Prefix, 0) == 0) ++n;
  }
  return n;
}

// The temporary folder of the process, for as long as the test runs: a folder of
// the test's own, so that what the engine leaves in it can be seen.
class TPrivateTemp {
 public:
  explicit TPrivateTemp(const TempDir& Dir) : FOld(GetTempDir()), FPath(Dir / "tmp") {
    ForceDirectories(FPath);
    setenv("TMPDIR", FPath.c_str(), 1);
  }
  ~TPrivateTemp() { setenv("TMPDIR", FOld.c_str(), 1); }
  // The engine's temporary files beside archives in Folder and in this folder.
  std::vector<std::string> Leftovers(const std::string& Folder) const {
    std::vector<std::string> found;
    for (const std::string& dir : {Folder, FPath})
      for (const std::string& n : ProcEntries(dir))
        if (n.rfind(".moxzip.", 0) == 0 || n.rfind("moxzip", 0) == 0) found.push_back(n);
    return found;
  }

 private:
  std::string FOld, FPath;
};

// A tree of Files files of mixed sizes below Root/tree: empty ones, small text,
// 100 KB samples, a few of 1.5 MB that do not compress (they spill out of memory
// and fill many output buffers), in folders three deep, with empty folders.
void MakeTree(const std::string& Root, int Files) {
  const char* folders[] = {"", "a/", "a/b/", "c/", "c/d/e/", "f g/"};
  for (const char* f : folders) ForceDirectories(Root + "/tree/" + f);
  ForceDirectories(Root + "/tree/a/empty");
  ForceDirectories(Root + "/tree/x/y");
  for (int i = 0; i < Files; ++i) {
    std::string data;
    if (i % 9 == 4)
      data = "";
    else if (i % 50 == 17)
      data = RandomBytes(1500000, uint32_t(i));
    else if (i % 7 == 3)
      data = SampleData(100000, uint32_t(i));
    else
      data = SampleData(size_t(1 + (i * 7919) % 5000), uint32_t(i));
    WriteFileBytes(Root + "/tree/" + folders[i % 6] + "f" + std::to_string(i) + ".dat", data);
  }
}

struct TMode {
  const char* Name;
  bool File;
  TZipSaveMethod Save;
  bool Temp;
  int Files;  // rebuilding adds copy the whole archive each: fewer files
};
void PrintTo(const TMode& M, std::ostream* Out) {
  *Out << M.Name;
}

const TMode Modes[] = {{"file_fast", true, FastSave, false, 300},
                       {"memory_fast", false, FastSave, false, 300},
                       {"file_rebuild_temp", true, RebuildAll, true, 24},
                       {"memory_rebuild_memory", false, RebuildAll, false, 24}};

// An archive that already holds two entries the batch replaces, in the place of
// the mode, with every event logged as text; events off the calling thread are
// logged as such.
class TLoggedArchive {
 public:
  TLoggedArchive(const TMode& M, const TempDir& Dir, int Threads)
      : FFile(M.File), FName(Dir / ("a" + std::to_string(Threads) + ".zip")) {
    const std::string bytes =
        Craft({Stored("tree/f6.dat", "old six"), Stored("keep.txt", SampleData(5000)),
               Stored("tree/a/f7.dat", "old seven")},
              "comment");
    if (FFile) {
      WriteFileBytes(FName, bytes);
      Zip.Open(FName);
    } else {
      FMemory = new TMemoryStream;
      FMemory->Write(bytes.data(), int64_t(bytes.size()));
      Zip.Open(FMemory);
    }
    Zip.SetSaveMethod(M.Save);
    Zip.SetUseTempFiles(M.Temp);
    Zip.SetCompressionType(ctNormal);
    Zip.SetMaxThreads(Threads);
    const std::thread::id caller = std::this_thread::get_id();
    auto log = [this, caller](std::string What) {
      if (std::this_thread::get_id() != caller) What += " OFF THE CALLING THREAD";
      Log.push_back(std::move(What));
    };
    auto pair = [](const char* K, int64_t A, int64_t B) {
      return std::string(K) + " " + std::to_string(A) + "/" + std::to_string(B);
    };
    Zip.OnProgress = [=](TObject*, int64_t D, int64_t T) { log(pair("progress", D, T)); };
    Zip.OnCompressFile = [=](TObject*, int C, int T) { log(pair("compress", C, T)); };
    Zip.OnRebuildZip = [=](TObject*, int C, int T) { log(pair("rebuild", C, T)); };
    Zip.OnRemoveItems = [=](TObject*, int C, int T) { log(pair("remove", C, T)); };
    Zip.OnAddItem = [=](TObject*, const std::string& N) { log("add " + N); };
    Zip.OnZipChange = [=](TObject*, int C) { log("change " + std::to_string(C)); };
  }
  ~TLoggedArchive() {
    Zip.OnZipChange = nullptr;
    Zip.Close();
    delete FMemory;
  }
  std::string Bytes() const { return FFile ? ReadFileBytes(FName) : FMemory->DataString(); }

  TMoxZip Zip;
  std::vector<std::string> Log;

 private:
  bool FFile;
  std::string FName;
  TMemoryStream* FMemory = nullptr;
};

// The files of the tree in the walk's order.
TStrings FileList(const TempDir& Dir) {
  TStrings list;
  for (const TAddItem& item : ListTree(Dir / "tree", "tree"))
    if (FileExists(item.Path)) list.Add(item.Path);
  return list;
}

// What a batch does to the archive, by name.
struct TBatch {
  const char* Name;
  std::function<void(TLoggedArchive&, const TempDir&)> Run;
};
void PrintTo(const TBatch& B, std::ostream* Out) {
  *Out << B.Name;
}

const TBatch Batches[] = {
    {"AddTree", [](TLoggedArchive& A,
                   const TempDir& D) { EXPECT_TRUE(A.Zip.AddTree(D / "tree", "tree").empty()); }},
    {"AddFiles",
     [](TLoggedArchive& A, const TempDir& D) {
       A.Zip.SetStoreFolders(false);  // folder entries made on the way carry the clock's time
       EXPECT_TRUE(A.Zip.AddFiles(FileList(D)));
     }},
    {"AddFilesWhileAHandlerChangesTheLevel",
     [](TLoggedArchive& A, const TempDir& D) {
       A.Zip.SetStoreFolders(false);
       A.Zip.SetStoreRelativePath(false);
       int added = 0;
       auto log = A.Zip.OnAddItem;
       A.Zip.OnAddItem = [&, log](TObject* S, const std::string& N) {
         log(S, N);
         if (++added == 5) A.Zip.SetCompressionType(ctFast);
       };
       EXPECT_TRUE(A.Zip.AddFiles(FileList(D)));
     }},
};

class ZipParallelModes : public testing::TestWithParam<std::tuple<TMode, TBatch>> {};

}  // namespace

TEST_P(ZipParallelModes, ThreadCountsGiveTheSameBytesAndTheSameEvents) {
  const auto& [mode, batch] = GetParam();
  TempDir dir;
  TPrivateTemp temp(dir);
  MakeTree(dir.Path(), mode.Files);
  const size_t threadsBefore = ThreadsBefore();
  TLoggedArchive one(mode, dir, 1), eight(mode, dir, 8);
  batch.Run(one, dir);
  batch.Run(eight, dir);
  EXPECT_EQ(ThreadCount(), threadsBefore);
  EXPECT_TRUE(temp.Leftovers(dir.Path()).empty());

  EXPECT_TRUE(one.Bytes() == eight.Bytes());
  ASSERT_EQ(one.Log.size(), eight.Log.size());
  for (size_t i = 0; i < one.Log.size(); ++i) ASSERT_EQ(one.Log[i], eight.Log[i]) << "event " << i;
  for (const std::string& e : eight.Log) EXPECT_EQ(e.find("OFF THE"), std::string::npos) << e;
  // The log is not trivially empty: the large files report their output buffers.
  EXPECT_NE(std::find_if(eight.Log.begin(), eight.Log.end(),
                         [](const std::string& e) { return e.rfind("compress", 0) == 0; }),
            eight.Log.end());
  EXPECT_EQ(eight.Log.back(), "change 2");

  TMemZip again(eight.Bytes());
  ASSERT_TRUE(again.Zip.IsZipFile());
  EXPECT_FALSE(again.Zip.EntriesDamaged());
  int files = 0;
  for (int i = 0; i < again.Zip.Entries()->Count(); ++i)
    if (!again.Zip.Entries()->Items(i)->Folder()) ++files;
  // The tree's walk stores the names the old entries have: those are replaced.
  const bool tree = std::string(batch.Name) == "AddTree";
  EXPECT_EQ(files, mode.Files + (tree ? 1 : 3));
  const int big = again.Zip.Entries()->IndexOf(tree ? "tree/f g/f17.dat" : "f17.dat");
  if (big >= 0) {
    EXPECT_EQ(again.Extract(big), RandomBytes(1500000, 17));
  }
}

INSTANTIATE_TEST_SUITE_P(Modes, ZipParallelModes,
                         testing::Combine(testing::ValuesIn(Modes), testing::ValuesIn(Batches)),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param).Name) + "_" +
                                  std::get<1>(info.param).Name;
                         });

namespace {

// A batch that meets a file it cannot read somewhere in the middle.
struct TFailure {
  const char* Name;
  std::function<std::string(const TempDir&)> Make;  // the troublesome path
  bool FailsAddPath;                                // AddPath takes a folder
};
const TFailure Failures[] = {
    {"APipe",  // refused when a worker opens it
     [](const TempDir& D) {
       mkfifo((D / "pipe").c_str(), 0600);
       return D / "pipe";
     },
     true},
    {"AFolder",  // refused by the add itself
     [](const TempDir& D) {
       ForceDirectories(D / "folder");
       return D / "folder";
     },
     false},
    {"AReadError",  // opens as a file, then its first read fails
     [](const TempDir&) { return std::string("/proc/self/mem"); }, true},
};

void PrintTo(const TFailure& F, std::ostream* Out) {
  *Out << F.Name;
}

class ZipParallelFailures : public testing::TestWithParam<TFailure> {};

}  // namespace

TEST_P(ZipParallelFailures, StopTheBatchWhereOneThreadStops) {
  TempDir dir;
  TPrivateTemp temp(dir);
  MakeTree(dir.Path(), 60);
  const std::string bad = GetParam().Make(dir);
  TStrings list = FileList(dir);
  list.Insert(30, bad);
  const std::string before30 = list[29], after30 = list[31];
  std::vector<TAddItem> items;
  for (int i = 0; i < list.Count(); ++i) items.push_back({list[i], "n" + std::to_string(i)});

  struct TOutcome {
    std::string Bytes, Error;
    std::vector<std::string> Log;
    bool Returned = true;
  };
  auto run = [&](int Threads, bool Paths) {
    TLoggedArchive a(Modes[0], dir, Threads);
    a.Zip.SetStoreFolders(false);
    TOutcome o;
    if (Paths) {
      try {
        a.Zip.AddPaths(items);
      } catch (const std::exception& e) {
        o.Error = e.what();
      }
    } else {
      o.Returned = a.Zip.AddFiles(list);
    }
    EXPECT_EQ(a.Zip.Entries()->IndexOf(Paths ? "n29" : before30) >= 0, true);
    EXPECT_EQ(a.Zip.Entries()->IndexOf(Paths ? "n31" : after30), -1);
    o.Bytes = a.Bytes();
    o.Log = a.Log;
    return o;
  };
  for (bool paths : {false, true}) {
    if (paths && !GetParam().FailsAddPath) continue;
    SCOPED_TRACE(paths ? "AddPaths" : "AddFiles");
    const TOutcome one = run(1, paths), eight = run(8, paths);
    EXPECT_FALSE(one.Returned && one.Error.empty());
    EXPECT_EQ(eight.Returned, one.Returned);
    EXPECT_EQ(eight.Error, one.Error);
    EXPECT_TRUE(eight.Bytes == one.Bytes);
    EXPECT_EQ(eight.Log, one.Log);
  }
  EXPECT_TRUE(temp.Leftovers(dir.Path()).empty());
}

INSTANTIATE_TEST_SUITE_P(Table, ZipParallelFailures, testing::ValuesIn(Failures),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(ZipParallel, ACancelLeavesTheArchiveAsBeforeTheCall) {
  TempDir dir;
  TPrivateTemp temp(dir);
  MakeTree(dir.Path(), 120);
  const TStrings list = FileList(dir);
  const size_t threadsBefore = ThreadsBefore();
  TLoggedArchive a(Modes[0], dir, 8);
  const std::string before = a.Bytes();
  const int entries = a.Zip.Entries()->Count();
  auto unchanged = [&](const char* How) {
    EXPECT_TRUE(a.Bytes() == before) << How;
    EXPECT_EQ(a.Zip.Entries()->Count(), entries) << How;
    EXPECT_FALSE(a.Zip.CancelRequested()) << How;
    EXPECT_EQ(ThreadCount(), threadsBefore) << How;
    EXPECT_TRUE(temp.Leftovers(dir.Path()).empty()) << How;
  };
  // From a handler on the calling thread, between two files.
  int added = 0;
  a.Zip.OnAddItem = [&](TObject*, const std::string&) {
    if (++added == 40) a.Zip.Cancel();
  };
  EXPECT_THROW(a.Zip.AddFiles(list), EAbort);
  EXPECT_EQ(added, 40);
  unchanged("between files");
  // In the middle of a large file's data, told by its progress.
  a.Zip.OnAddItem = nullptr;
  a.Zip.OnProgress = [&](TObject*, int64_t Done, int64_t Total) {
    if (Total == 1500000 && Done > 500000) a.Zip.Cancel();
  };
  EXPECT_THROW(a.Zip.AddTree(dir / "tree", "tree"), EAbort);
  unchanged("inside a file");
  // From another thread, while the batch runs.
  a.Zip.OnProgress = nullptr;
  std::promise<void> cancelled;
  std::thread other;
  added = 0;
  a.Zip.OnAddItem = [&](TObject*, const std::string&) {
    if (++added != 10) return;
    other = std::thread([&] {
      a.Zip.Cancel();
      cancelled.set_value();
    });
    cancelled.get_future().wait();
  };
  EXPECT_THROW(a.Zip.AddFiles(list), EAbort);
  other.join();
  unchanged("from another thread");
}

TEST(ZipParallel, AFixedNumberOfFilesWaitsAndNoTemporaryFileStays) {
  TempDir dir;
  TPrivateTemp temp(dir);
  MakeTree(dir.Path(), 200);
  TLoggedArchive a(Modes[0], dir, 4);
  size_t most = 0;
  int added = 0;
  a.Zip.OnAddItem = [&](TObject*, const std::string&) {
    // A slow handler lets the workers run ahead as far as they may.
    if (++added % 50 == 1) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    most = std::max(most, OpenFilesBelow(dir / "tree/"));
  };
  EXPECT_TRUE(a.Zip.AddTree(dir / "tree", "tree").empty());
  EXPECT_GT(most, 4u);  // the workers were ahead
  // A fixed number per worker, the one being written among them.
  EXPECT_LE(most, 4 * TPackPool::FilesPerWorker);
  EXPECT_EQ(OpenFilesBelow(dir / "tree/"), 0u);
  EXPECT_TRUE(temp.Leftovers(dir.Path()).empty());
}

TEST(ZipParallel, TreesKeepTheirFolderEntriesAndLeaveOutWhatCannotBeRead) {
  TempDir dir;
  for (const char* f : {"t/B", "t/a/deep", "t/elsewhere"}) ForceDirectories(dir / f);
  for (const char* f : {"t/z.txt", "t/B/1", "t/a/2", "t/a/deep/3", "t/elsewhere/4"})
    WriteFileBytes(dir / f, f);
  mkfifo((dir / "t/pipe").c_str(), 0600);
  symlink("elsewhere", (dir / "t/link-to-folder").c_str());
  symlink("z.txt", (dir / "t/link-to-file").c_str());
  symlink("nowhere", (dir / "t/dangling").c_str());
  std::vector<std::string> skipped;
  std::vector<std::string> names;
  for (const TAddItem& i : ListTree(dir / "t", "t", &skipped))
    names.push_back(i.StoredName + (i.KeepExisting ? "/" : ""));
  EXPECT_EQ(names, (std::vector<std::string>{"t/", "t/B/", "t/B/1", "t/a/", "t/a/2", "t/a/deep/",
                                             "t/a/deep/3", "t/elsewhere/", "t/elsewhere/4",
                                             "t/link-to-file", "t/z.txt"}));
  EXPECT_EQ(skipped, (std::vector<std::string>{"t/dangling", "t/pipe"}));
  EXPECT_THROW(ListTree(dir / "missing", "m"), Exception);

  // Adding the tree again replaces its files but keeps the folder entries where
  // they are, also one whose name differs in letter case only.
  TMemZip z(Craft({Stored("T/A/", "")}));
  z.Zip.SetMaxThreads(4);
  z.Zip.AddTree(dir / "t", "t");
  const int count = z.Zip.Entries()->Count();
  const int folder = z.Zip.Entries()->IndexOf("t/B/");
  z.Zip.AddTree(dir / "t", "t");
  EXPECT_EQ(z.Zip.Entries()->Count(), count);
  EXPECT_EQ(z.Zip.Entries()->IndexOf("t/B/"), folder);
  EXPECT_EQ(z.Zip.Entries()->IndexOf("t/a/"), 0);
  EXPECT_EQ(z.Extract(z.Zip.Entries()->IndexOf("t/link-to-file")), "t/z.txt");
}

TEST(ZipPackPool, FilesBeyondTheBudgetAreLeftToTheWriter) {
  TempDir dir;
  const std::vector<std::string> paths{dir / "a", dir / "big", dir / "c", dir / "missing"};
  WriteFileBytes(paths[0], SampleData(10000, 1));
  WriteFileBytes(paths[1], SampleData(3 << 20, 2));
  WriteFileBytes(paths[2], SampleData(20000, 3));
  auto pack = [](TStream& Source, TStream& Sink, const TCodecHooks& Hooks) {
    return PackStream(Source, Sink, 6, UINT64_MAX, Hooks);
  };
  TPackPool pool(paths, 2, ctNormal, pack, dir.Path(), 1 << 20);
  ASSERT_EQ(pool.Threads(), 2u);
  for (size_t i = 0; i < paths.size(); ++i) {
    TSource source;
    std::optional<bool> found = pool.Open(i, paths[i], source);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(*found, i != 3);
    if (i == 3) {
      pool.Release(i);
      continue;
    }
    EXPECT_FALSE(pool.Open(i, paths[i], source).has_value());  // taken once
    auto* ahead = dynamic_cast<TPackedSource*>(source.File.get());
    ASSERT_NE(ahead, nullptr);
    EXPECT_EQ(ahead->Replays(ctNormal), i != 1) << i;
    EXPECT_FALSE(ahead->Replays(ctFast));
    // Replayed or packed by the writer from the file itself: the same bytes.
    TMemoryStream got, want;
    TStringStream file(ReadFileBytes(paths[i]));
    const TPackResult w = pack(file, want, {});
    const TPackResult g = ahead->Replays(ctNormal) ? ahead->Replay(got, {}) : pack(*ahead, got, {});
    EXPECT_EQ(g.Crc, w.Crc);
    EXPECT_EQ(g.PackedSize, w.PackedSize);
    EXPECT_TRUE(got.DataString() == want.DataString()) << i;
    pool.Release(i);
  }
}
