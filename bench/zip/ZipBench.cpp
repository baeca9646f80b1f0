// The engine against Info-ZIP in one run: listing a 10,000-entry archive,
// extracting and creating a 100 MB source tree, and adding one small file to the
// 5,000-entry, 100 MB archive of that tree. Fixtures are built once per run in a
// scratch folder and removed at the end.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "platform/rtl/FileUtils.h"
#include "zip/MoxZip.h"

namespace {

namespace fs = std::filesystem;

std::string Sample(size_t Size, uint32_t Seed) {
  // Source-like bytes: runs of words with some noise, about 2:1 compressible.
  static const char* words[] = {"int ", "return ", "static ", "void ", "const ", "std::string ",
                                "if (", ") {\n",   "}\n",     "for (", "; ++i",  " = ",
                                "0x",   "// ",     "Entry",   "Count", "Stream", "\n  "};
  std::string s;
  s.reserve(Size);
  uint32_t x = Seed * 2654435761u + 7;
  while (s.size() < Size) {
    x = x * 1103515245u + 12345u;
    if ((x >> 28) < 3)
      s += char('!' + (x >> 8) % 90);
    else
      s += words[(x >> 16) % 18];
  }
  s.resize(Size);
  return s;
}

void Write(const std::string& Name, const std::string& Data) {
  TFileStream f(Name, fmCreate);
  f.WriteString(Data);
}

// Writes the fixture's dirty pages out before timing starts: otherwise the timed
// writes of whichever benchmark comes first are throttled while the kernel flushes
// the hundreds of megabytes the fixture just wrote.
void Settle() {
  ::sync();
}

// A fresh copy of Source for a benchmark that changes its archive.
void CopyFixture(const std::string& Source, const std::string& Target) {
  fs::copy_file(Source, Target, fs::copy_options::overwrite_existing);
  Settle();
}

int Sh(const std::string& Command) {
  return std::system((Command + " >/dev/null 2>&1").c_str());
}

struct TFixture {
  // $MOXZIP_BENCH_DIR (a tmpfs keeps disk noise out) or the temporary folder.
  std::string Dir = MakeDir();
  static std::string MakeDir() {
    const char* base = std::getenv("MOXZIP_BENCH_DIR");
    if (!base) return CreateTempDir("moxzipbench");
    std::string d = std::string(base) + "/moxzipbench";
    fs::create_directories(d);
    return d;
  }
  std::string List10k, Tree, TreeZip, StoredZip, Small;
  TFixture() {
    // 10,000 tiny entries for listing.
    std::string many = Dir + "/many";
    fs::create_directories(many);
    for (int i = 0; i < 10000; ++i)
      Write(many + "/f" + std::to_string(i) + ".txt", "x" + std::to_string(i));
    List10k = Dir + "/list10k.zip";
    Sh("cd " + many + " && zip -q -0 -r " + List10k + " .");
    // 100 MB tree of 5,000 files in 50 folders.
    Tree = Dir + "/tree";
    for (int d = 0; d < 50; ++d) {
      std::string sub = Tree + "/dir" + std::to_string(d);
      fs::create_directories(sub);
      for (int f = 0; f < 100; ++f)
        Write(sub + "/file" + std::to_string(f) + ".cpp", Sample(20000, uint32_t(d * 100 + f)));
    }
    TreeZip = Dir + "/tree.zip";
    Sh("cd " + Dir + " && zip -q -6 -r " + TreeZip + " tree");
    // The same tree stored: a 5,000-entry archive of 100 MB.
    StoredZip = Dir + "/stored.zip";
    Sh("cd " + Dir + " && zip -q -0 -r " + StoredZip + " tree");
    Small = Dir + "/small.txt";
    Write(Small, "a small file\n");
    Settle();
  }
  ~TFixture() {
    std::error_code ec;
    fs::remove_all(Dir, ec);
  }
};

TFixture& Fixture() {
  static TFixture f;
  return f;
}

void BM_ListEntries_Engine(benchmark::State& State) {
  const std::string& zip = Fixture().List10k;
  for (auto _ : State) {
    TMoxZip z;
    z.Open(zip);
    size_t n = 0;
    for (int i = 0; i < z.Entries()->Count(); ++i) n += z.Entries()->Items(i)->FileName().size();
    benchmark::DoNotOptimize(n);
  }
}

void BM_ListEntries_UnzipL(benchmark::State& State) {
  const std::string& zip = Fixture().List10k;
  for (auto _ : State) Sh("unzip -l " + zip);
}

void BM_ExtractTree_Engine(benchmark::State& State) {
  const std::string out = Fixture().Dir + "/x_engine";
  for (auto _ : State) {
    TMoxZip z;
    z.Open(Fixture().TreeZip);
    z.SetOverwriteAction(oaOverwriteAll);
    for (int i = 0; i < z.Entries()->Count(); ++i) {
      std::string target = out + "/" + z.Entries()->Items(i)->FileName();
      if (!z.Entries()->Items(i)->Folder()) ForceDirectories(ExtractFilePath(target));
      z.ExtractToFile(i, target);
    }
  }
}

void BM_ExtractTree_UnzipO(benchmark::State& State) {
  const std::string out = Fixture().Dir + "/x_unzip";
  for (auto _ : State) Sh("unzip -o -q " + Fixture().TreeZip + " -d " + out);
}

void BM_CreateMaximum_Engine(benchmark::State& State) {
  const std::string zip = Fixture().Dir + "/c_engine.zip";
  for (auto _ : State) {
    DeleteFile(zip);
    Sh(std::string("cd ") + Fixture().Dir + " && " + MOXZIP_EXE + " add -q --level 9 " + zip +
       " tree");
  }
  State.counters["bytes"] = double(FileSize(zip));
}

void BM_CreateMaximum_Zip9(benchmark::State& State) {
  const std::string zip = Fixture().Dir + "/c_zip.zip";
  for (auto _ : State) {
    DeleteFile(zip);
    Sh("cd " + Fixture().Dir + " && zip -9 -r -q " + zip + " tree");
  }
  State.counters["bytes"] = double(FileSize(zip));
}

// The add alone, on an open archive (as the component is used), and the whole
// open, add and close a command performs.
void BM_AddSmallFile_EngineFastSave(benchmark::State& State) {
  const std::string zip = Fixture().Dir + "/add_engine.zip";
  CopyFixture(Fixture().StoredZip, zip);
  TMoxZip z;
  z.Open(zip);
  z.SetStoreRelativePath(false);
  for (auto _ : State) {
    z.AddFile(Fixture().Small);
    State.PauseTiming();
    z.Remove(z.Entries()->Count() - 1);
    State.ResumeTiming();
  }
}

void BM_OpenAddClose_EngineFastSave(benchmark::State& State) {
  const std::string zip = Fixture().Dir + "/add_engine.zip";
  CopyFixture(Fixture().StoredZip, zip);
  for (auto _ : State) {
    {
      TMoxZip z;
      z.Open(zip);
      z.SetStoreRelativePath(false);
      z.AddFile(Fixture().Small);
    }
    State.PauseTiming();
    {
      TMoxZip z;
      z.Open(zip);
      z.Remove(z.Entries()->Count() - 1);
    }
    State.ResumeTiming();
  }
}

void BM_AddSmallFile_Zip(benchmark::State& State) {
  const std::string zip = Fixture().Dir + "/add_zip.zip";
  CopyFixture(Fixture().StoredZip, zip);
  for (auto _ : State) {
    Sh("zip -q -j " + zip + " " + Fixture().Small);
    State.PauseTiming();
    Sh("zip -q -d " + zip + " small.txt");
    State.ResumeTiming();
  }
  State.counters["archive_bytes"] = double(FileSize(zip));
}

}  // namespace

BENCHMARK(BM_ListEntries_Engine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListEntries_UnzipL)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExtractTree_Engine)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ExtractTree_UnzipO)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CreateMaximum_Engine)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_CreateMaximum_Zip9)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_AddSmallFile_EngineFastSave)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_OpenAddClose_EngineFastSave)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_AddSmallFile_Zip)->Unit(benchmark::kMillisecond)->Iterations(10);

BENCHMARK_MAIN();
