// Row storage side by side with its peers, in one run: each job runs as a child
// process (dbzip on a database row; moxzip on the same archive as a file; the
// sqlite3 shell for a plain SQL UPDATE of the whole value), timed by wall clock
// (median of several runs) with the child's peak memory (ru_maxrss, the largest of
// the runs). The figures are printed next to the targets they are measured for.
//
//   row_storage_bench [FOLDER]   (fixtures of about 3.5 GB are made there; default:
//                                 a new folder in the temporary folder, removed after)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "LargeArchive.h"
#include "bench/dbzip/BenchRow.h"
#include "db/connection/MoxAdoDatabase.h"
#include "db/dataset/MoxAdoTable.h"
#include "dbzip/MoxDbZip.h"
#include "platform/rtl/FileUtils.h"
#include "platform/rtl/Streams.h"
#include "zip/MoxZip.h"

namespace {

std::string Folder;

struct TRun {
  double Seconds = 0;
  double PeakMiB = 0;
};

// Runs Args in Folder with output discarded; raises when it fails.
TRun RunChild(const std::vector<std::string>& Args) {
  std::fflush(stdout);
  auto T0 = std::chrono::steady_clock::now();
  pid_t Child = fork();
  if (Child < 0) throw std::runtime_error("fork failed");
  if (Child == 0) {
    if (chdir(Folder.c_str()) != 0) _exit(126);
    freopen("/dev/null", "w", stdout);
    freopen("/dev/null", "w", stderr);
    std::vector<char*> Argv;
    for (const std::string& A : Args) Argv.push_back(const_cast<char*>(A.c_str()));
    Argv.push_back(nullptr);
    execvp(Argv[0], Argv.data());
    _exit(127);
  }
  int Status = 0;
  struct rusage Usage {};
  wait4(Child, &Status, 0, &Usage);
  TRun R;
  R.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - T0).count();
  R.PeakMiB = double(Usage.ru_maxrss) / 1024;
  if (!WIFEXITED(Status) || WEXITSTATUS(Status) != 0) {
    std::string Line;
    for (const std::string& A : Args) Line += A + " ";
    throw std::runtime_error("failed: " + Line);
  }
  return R;
}

// Median time and largest peak of Runs runs; MakeArgs gets the run's number.
TRun Measure(int Runs, const std::function<std::vector<std::string>(int)>& MakeArgs) {
  std::vector<double> Times;
  double Peak = 0;
  for (int I = 0; I < Runs; ++I) {
    TRun R = RunChild(MakeArgs(I));
    Times.push_back(R.Seconds);
    Peak = std::max(Peak, R.PeakMiB);
  }
  std::sort(Times.begin(), Times.end());
  return {Times[Times.size() / 2], Peak};
}

void Sync() {
  ::sync();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
}

void MakeArchive(const std::string& Name, int Entries, bool Tiny) {
  MakeLargeArchive(Folder + "/" + Name, Entries, uint64_t(Entries), Tiny);
}

void Row(const char* Job, const TRun& Ours, const std::string& Peer, const std::string& Target) {
  std::printf("%-44s %9.4f s %7.1f MiB   %-34s %s\n", Job, Ours.Seconds, Ours.PeakMiB, Peer.c_str(),
              Target.c_str());
}

// Discards what it is given.
class TNull : public TStream {
 public:
  int64_t Read(void*, int64_t) override { return 0; }
  int64_t Write(const void*, int64_t Count) override { return Count; }
  int64_t Seek(int64_t, TSeekOrigin) override { return 0; }
};

