// The tree the compression benchmarks archive: a copy of $MOXZIP_BENCH_TREE, or
// of /usr/include (about 137 MB in 9,600 files here), and the cores to run on.
#pragma once

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// A scratch folder ($MOXZIP_BENCH_DIR or the temporary folder) holding a copy of
// the tree as "tree", its links left out so that every tool sees the same files;
// removed with everything in it at the end.
struct TBenchTree {
  explicit TBenchTree(const std::string& Name) {
    namespace fs = std::filesystem;
    const char* base = std::getenv("MOXZIP_BENCH_DIR");
    Dir = (base ? std::string(base) : fs::temp_directory_path().string()) + "/" + Name +
          std::to_string(getpid());
    fs::create_directories(Dir);
    const char* source = std::getenv("MOXZIP_BENCH_TREE");
    Source = source ? source : "/usr/include";
    fs::copy(Source, Dir + "/tree", fs::copy_options::recursive | fs::copy_options::copy_symlinks);
    std::vector<fs::path> links;
    for (const auto& e : fs::recursive_directory_iterator(Dir + "/tree")) {
      if (e.is_symlink()) {
        links.push_back(e.path());
      } else if (e.is_regular_file()) {
        ++Files;
        Bytes += e.file_size();
      }
    }
    for (const fs::path& l : links) fs::remove(l);
  }
  ~TBenchTree() {
    std::error_code ec;
    std::filesystem::remove_all(Dir, ec);
  }
  TBenchTree(const TBenchTree&) = delete;
  TBenchTree& operator=(const TBenchTree&) = delete;

  std::string Dir, Source;
  size_t Files = 0;
  uint64_t Bytes = 0;
};

// The cores this process may run on.
inline unsigned Cores() {
  cpu_set_t set;
  return sched_getaffinity(0, sizeof set, &set) == 0 ? unsigned(CPU_COUNT(&set))
                                                     : std::thread::hardware_concurrency();
}

// The two cores that were idle the longest over a second, as "a,b" for taskset:
// other work on the machine should not decide the two-core figure.
inline std::string IdlestTwoCores() {
  auto idle = [] {
    std::vector<std::pair<long long, int>> v;
    std::ifstream stat("/proc/stat");
    std::string line;
    while (std::getline(stat, line)) {
      // "cpu0 …", "cpu1 …"; the line of all of them ("cpu  …") is no core.
      if (line.size() < 4 || line.compare(0, 3, "cpu") != 0 || line[3] < '0' || line[3] > '9')
        continue;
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
