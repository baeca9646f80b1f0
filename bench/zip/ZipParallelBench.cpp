// Creating an archive of a real tree at maximum compression with moxzip on
// every core, on one thread and on two cores, side by side with `zip -9 -r` in
// the same run; whether the archives of one thread and of every core are the
// same bytes; and `dbzip store DIR` next to `sqlite3 -Ac`. The tree is a copy of
// $MOXZIP_BENCH_TREE, or of /usr/include (about 137 MB in 9,600 files here), in
// $MOXZIP_BENCH_DIR or the temporary folder, removed at the end. Each command
// runs as a child process, best of three.
#include <sched.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "ChildRun.h"

namespace {

namespace fs = std::filesystem;

// A copy of the tree to archive, its links left out so that every tool sees the
// same files; answers its file count and bytes.
std::pair<size_t, uint64_t> CopyTree(const std::string& Source, const std::string& Target) {
  fs::copy(Source, Target, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
  std::vector<fs::path> links;
  size_t files = 0;
  uint64_t bytes = 0;
  for (const auto& e : fs::recursive_directory_iterator(Target)) {
    if (e.is_symlink()) {
      links.push_back(e.path());
    } else if (e.is_regular_file()) {
      ++files;
      bytes += e.file_size();
    }
  }
  for (const fs::path& l : links) fs::remove(l);
  return {files, bytes};
}

unsigned Cores() {
  cpu_set_t set;
  return sched_getaffinity(0, sizeof set, &set) == 0 ? unsigned(CPU_COUNT(&set))
                                                     : std::thread::hardware_concurrency();
}

// The two cores that were idle the longest over a second, as "a,b" for taskset:
// other work on the machine should not decide the two-core figure.
std::string IdlestTwoCores() {
  auto idle = [] {
    std::vector<std::pair<long long, int>> v;
    std::ifstream stat("/proc/stat");
    std::string line;
    while (std::getline(stat, line)) {
      int cpu;
      long long user, nice, system, idleTime;
      if (std::sscanf(line.c_str(), "cpu%d %lld %lld %lld %lld", &cpu, &user, &nice, &system,
                      &idleTime) == 5)
        v.push_back({idleTime, cpu});
    }
    return v;
  };
  auto before = idle();
  std::this_thread::sleep_for(std::chrono::seconds(1));
  auto after = idle();
  if (before.size() < 2 || after.size() != before.size()) return "0,1";
  for (size_t i = 0; i < after.size(); ++i) after[i].first -= before[i].first;
  std::sort(after.rbegin(), after.rend());
  return std::to_string(after[0].second) + "," + std::to_string(after[1].second);
}

bool SameBytes(const std::string& A, const std::string& B) {
  std::ifstream a(A, std::ios::binary), b(B, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(a), {}) ==
         std::string(std::istreambuf_iterator<char>(b), {});
}

std::string SizeNote(const std::string& Archive, const std::string& Peer) {
  char buf[96];
  std::snprintf(buf, sizeof buf, "archive %.3fx the size of zip -9's (target <= 1.01x)",
                double(fs::file_size(Archive)) / double(fs::file_size(Peer)));
  return buf;
}

}  // namespace

int main() {
  const char* base = std::getenv("MOXZIP_BENCH_DIR");
  const std::string dir = (base ? std::string(base) : fs::temp_directory_path().string()) +
                          "/moxzipparallel" + std::to_string(getpid());
  fs::create_directories(dir);
  const std::string mox = MOXZIP_EXE, dbzip = DBZIP_EXE;
  const unsigned cores = Cores();
  const char* source = std::getenv("MOXZIP_BENCH_TREE");
  const auto [files, bytes] = CopyTree(source ? source : "/usr/include", dir + "/tree");
  std::printf("parallel compression benchmark, %u cores, a copy of %s: %zu files, %.1f MB, in %s\n",
              cores, source ? source : "/usr/include", files, double(bytes) / 1e6, dir.c_str());
  std::printf("%-44s %-12s %11s %12s\n", "job", "tool", "time", "peak RSS");

  // Each command creates its archive anew: the old one goes first.
  auto create = [&](const std::string& Archive, const std::string& Command) {
    return Run(dir, "sh -c 'rm -f " + Archive + " && " + Command + "'", 3);
  };
  const std::string job = "create: the tree at level 9, " + std::to_string(cores) + " cores";
  TRun zip = create("z.zip", "zip -q -9 -r z.zip tree");
  TRun all = create("m.zip", mox + " add -q --level 9 m.zip tree");
  TRun one = create("m1.zip", mox + " add -q --level 9 --threads 1 m1.zip tree");
  char cpu[64];
  std::snprintf(cpu, sizeof cpu, ", %.2f s of CPU", all.CpuSeconds);
  Row(job.c_str(), "zip -9 -r", zip);
  Row(job.c_str(), "moxzip", all,
      Ratio(all, zip, "<= 0.35x") + cpu + ", " + SizeNote(dir + "/m.zip", dir + "/z.zip"));
  std::snprintf(cpu, sizeof cpu, ", %.2f s of CPU", one.CpuSeconds);
  Row("create: the tree at level 9, one thread", "moxzip", one,
      Ratio(one, zip, "none: the one-thread path") + cpu);
  std::printf("%-44s %-12s %s\n", "archives of one thread and every core", "moxzip",
              SameBytes(dir + "/m.zip", dir + "/m1.zip") ? "byte-identical" : "DIFFERENT");
  TRun test = Run(dir, "unzip -tq m.zip");
  std::printf("%-44s %-12s exit %d\n", "unzip -t of the archive", "unzip", test.Status);

  const std::string pair = IdlestTwoCores();
  const std::string two = "create: the tree at level 9, 2 cores (" + pair + ")";
  TRun zip2 = create("z2.zip", "taskset -c " + pair + " zip -q -9 -r z2.zip tree");
  TRun mox2 = create(
      "m2.zip", "taskset -c " + pair + " " + mox + " add -q --level 9 --threads 2 m2.zip tree");
  Row(two.c_str(), "zip -9 -r", zip2);
  Row(two.c_str(), "moxzip", mox2, Ratio(mox2, zip2, "<= 0.6x"));

  // dbzip adds the files of a folder one by one unless its store uses the batch add.
  const std::string store = "store: the tree into a database row";
  TRun sq = Run(dir, "sh -c 'rm -f t.sqlar && sqlite3 t.sqlar -Ac tree'", 3);
  Run(dir, dbzip + " empty.mdb create");
  TRun db = Run(dir, "sh -c 'cp empty.mdb t.mdb && " + dbzip + " t.mdb store -q tree'", 3);
  Row(store.c_str(), "sqlite3 -Ac", sq);
  Row(store.c_str(), "dbzip store", db, Ratio(db, sq, "<= 0.6x"));

  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
