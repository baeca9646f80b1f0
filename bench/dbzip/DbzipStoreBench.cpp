// Storing a real tree as a database row at maximum compression: `dbzip store DIR`
// on every core and on one thread, side by side with `sqlite3 -Ac` (an SQLite
// archive of the same tree) in the same run, and whether the rows of one thread
// and of every core hold the same bytes. The tree is that of the compression
// benchmarks (bench/zip/BenchTree.h). Each command runs as a child process, best
// of three.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "bench/zip/BenchTree.h"
#include "bench/zip/ChildRun.h"

namespace {

std::string FileBytes(const std::string& Name) {
  std::ifstream f(Name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), {});
}

}  // namespace

int main() {
  const TBenchTree tree("dbzipstore");
  const std::string& dir = tree.Dir;
  const std::string dbzip = DBZIP_EXE;
  const unsigned cores = Cores();
  std::printf("dbzip store benchmark, %u cores, a copy of %s: %zu files, %.1f MB, in %s\n", cores,
              tree.Source.c_str(), tree.Files, double(tree.Bytes) / 1e6, dir.c_str());
  std::printf("%-44s %-12s %11s %12s\n", "job", "tool", "time", "peak RSS");

  // Every run stores into a new database.
  Run(dir, dbzip + " empty.mdb create");
  auto store = [&](const std::string& Db, const std::string& Options) {
    return Run(
        dir,
        "sh -c 'cp empty.mdb " + Db + " && " + dbzip + " " + Db + " store -q " + Options + " tree'",
        3);
  };
  const std::string job = "store: the tree as a row, " + std::to_string(cores) + " cores";
  TRun sq = Run(dir, "sh -c 'rm -f t.sqlar && sqlite3 t.sqlar -Ac tree'", 3);
  TRun all = store("t.mdb", "");
  TRun one = store("t1.mdb", "--threads 1");
  char cpu[64];
  std::snprintf(cpu, sizeof cpu, ", %.2f s of CPU", all.CpuSeconds);
  Row(job.c_str(), "sqlite3 -Ac", sq);
  Row(job.c_str(), "dbzip store", all, Ratio(all, sq, "<= 0.6x") + cpu);
  Row("store: the tree as a row, one thread", "dbzip store", one,
      Ratio(one, sq, "none: the one-thread path"));
  Run(dir, dbzip + " t.mdb save 1 t.zip");
  Run(dir, dbzip + " t1.mdb save 1 t1.zip");
  const std::string row = FileBytes(dir + "/t.zip");
  std::printf("%-44s %-12s %s, %.1f MB\n", "rows of one thread and every core", "dbzip",
              !row.empty() && row == FileBytes(dir + "/t1.zip") ? "byte-identical" : "DIFFERENT",
              double(row.size()) / 1e6);
  return 0;
}
