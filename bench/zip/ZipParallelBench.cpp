// Creating an archive of a real tree at maximum compression with moxzip on
// every core, on one thread and on two cores, side by side with `zip -9 -r` in
// the same run, and whether the archives of one thread and of every core are the
// same bytes. The tree (BenchTree.h) is copied into $MOXZIP_BENCH_DIR or the
// temporary folder and removed at the end. Each command runs as a child process,
// best of three. `dbzip store DIR` against its peer: bench/dbzip/DbzipStoreBench.cpp.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "BenchTree.h"
#include "ChildRun.h"

namespace {

namespace fs = std::filesystem;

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
  const TBenchTree tree("moxzipparallel");
  const std::string& dir = tree.Dir;
  const std::string mox = MOXZIP_EXE;
  const unsigned cores = Cores();
  std::printf("parallel compression benchmark, %u cores, a copy of %s: %zu files, %.1f MB, in %s\n",
              cores, tree.Source.c_str(), tree.Files, double(tree.Bytes) / 1e6, dir.c_str());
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

  return 0;
}