// Inside one process, without the start of a program: making a row current (its
// archive's directory read in place) against opening the same archive as a file,
// and extracting the small entry from each.
void InProcess() {
  std::printf("\nInside one process (the component's own cost, no program start), median of 21:\n");
  {
    TBound B(Folder + "/list.mdb");
    double Row = MedianOf(21, [&] {
      B.Table.Last();   // the small row
      B.Table.First();  // the 200 MB row: its directory is read
      if (B.Zip.Entries()->Count() < 200) throw std::runtime_error("row 1 did not load");
      B.Zip.FileNames();
    });
    double Small = MedianOf(21, [&] {
      B.Table.First();
      B.Table.Last();
    });
    double File = MedianOf(21, [&] {
      TMoxZip Z;
      Z.Open(Folder + "/row200.zip");
      Z.FileNames();
    });
    std::printf(
        "  list a 200 MB row %8.4f s (less the %.4f s of the small row)   file %.4f s   "
        "%.2fx (target <= 2.0x)\n",
        Row - Small / 2, Small / 2, File, (Row - Small / 2) / File);
  }
  {
    TBound B(Folder + "/big.mdb");
    TMoxZip Z;
    Z.Open(Folder + "/row990.zip");
    const int InRow = B.Zip.Entries()->IndexOf("tiny.txt"),
              InFile = Z.Entries()->IndexOf("tiny.txt");
    double Row = MedianOf(21, [&] {
      TNull Sink;
      B.Zip.ExtractToStream(InRow, Sink);
    });
    double File = MedianOf(21, [&] {
      TNull Sink;
      Z.ExtractToStream(InFile, Sink);
    });
    std::printf(
        "  extract one 5-byte entry, 990 MB row %8.6f s   file %.6f s   %.2fx (target <= "
        "3.0x)\n",
        Row, File, Row / File);
  }
}

std::string PeerText(const char* Name, const TRun& R) {
  char Buf[96];
  std::snprintf(Buf, sizeof Buf, "%s %.4f s %.1f MiB", Name, R.Seconds, R.PeakMiB);
  return Buf;
}

std::string Ratio(const TRun& Ours, const TRun& Peer, double Target) {
  char Buf[64];
  std::snprintf(Buf, sizeof Buf, "%.2fx (target <= %.1fx)", Ours.Seconds / Peer.Seconds, Target);
  return Buf;
}

}  // namespace

int main(int argc, char** argv) {
  const bool Own = argc < 2;
  Folder = Own ? CreateTempDir("rowbench") : std::string(argv[1]);
  std::filesystem::create_directories(Folder);
  const std::string Dbzip = DBZIP_EXE, Moxzip = MOXZIP_EXE;
  try {
    std::printf("Making the fixtures in %s ...\n", Folder.c_str());
    MakeArchive("row200.zip", 200, false);
    MakeArchive("row990.zip", 990, true);
    std::filesystem::copy_file(Folder + "/row200.zip", Folder + "/file200.zip",
                               std::filesystem::copy_options::overwrite_existing);
    for (const char* Db : {"add.mdb", "update.mdb", "big.mdb", "store.mdb"}) {
      std::filesystem::remove(Folder + "/" + Db);
      RunChild({Dbzip, Db, "create"});
    }
    RunChild({Dbzip, "add.mdb", "store", "row200.zip"});
    RunChild({Dbzip, "update.mdb", "store", "row200.zip"});
    RunChild({Dbzip, "big.mdb", "store", "row990.zip"});
    std::filesystem::remove(Folder + "/list.mdb");
    RunChild({Dbzip, "list.mdb", "create"});
    RunChild({Dbzip, "list.mdb", "store", "row200.zip"});
    for (int I = 0; I < 8; ++I) {
      FILE* F = std::fopen((Folder + "/small" + std::to_string(I) + ".txt").c_str(), "w");
      std::fprintf(F, "small file %d\n", I);
      std::fclose(F);
    }
    RunChild({Moxzip, "add", "small0.txt.zip", "small0.txt"});
    // What the plain UPDATE writes: the archive as each add changes it, so that
    // every run writes a new, larger value.
    for (int I = 0; I < 5; ++I) {
      const std::string Variant = "variant" + std::to_string(I) + ".zip";
      std::filesystem::copy_file(Folder + "/row200.zip", Folder + "/" + Variant,
                                 std::filesystem::copy_options::overwrite_existing);
      for (int K = 0; K <= I; ++K)
        RunChild({Moxzip, "add", Variant, "small" + std::to_string(K) + ".txt"});
    }
    Sync();

    unsigned Cores = std::thread::hardware_concurrency();
    std::printf("\n%u cores. Median of the runs; peak memory is the child's ru_maxrss.\n\n", Cores);
    std::printf("%-44s %11s %11s   %-34s %s\n", "job (dbzip on a row)", "time", "peak", "peer",
                "ratio to the peer / target");

    // Adding one small file to a 200 MB row.
    TRun Update = Measure(5, [&](int I) {
      return std::vector<std::string>{
          "sqlite3", "update.mdb",
          "UPDATE Table1 SET ZIP = readfile('variant" + std::to_string(I) + ".zip') WHERE ID = 1"};
    });
    TRun OnFile = Measure(5, [&](int I) {
      return std::vector<std::string>{Moxzip, "add", "file200.zip",
                                      "small" + std::to_string(I) + ".txt"};
    });
    TRun Add = Measure(5, [&](int I) {
      return std::vector<std::string>{Dbzip, "add.mdb", "add",
                                      "1",   "-q",      "small" + std::to_string(I) + ".txt"};
    });
    Row("add one small file, 200 MB row", Add, PeerText("plain UPDATE", Update),
        Ratio(Add, Update, 1.5));
    Row("", Add, PeerText("moxzip on the file", OnFile), "");

    // A list takes a few milliseconds per program run, mostly the start of the
    // program and the open of the database: many runs, the two taken in turn so
    // that a busy machine weighs on both alike.
    std::vector<double> ListTimes, ListFileTimes;
    TRun List, ListFile;
    for (int I = 0; I < 61; ++I) {
      TRun OnRow = RunChild({Dbzip, "add.mdb", "list", "1"});
      TRun OnFile = RunChild({Moxzip, "list", "row200.zip"});
      if (I == 0) continue;  // the first run of each warms the caches
      ListTimes.push_back(OnRow.Seconds);
      ListFileTimes.push_back(OnFile.Seconds);
      List.PeakMiB = std::max(List.PeakMiB, OnRow.PeakMiB);
      ListFile.PeakMiB = std::max(ListFile.PeakMiB, OnFile.PeakMiB);
    }
    std::sort(ListTimes.begin(), ListTimes.end());
    std::sort(ListFileTimes.begin(), ListFileTimes.end());
    List.Seconds = ListTimes[ListTimes.size() / 2];
    ListFile.Seconds = ListFileTimes[ListFileTimes.size() / 2];
    Row("list a 200 MB row (per program run)", List, PeerText("moxzip list", ListFile),
        Ratio(List, ListFile, 2));

    TRun ExtractFile = Measure(7, [&](int) {
      return std::vector<std::string>{Moxzip,     "extract", "row990.zip", "-d",
                                      "out-file", "-o",      "tiny.txt"};
    });
    TRun Extract = Measure(7, [&](int) {
      return std::vector<std::string>{Dbzip,     "big.mdb", "extract", "1",       "-d",
                                      "out-row", "-o",      "-q",      "tiny.txt"};
    });
    Row("extract one 5-byte entry, 990 MB row", Extract, PeerText("moxzip extract", ExtractFile),
        Ratio(Extract, ExtractFile, 3));

    TRun Rows = Measure(5, [&](int) { return std::vector<std::string>{Dbzip, "big.mdb", "rows"}; });
    Row("dbzip rows, one 990 MB row", Rows, "", "peak <= 64 MiB");
    TRun Test = Measure(3, [&](int) {
      return std::vector<std::string>{Dbzip, "big.mdb", "test", "1", "-q"};
    });
    Row("dbzip test, 990 MB row", Test, "", "peak <= 64 MiB");
    TRun Save = Measure(3, [&](int) {
      return std::vector<std::string>{Dbzip, "big.mdb", "save", "1", "saved.zip"};
    });
    Row("dbzip save, 990 MB row", Save, "", "peak <= 64 MiB");
    TRun Remove = Measure(3, [&](int I) {
      return std::vector<std::string>{Dbzip, "add.mdb", "remove", "1",
                                      "small" + std::to_string(I) + ".txt"};
    });
    Row("remove one entry, 200 MB row", Remove, "", "peak <= 64 MiB + 50 MiB");
    TRun Store = Measure(3, [&](int) {
      return std::vector<std::string>{Dbzip, "store.mdb", "store", "row990.zip"};
    });
    Row("store a 990 MB archive as a new row", Store, "", "peak <= 64 MiB + 248 MiB");
    RunChild({Dbzip, "list.mdb", "store", "small0.txt.zip"});
    InProcess();
    std::printf("\nFile sizes: add.mdb %.1f MiB after the adds and removals (row 200 MB)\n",
                double(std::filesystem::file_size(Folder + "/add.mdb")) / (1 << 20));
    std::printf("            update.mdb %.1f MiB after the plain UPDATEs (no vacuum)\n",
                double(std::filesystem::file_size(Folder + "/update.mdb")) / (1 << 20));
  } catch (const std::exception& E) {
    std::fprintf(stderr, "row_storage_bench: %s\n", E.what());
    if (Own) std::filesystem::remove_all(Folder);
    return 1;
  }
  if (Own) std::filesystem::remove_all(Folder);
  return 0;
}
